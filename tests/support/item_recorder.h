// What a frame drew, as the toolkit's item hooks report it: each item and each text our
// label helpers draw, with its rectangle, state and colour. The UI tests (through
// UiHarness) and the editor's benchmark install one; the program never does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "imgui.h"
#include "ui/item_hooks.h"

namespace vexlo::item_hooks {

enum class Kind { Item, Text };

struct DrawnItem {
  Kind kind = Kind::Item;
  ImGuiID id = 0;
  std::string label;          // for items, the visible part of the label (before "##")
  ImVec2 min, max;            // screen rectangle
  ImVec2 clip_min, clip_max;  // what of the screen the window it is drawn in shows
  bool enabled = true;
  bool checked = false;   // check boxes
  bool selected = false;  // selectable labels, as annotated by our helpers
  ImU32 color = 0;        // texts: the colour drawn with
  float font_size = 0;    // texts: the size drawn at
  bool strong = false;    // texts: emphasised
  bool hover = false;     // texts: shown beside the pointer (a tooltip)
  ImVec2 center() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
};

class Recorder final : public Observer {
 public:
  std::vector<DrawnItem> items;  // of the frame in progress / the last frame

  void item(ImGuiContext& ctx, ImGuiID id, std::string_view label, int status_flags) override;
  void text(ImGuiContext& ctx, std::string_view text, ImU32 color, bool strong) override;
  void selected(bool selected) override;
};

}  // namespace vexlo::item_hooks
