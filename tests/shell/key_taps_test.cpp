// Keys read from the window system in one batch reach the toolkit so that each frame sees
// them as a hand would have pressed them: real toolkit frames, fed through the window's own
// GLFW backend, with the shell's order (kept keys handed on, the frame begun, drawn).
#include "shell/key_taps.h"

#include <initializer_list>
#include <vector>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "imgui_impl_glfw.h"
#include "support/ui_harness.h"

namespace vexlo {
namespace {

struct Seen {
  bool pressed = false;  // went down in this frame
  bool down = false;
  bool ctrl = false;
};

class KeyTapsTest : public ::testing::Test {
 protected:
  void press(int key) { taps.key(nullptr, key, 0, GLFW_PRESS, 0); }
  void release(int key) { taps.key(nullptr, key, 0, GLFW_RELEASE, 0); }
  void tap(int key) {
    press(key);
    release(key);
  }
  // One frame of the window: what it saw of each key.
  std::vector<Seen> frame(std::initializer_list<int> keys) {
    taps.hand_on_kept();
    taps.frame_began();
    std::vector<Seen> seen;
    ui.frame([&](ui::Frame&) {
      for (const int key : keys)
        seen.push_back(Seen{ImGui::IsKeyPressed(key, false), ImGui::IsKeyDown(key), ImGui::GetIO().KeyCtrl});
    });
    return seen;
  }
  Seen frame(int key) { return frame({key}).front(); }

  testing::UiHarness ui;
  KeyTaps taps{ImGui_ImplGlfw_KeyCallback};
};

TEST_F(KeyTapsTest, ATapReadWholeIsSeenDownForAFrameThenUp) {
  tap(GLFW_KEY_ESCAPE);
  const Seen first = frame(GLFW_KEY_ESCAPE);
  EXPECT_TRUE(first.pressed);
  EXPECT_TRUE(first.down);
  EXPECT_TRUE(taps.keeping()) << "the release waits for the next frame";
  EXPECT_FALSE(frame(GLFW_KEY_ESCAPE).down);
  EXPECT_FALSE(taps.keeping());
}

TEST_F(KeyTapsTest, AChordReadWholeIsSeenTogether) {
  press(GLFW_KEY_LEFT_CONTROL);
  tap(GLFW_KEY_TAB);
  release(GLFW_KEY_LEFT_CONTROL);
  const Seen with = frame(GLFW_KEY_TAB);
  EXPECT_TRUE(with.pressed);
  EXPECT_TRUE(with.ctrl) << "Tab must be seen with Ctrl held";
  const Seen after = frame(GLFW_KEY_TAB);
  EXPECT_FALSE(after.down);
  EXPECT_FALSE(after.ctrl);
}

TEST_F(KeyTapsTest, TwoTapsReadTogetherAreTwoPresses) {
  tap(GLFW_KEY_ENTER);
  tap(GLFW_KEY_ENTER);
  int presses = 0;
  std::vector<bool> down;
  for (int i = 0; i < 6; ++i) {
    const Seen seen = frame(GLFW_KEY_ENTER);
    presses += seen.pressed;
    down.push_back(seen.down);
  }
  EXPECT_EQ(presses, 2);
  EXPECT_EQ(down, (std::vector<bool>{true, false, true, false, false, false}));
}

TEST_F(KeyTapsTest, OnlyTheTappedKeyWaitsAndAHeldKeyIsNeverHeldBack) {
  press(GLFW_KEY_LEFT_SHIFT);  // held across the frames
  tap(GLFW_KEY_A);
  press(GLFW_KEY_B);  // after the kept release of A, but another key
  std::vector<Seen> seen = frame({GLFW_KEY_LEFT_SHIFT, GLFW_KEY_A, GLFW_KEY_B});
  EXPECT_TRUE(seen[0].down);
  EXPECT_TRUE(seen[1].pressed);
  EXPECT_TRUE(seen[2].pressed);
  seen = frame({GLFW_KEY_LEFT_SHIFT, GLFW_KEY_A, GLFW_KEY_B});
  EXPECT_TRUE(seen[0].down);
  EXPECT_FALSE(seen[1].down);
  EXPECT_TRUE(seen[2].down);
  release(GLFW_KEY_B);  // released in a later batch: handed on at once
  EXPECT_FALSE(taps.keeping());
  EXPECT_FALSE(frame(GLFW_KEY_B).down);
}

}  // namespace
}  // namespace vexlo
