// The toolkit's item hooks (IMGUI_ENABLE_TEST_ENGINE, cmake/vexlo_imconfig.h), on in every
// build because one feature of the program needs them: glyphs on demand. The toolkit
// reports each item it adds with its label, and the labels of its own widgets (buttons,
// tabs, menus) pass through no helper of ours; the label sink is how frame.cpp notes the
// characters among them that the font atlas lacks. Nothing else of the program listens.
// What a frame drew, for the UI tests, goes to an observer that only they install
// (tests/support/item_recorder.h): the program holds no record of its items.
#pragma once

#include <string_view>

#include "imgui.h"

namespace vexlo::item_hooks {

// Sees each item the toolkit adds and each text our label helpers draw, with the context
// they were drawn in (its last item is the one reported).
class Observer {
 public:
  virtual ~Observer() = default;
  // `label` is the visible part of the item's label (before "##"); `status_flags` are the
  // toolkit's ImGuiItemStatusFlags.
  virtual void item(ImGuiContext& ctx, ImGuiID id, std::string_view label, int status_flags) = 0;
  virtual void text(ImGuiContext& ctx, std::string_view text, ImU32 color, bool strong) = 0;
  // The last item was drawn selected or not (selectable labels).
  virtual void selected(bool selected) = 0;
};

// Starts sending `ctx`'s item hooks to `observer`; nullptr stops.
void install(ImGuiContext* ctx, Observer* observer);

// Reports a text just drawn (its rectangle is the last item's) to the observer, if any.
void text(std::string_view text, ImU32 color, bool strong = false);

// Called with every item label the toolkit reports (its visible part), observer or not,
// while the context's item hooks are on; nullptr stops.
using LabelSink = void (*)(const char* begin, const char* end);
void set_label_sink(LabelSink sink);

// Tells the observer, if any, whether the last item was drawn selected.
void mark_selected(bool selected);

}  // namespace vexlo::item_hooks
