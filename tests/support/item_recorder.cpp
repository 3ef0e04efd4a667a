/*
 * Turns each hook call into a copied record appended to one list in drawing order; nothing here
 * clears it, so whoever owns the recorder must empty it between frames.
 */
#include "support/item_recorder.h"

#include <utility>

#include "imgui_internal.h"

namespace vexlo::item_hooks {

// The rectangle comes from the context's last item, so the hook must run before another item
// replaces it.
void Recorder::item(ImGuiContext& ctx, ImGuiID id, std::string_view label, int status_flags) {
  DrawnItem item;
  item.id = id;
  item.label = std::string(label);
  item.min = ctx.LastItemData.Rect.Min;
  item.max = ctx.LastItemData.Rect.Max;
  item.clip_min = ctx.CurrentWindow->ClipRect.Min;
  item.clip_max = ctx.CurrentWindow->ClipRect.Max;
  item.enabled = !(ctx.LastItemData.InFlags & ImGuiItemFlags_Disabled);
  item.checked = (status_flags & ImGuiItemStatusFlags_Checked) != 0;
  items.push_back(std::move(item));
}

// Disabled state is read from the flags now in force, not the last item's; `id` stays 0.
void Recorder::text(ImGuiContext& ctx, std::string_view text, ImU32 color, bool strong) {
  DrawnItem item;
  item.kind = Kind::Text;
  item.label = std::string(text);
  item.min = ctx.LastItemData.Rect.Min;
  item.max = ctx.LastItemData.Rect.Max;
  item.clip_min = ctx.CurrentWindow->ClipRect.Min;
  item.clip_max = ctx.CurrentWindow->ClipRect.Max;
  item.enabled = !(ctx.CurrentItemFlags & ImGuiItemFlags_Disabled);
  item.color = color;
  item.font_size = ctx.FontSize;
  item.strong = strong;
  item.hover = (ctx.CurrentWindow->Flags & ImGuiWindowFlags_Tooltip) != 0;
  items.push_back(std::move(item));
}

// Marks the newest record, so it must directly follow its label's; ignored while the list is
// empty.
void Recorder::selected(bool selected) {
  if (!items.empty()) items.back().selected = selected;
}

}  // namespace vexlo::item_hooks
