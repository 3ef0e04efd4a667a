// Compiled into the toolkit's own library: the toolkit calls these hooks when
// IMGUI_ENABLE_TEST_ENGINE is set and the context's TestEngineHookItems flag is on.
#include "ui/item_hooks.h"

#include "imgui_internal.h"

namespace vexlo::item_hooks {
namespace {
// One for the whole process, not per context; null drops labels.
LabelSink g_label_sink = nullptr;

Observer* observer_of(ImGuiContext* ctx) {
  // frame.cpp turns the flag on without an observer, so the flag can be set while this still gives
  // null; callers must test the result.
  return ctx && ctx->TestEngineHookItems ? static_cast<Observer*>(ctx->TestEngine) : nullptr;
}
}  // namespace

void set_label_sink(LabelSink sink) { g_label_sink = sink; }

void install(ImGuiContext* ctx, Observer* observer) {
  ctx->TestEngine = observer;
  // Removing the observer also silences the label sink, until set_frame gets a non-null frame and
  // sets the flag again.
  ctx->TestEngineHookItems = observer != nullptr;
}

void text(std::string_view text, ImU32 color, bool strong) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (Observer* observer = observer_of(ctx)) observer->text(*ctx, text, color, strong);
}

void mark_selected(bool selected) {
  if (Observer* observer = observer_of(ImGui::GetCurrentContext())) observer->selected(selected);
}

}  // namespace vexlo::item_hooks

// Empty but needed: the toolkit calls it for the items it adds, and linking fails without a
// definition.
void ImGuiTestEngineHook_ItemAdd(ImGuiContext*, const ImRect&, ImGuiID) {}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* ctx, ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
  if (!label) return;
  // For "Save##dialog" `end` points at the first '#', so both listeners get "Save".
  const char* end = ImGui::FindRenderedTextEnd(label);
  if (vexlo::item_hooks::g_label_sink) vexlo::item_hooks::g_label_sink(label, end);
  if (auto* observer = vexlo::item_hooks::observer_of(ctx))
    observer->item(*ctx, id, std::string_view(label, static_cast<std::size_t>(end - label)), flags);
}

void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID) { return nullptr; }
