// The toolkit's item hooks, and where they go. Every label the toolkit reports reaches the
// label sink, which the program uses to add the glyphs a frame needs; a recorder, which only
// tests install, also keeps each item and each text our label helpers report, as the UI
// tests see what a frame drew.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "imgui.h"

namespace vexlo::item_hooks {

enum class Kind { Item, Text };

struct DrawnItem {
  Kind kind = Kind::Item;
  ImGuiID id = 0;
  std::string label;  // for items, the visible part of the label (before "##")
  ImVec2 min, max;    // screen rectangle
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

struct Recorder {
  std::vector<DrawnItem> items;  // of the frame in progress / the last frame
};

// Starts sending `ctx`'s item hooks to `recorder`; nullptr stops.
void install(ImGuiContext* ctx, Recorder* recorder);

// Reports a text just drawn (its rectangle is the last item's).
void text(std::string_view text, ImU32 color, bool strong = false);

// Called with every item label the toolkit reports (its visible part), recorder or not,
// while the context's item hooks are on; nullptr stops.
using LabelSink = void (*)(const char* begin, const char* end);
void set_label_sink(LabelSink sink);

// Marks the last recorded item as drawn selected.
void mark_selected(bool selected);

}  // namespace vexlo::item_hooks
