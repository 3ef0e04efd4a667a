#include "support/ui_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <GLFW/glfw3.h>

#include "imgui_impl_glfw.h"
#include "imgui_internal.h"

namespace vexlo::testing {

ImRect visible(const DrawnItem& item) {
  ImRect r(item.min, item.max);
  r.ClipWithFull(ImRect(item.clip_min, item.clip_max));
  return r;
}

std::string describe(const DrawnItem& item) {
  char buf[160];
  std::snprintf(buf, sizeof buf, " at (%.1f, %.1f)-(%.1f, %.1f)", item.min.x, item.min.y, item.max.x, item.max.y);
  return "\"" + item.label + "\"" + buf;
}

UiHarness::UiHarness(ImVec2 display, float scale) {
  ctx_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  ui::configure_io(io);  // as the window shell sets it up
  io.DisplaySize = display;
  io.DeltaTime = 1.0f / 60.0f;
  // The key map and the way keys reach the toolkit are the window's own backend's, so that
  // a key read that holds only with the toolkit's own numbers fails here as in the window.
  // The backend needs no window for that: nothing of GLFW is set up, its cursors are none.
  ImGui_ImplGlfw_InitForOther(nullptr, false);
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
  ImGui::SetCurrentContext(ctx_);
  ImGui_ImplGlfw_Shutdown();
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

int UiHarness::idle_frames(const DrawFn& draw, std::chrono::milliseconds horizon, int limit) {
  ImGuiIO& io = ImGui::GetIO();
  const float refresh = io.DeltaTime;
  int drawn = 0;
  while (drawn < limit && last_frame_.repaint_after && *last_frame_.repaint_after <= horizon) {
    io.DeltaTime = std::max(refresh, std::chrono::duration<float>(*last_frame_.repaint_after).count());
    frame(draw);
    ++drawn;
  }
  io.DeltaTime = refresh;
  return drawn;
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
void UiHarness::key(ImGuiKey k, bool down) { native_key(ImGui::GetIO().KeyMap[k], down); }
void UiHarness::native_key(int code, bool down) {
  ImGui_ImplGlfw_KeyCallback(nullptr, code, 0, down ? GLFW_PRESS : GLFW_RELEASE, 0);
}
void UiHarness::modifiers(bool ctrl, bool shift) {
  native_key(GLFW_KEY_LEFT_CONTROL, ctrl);
  native_key(GLFW_KEY_LEFT_SHIFT, shift);
}
void UiHarness::type(std::string_view utf8) {
  // One code point at a time, as GLFW's character callback hands them to the backend.
  const char* const end = utf8.data() + utf8.size();
  for (const char* p = utf8.data(); p < end;) {
    unsigned int c = 0;
    p += ImTextCharFromUtf8(&c, p, end);
    if (c == 0) break;
    ImGui_ImplGlfw_CharCallback(nullptr, c);
  }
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
  // The centre is computed before click() starts, whose first frame clears the list that `item`
  // points into.
  click(item->center(), draw);
  return true;
}

void UiHarness::chord(ImGuiKey k, bool ctrl, bool shift, const DrawFn& draw) {
  modifiers(ctrl, shift);
  key(k, true);
  frame(draw);
  key(k, false);
  // The modifiers go up together with the key, so the second frame sees everything released.
  modifiers(false, false);
  frame(draw);
}

}  // namespace vexlo::testing
