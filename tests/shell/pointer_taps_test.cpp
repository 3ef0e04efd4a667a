// The pointer read from the window system in one batch reaches the toolkit so that each
// frame sees it as a hand made it: real toolkit frames and real items, with the shell's
// order (the backend's place, then the queued moves and buttons, then the frame).
#include "shell/pointer_taps.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ui_harness.h"
#include "ui/ui.h"

namespace vexlo {
namespace {

class PointerTapsTest : public ::testing::Test {
 protected:
  // Two labels side by side, as the tab bar draws them; what each frame clicked.
  void frame(bool pointer_over_window = true) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pointer_over_window ? backend_pos : ImVec2(-FLT_MAX, -FLT_MAX);
    taps.begin_frame(io);
    seen_pos = io.MousePos;
    ui.frame([&](ui::Frame&) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(640, 480));
      ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration);
      if (ui::selectable_label("Firmware", selected == "Firmware")) clicked.push_back("Firmware");
      ImGui::SameLine();
      if (ui::selectable_label("Config Editor", selected == "Config Editor")) clicked.push_back("Config Editor");
      ImGui::End();
    });
  }
  ImVec2 centre(const char* label) {
    const testing::DrawnItem* item = ui.find(label);
    EXPECT_NE(item, nullptr) << label;
    return item ? item->center() : ImVec2();
  }
  // The pointer moved and the backend, asked at the next frame, finds it there.
  void move(ImVec2 pos) {
    taps.move(pos);
    backend_pos = pos;
  }

  testing::UiHarness ui;
  PointerTaps taps;
  ImVec2 backend_pos{1, 1};
  ImVec2 seen_pos;
  std::string selected = "Firmware";
  std::vector<std::string> clicked;
};

TEST_F(PointerTapsTest, AClickReadWithTheMoveAfterItLandsWhereItWasMade) {
  frame();
  const ImVec2 config = centre("Config Editor");
  move(config);
  taps.button(0, true);
  taps.button(0, false);
  move(ImVec2(300, 300));  // away, before the frame that takes the click
  for (int i = 0; i < 4; ++i) frame();
  EXPECT_EQ(clicked, (std::vector<std::string>{"Config Editor"}));
  EXPECT_FALSE(taps.keeping());
  EXPECT_EQ(seen_pos.x, 300);
  EXPECT_EQ(seen_pos.y, 300);
}

TEST_F(PointerTapsTest, APressAndReleaseReadTogetherAreDownForAFrameThenUp) {
  frame();
  move(centre("Firmware"));
  taps.button(0, true);
  taps.button(0, false);
  frame();
  EXPECT_TRUE(ImGui::GetIO().MouseDown[0]);
  EXPECT_TRUE(taps.keeping());
  frame();
  EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
  EXPECT_EQ(clicked, (std::vector<std::string>{"Firmware"}));
}

TEST_F(PointerTapsTest, TwoClicksOnTwoLabelsReadTogetherClickEach) {
  frame();
  const ImVec2 firmware = centre("Firmware");
  const ImVec2 config = centre("Config Editor");
  move(firmware);
  taps.button(0, true);
  taps.button(0, false);
  move(config);
  taps.button(0, true);
  taps.button(0, false);
  for (int i = 0; i < 6; ++i) frame();
  EXPECT_EQ(clicked, (std::vector<std::string>{"Firmware", "Config Editor"}));
}

TEST_F(PointerTapsTest, PressesMadeBeforeADialogAreDroppedAndNoButtonStaysDown) {
  frame();
  move(centre("Config Editor"));
  taps.button(0, true);
  frame();  // down: the dialog opens in this frame
  taps.button(0, false);
  taps.button(0, true);  // made while the dialog was up
  taps.drop_presses();
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
  EXPECT_EQ(clicked, (std::vector<std::string>{"Config Editor"})) << "only the press before it, released";
}

TEST_F(PointerTapsTest, APointerOutsideTheWindowStaysOutsideUntilAButtonComes) {
  frame();
  move(centre("Firmware"));
  frame();
  frame(/*pointer_over_window=*/false);  // it left; the backend no longer finds it
  EXPECT_LE(seen_pos.x, -FLT_MAX) << "a label would stay hovered";
}

}  // namespace
}  // namespace vexlo
