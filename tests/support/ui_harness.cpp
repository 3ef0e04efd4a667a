#include "support/ui_harness.h"

#include <gtest/gtest.h>

#include "imgui_internal.h"

namespace vexlo::testing {

UiHarness::UiHarness(ImVec2 display, float scale) {
  ctx_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  ui::configure_io(io);  // as the window shell sets it up
  io.DisplaySize = display;
  io.DeltaTime = 1.0f / 60.0f;
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
  io.ClipboardUserData = this;
  io.SetClipboardTextFn = [](void* self, const char* text) { static_cast<UiHarness*>(self)->clipboard = text; };
  io.GetClipboardTextFn = [](void* self) { return static_cast<UiHarness*>(self)->clipboard.c_str(); };
  ImGui::StyleColorsDark();
  ImGui::GetStyle().ScaleAllSizes(scale);
  fonts_ = load_fonts(*io.Fonts, scale);
  item_hooks::install(ctx_, &recorder_);
}

UiHarness::~UiHarness() {
  item_hooks::install(ctx_, nullptr);
  ImGui::DestroyContext(ctx_);
}

const std::vector<DrawnItem>& UiHarness::frame(const DrawFn& draw) {
  ImGui::SetCurrentContext(ctx_);
  recorder_.items.clear();
  ImGui::NewFrame();
  ui::Frame frame;
  frame.fonts = &fonts_;
  frame.clipboard_limit = clipboard_limit;
  ui::set_frame(&frame);
  draw(frame);
  ui::set_frame(nullptr);
  ImGui::Render();
  last_frame_ = frame;
  // As the window shell does between frames: code points drawn without a glyph are added.
  if (frame.glyphs_missing()) add_missing_glyphs(*ImGui::GetIO().Fonts, fonts_, frame.missing_glyphs);
  ImGuiIO& io = ImGui::GetIO();
  io.MouseWheel = 0;
  io.InputQueueCharacters.resize(0);
  return recorder_.items;
}

const DrawnItem* UiHarness::find(std::string_view label) const {
  for (const DrawnItem& item : recorder_.items)
    if (item.label == label) return &item;
  return nullptr;
}

std::vector<std::string> UiHarness::labels() const {
  std::vector<std::string> out;
  for (const DrawnItem& item : recorder_.items) out.push_back(item.label);
  return out;
}

void UiHarness::move_mouse(ImVec2 pos) { ImGui::GetIO().MousePos = pos; }
void UiHarness::mouse_button(int button, bool down) { ImGui::GetIO().MouseDown[button] = down; }
void UiHarness::wheel(float notches) { ImGui::GetIO().MouseWheel += notches; }
void UiHarness::key(ImGuiKey k, bool down) { ImGui::GetIO().KeysDown[k] = down; }
void UiHarness::native_key(int code, bool down) { ImGui::GetIO().KeysDown[code] = down; }
void UiHarness::modifiers(bool ctrl, bool shift) {
  ImGui::GetIO().KeyCtrl = ctrl;
  ImGui::GetIO().KeyShift = shift;
}
void UiHarness::type(std::string_view utf8) {
  ImGui::GetIO().AddInputCharactersUTF8(std::string(utf8).c_str());
}

void UiHarness::click(ImVec2 pos, const DrawFn& draw, bool shift) {
  move_mouse(pos);
  modifiers(false, shift);
  frame(draw);  // hover first, as a real pointer would
  mouse_button(0, true);
  frame(draw);
  mouse_button(0, false);
  frame(draw);
  modifiers(false, false);
}

bool UiHarness::click_item(std::string_view label, const DrawFn& draw) {
  const DrawnItem* item = find(label);
  EXPECT_NE(item, nullptr) << "nothing labelled \"" << label << "\" was drawn";
  if (!item) return false;
  click(item->center(), draw);
  return true;
}

void UiHarness::chord(ImGuiKey k, bool ctrl, bool shift, const DrawFn& draw) {
  modifiers(ctrl, shift);
  key(k, true);
  frame(draw);
  key(k, false);
  modifiers(false, false);
  frame(draw);
}

}  // namespace vexlo::testing
