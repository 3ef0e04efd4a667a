// Compiled into the toolkit's own library: the toolkit calls these hooks when
// IMGUI_ENABLE_TEST_ENGINE is set and the context's TestEngineHookItems flag is on.
#include "ui/item_hooks.h"

#include <cstdarg>

#include "imgui_internal.h"

namespace vexlo::item_hooks {
namespace {
LabelSink g_label_sink = nullptr;
LabelSink label_sink() { return g_label_sink; }

Recorder* recorder_of(ImGuiContext* ctx) {
  return ctx && ctx->TestEngineHookItems ? static_cast<Recorder*>(ctx->TestEngine) : nullptr;
}
}  // namespace

void set_label_sink(LabelSink sink) { g_label_sink = sink; }

void install(ImGuiContext* ctx, Recorder* recorder) {
  ctx->TestEngine = recorder;
  ctx->TestEngineHookItems = recorder != nullptr;
}

void text(std::string_view text, ImU32 color, bool strong) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  Recorder* rec = recorder_of(ctx);
  if (!rec) return;
  DrawnItem item;
  item.kind = Kind::Text;
  item.label = std::string(text);
  item.min = ctx->LastItemData.Rect.Min;
  item.max = ctx->LastItemData.Rect.Max;
  item.clip_min = ctx->CurrentWindow->ClipRect.Min;
  item.clip_max = ctx->CurrentWindow->ClipRect.Max;
  item.enabled = !(ctx->CurrentItemFlags & ImGuiItemFlags_Disabled);
  item.color = color;
  item.font_size = ImGui::GetFontSize();
  item.strong = strong;
  item.hover = (ctx->CurrentWindow->Flags & ImGuiWindowFlags_Tooltip) != 0;
  rec->items.push_back(std::move(item));
}

void mark_selected(bool selected) {
  if (Recorder* rec = recorder_of(ImGui::GetCurrentContext()); rec && !rec->items.empty())
    rec->items.back().selected = selected;
}

}  // namespace vexlo::item_hooks

void ImGuiTestEngineHook_ItemAdd(ImGuiContext*, const ImRect&, ImGuiID) {}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* ctx, ImGuiID id, const char* label,
                                  ImGuiItemStatusFlags flags) {
  if (!label) return;
  const char* end = ImGui::FindRenderedTextEnd(label);
  if (auto sink = vexlo::item_hooks::label_sink()) sink(label, end);
  auto* rec = vexlo::item_hooks::recorder_of(ctx);
  if (!rec) return;
  vexlo::item_hooks::DrawnItem item;
  item.id = id;
  item.label.assign(label, end);
  item.min = ctx->LastItemData.Rect.Min;
  item.max = ctx->LastItemData.Rect.Max;
  item.clip_min = ctx->CurrentWindow->ClipRect.Min;
  item.clip_max = ctx->CurrentWindow->ClipRect.Max;
  item.enabled = !(ctx->LastItemData.InFlags & ImGuiItemFlags_Disabled);
  item.checked = (flags & ImGuiItemStatusFlags_Checked) != 0;
  rec->items.push_back(std::move(item));
}

void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID) { return nullptr; }
