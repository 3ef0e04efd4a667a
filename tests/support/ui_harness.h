// Drives real frames of the toolkit without a window: the real fonts and atlas, no
// renderer, synthetic mouse and keyboard input, and a record of what each frame drew.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "support/item_recorder.h"
#include "ui/fonts.h"
#include "ui/ui.h"

namespace vexlo::testing {

using DrawnItem = item_hooks::DrawnItem;
using DrawFn = std::function<void(ui::Frame&)>;

// The part of an item that shows: its rectangle cut by the clip rectangle of its window.
ImRect visible(const DrawnItem& item);
// An item as a failure message names it: "label" at (x, y)-(x, y).
std::string describe(const DrawnItem& item);

class UiHarness {
 public:
  explicit UiHarness(ImVec2 display = ImVec2(960, 720), float scale = 1.0f);
  ~UiHarness();
  UiHarness(const UiHarness&) = delete;
  UiHarness& operator=(const UiHarness&) = delete;

  // Runs one frame around `draw` with the input given since the last frame.
  const std::vector<DrawnItem>& frame(const DrawFn& draw);
  // The frames the window draws while no input comes: each one when the frame before asked
  // for it, the toolkit's clock moved on by the time asked (at least a display refresh),
  // until a frame asks for none or for one later than `horizon`, or `limit` frames were
  // drawn. Returns how many were drawn.
  int idle_frames(const DrawFn& draw, std::chrono::milliseconds horizon = std::chrono::milliseconds(100),
                  int limit = 240);
  const std::vector<DrawnItem>& items() const { return recorder_.items; }
  const ui::Frame& last_frame() const { return last_frame_; }

  // The first item or text of the last frame whose label is `label`; nullptr if none.
  const DrawnItem* find(std::string_view label) const;
  // Every label of the last frame, in drawing order.
  std::vector<std::string> labels() const;

  // Input for the next frame.
  void move_mouse(ImVec2 pos);
  void mouse_button(int button, bool down);
  void wheel(float notches);  // positive scrolls up
  // Keys reach the toolkit as the window's GLFW backend hands them on: `key` by the
  // backend's code for the toolkit's name, `native_key` by a GLFW key code (ui::kKeyF and
  // the keys the toolkit has no name for), `modifiers` as the left Ctrl and Shift keys.
  void key(ImGuiKey key, bool down);
  void native_key(int code, bool down);
  void modifiers(bool ctrl, bool shift);
  void type(std::string_view utf8);

  // Convenience: a click is a frame with the button down and one with it up.
  void click(ImVec2 pos, const DrawFn& draw, bool shift = false);
  // Clicks the centre of the item labelled `label` in the last frame; fails the test
  // (returns false) when there is none.
  bool click_item(std::string_view label, const DrawFn& draw);
  // Presses `key` (with modifiers) for one frame and releases it the next.
  void chord(ImGuiKey key, bool ctrl, bool shift, const DrawFn& draw);

  const Fonts& fonts() const { return fonts_; }
  ImGuiContext* context() const { return ctx_; }
  std::string clipboard;
  // What each frame is told the clipboard takes (the shell asks the window system).
  std::optional<std::size_t> clipboard_limit;

 private:
  ImGuiContext* ctx_ = nullptr;
  Fonts fonts_;
  item_hooks::Recorder recorder_;
  ui::Frame last_frame_;
};

}  // namespace vexlo::testing
