// The running job's clock and silence note in the status bar, over a real child that goes
// quiet, with the window's clock in the test's hand.
#include "app/job_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "app/app.h"
#include "platform/path_text.h"
#include "support/ui_harness.h"

namespace vexlo {
namespace {

using namespace std::chrono_literals;
using testing::UiHarness;

// Runs a real child process through the app and checks the status bar's elapsed time and its "no
// output" note as drawn. Two clocks are at work: the child and the waiting loop run in real time,
// while the app reads a time point that moves only when a test adds to it. A test therefore waits
// for the child's output first, then moves that time point and draws a frame before looking at the
// items.
constexpr ImU32 kOrange = IM_COL32(230, 160, 60, 255);

TEST(ElapsedText, MinutesAndSecondsThenHours) {
  const struct {
    long long seconds;
    const char* text;
  } cases[] = {{0, "0:00"},     {9, "0:09"},       {42, "0:42"},      {60, "1:00"}, {605, "10:05"},
               {3599, "59:59"}, {3600, "1:00:00"}, {3723, "1:02:03"}, {-5, "0:00"}};
  // Hours appear only from 3600 s on: 3723 s is 1 h, 2 min and 3 s, so "1:02:03", while 3599 s is
  // still "59:59". A negative time reads as "0:00".
  for (const auto& c : cases) EXPECT_EQ(elapsed_text(std::chrono::seconds(c.seconds)), c.text) << c.seconds;
}

class JobClockTest : public ::testing::Test {
 protected:
  JobClockTest() {
    // The lambda captures the fixture and reads `now` at each call, so a later `now += 9s` reaches
    // the app without setting the clock again.
    app.clock = [this] { return now; };
  }
  void frame() {
    h.frame([&](ui::Frame& f) { app.update(f); });
  }
  // Draws frames (real time passes, the window's clock does not) until `condition` holds.
  bool until(const std::function<bool()>& condition) {
    // The deadline must come from the real clock: `now` stands still in this loop, so a limit
    // based on it would never run out.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
      frame();
    }
    // Asked once more, so a condition met by the very last frame still counts as success.
    return condition();
  }
  void stop_child() {
    // Stopping is not taken as finished here: frames are drawn until `running` clears, which a
    // test needs before it starts another job.
    app.runner.stop(0ms);
    EXPECT_TRUE(until([&] { return !app.runner.running; }));
  }
  const testing::DrawnItem* note() const {
    for (const auto& item : h.items())
      if (item.label.rfind("no output for ", 0) == 0) return &item;
    return nullptr;
  }

  UiHarness h;
  ToolApp app;
  JobClock::Clock::time_point now = JobClock::Clock::time_point() + 1000h;
  const std::filesystem::path child = VEXLO_RUNNER_CHILD;
};

TEST_F(JobClockTest, QuietToolGetsTheNoteAndOutputTakesItAway) {
  app.runner.start(child, {"out:Erasing flash...\\n", "sleep:600000"}, std::nullopt);
  ASSERT_TRUE(until([&] { return app.log.text().find("Erasing flash...\n") != std::string::npos; }));
  const std::string running = "Running: " + path_display(child.filename());
  ASSERT_NE(h.find(running), nullptr) << "the label stays as it is";
  ASSERT_NE(h.find("0:00"), nullptr);
  EXPECT_EQ(h.find("0:00")->color, ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]));
  EXPECT_GT(h.find("0:00")->min.x, h.find(running)->max.x) << "beside the label";
  EXPECT_NEAR(h.find("0:00")->center().y, h.find(running)->center().y, 2.0f);
  // Kept as a number, to compare with the button's place in later frames.
  const float stop_x = h.find("\u25A0  Stop")->min.x;
  EXPECT_LT(h.find("0:00")->max.x, stop_x);

  now += 9s;
  frame();
  EXPECT_NE(h.find("0:09"), nullptr);
  EXPECT_EQ(note(), nullptr) << "nine quiet seconds are how tools work";

  now += 3s;
  frame();
  EXPECT_NE(h.find("0:12"), nullptr);
  ASSERT_NE(h.find("no output for 12 s"), nullptr);
  EXPECT_EQ(h.find("no output for 12 s")->color, kOrange);
  EXPECT_GT(h.find("no output for 12 s")->min.x, h.find("\u25A0  Stop")->max.x);
  EXPECT_FLOAT_EQ(h.find("\u25A0  Stop")->min.x, stop_x) << "Stop keeps its place while the digits and the note change";
  ASSERT_TRUE(h.last_frame().repaint_after);
  EXPECT_LE(h.last_frame().repaint_after->count(), 50) << "frames keep coming for the clock";

  // 9 + 3 + 61 = 73 s since the start, which the clock shows as 1:13 and the note as plain
  // seconds.
  now += 61s;
  frame();
  EXPECT_NE(h.find("1:13"), nullptr);
  EXPECT_NE(h.find("no output for 73 s"), nullptr);

  // A line from the tool (here one the test sends down the same channel) is output.
  ASSERT_TRUE(app.runner.tx.send(Stdout{"Erase done"}));
  frame();
  EXPECT_EQ(note(), nullptr);
  EXPECT_NE(h.find("1:13"), nullptr) << "the clock runs on from the start";
  // The clock is now at 83 s, or 1:23, the text that must be gone once the job stops.
  now += 10s;
  frame();
  EXPECT_NE(h.find("no output for 10 s"), nullptr) << "counted from the last output";

  stop_child();
  EXPECT_NE(h.find("Idle"), nullptr);
  EXPECT_EQ(h.find("1:23"), nullptr);
  EXPECT_EQ(note(), nullptr);

  // The next job's clock starts from nought.
  app.runner.start(child, {"sleep:600000"}, std::nullopt);
  ASSERT_TRUE(until([&] { return h.find(running) != nullptr; }));
  EXPECT_NE(h.find("0:00"), nullptr);
  stop_child();
}

// A progress line rewritten in place without a line feed is output too.
TEST_F(JobClockTest, ARewrittenLiveLineIsOutput) {
  app.runner.start(
      child,
      {"out:Writing at 0x00010000... (5 %)", "sleep:300", "out:\\rWriting at 0x00014000... (10 %)", "sleep:600000"},
      std::nullopt);
  ASSERT_TRUE(until([&] { return app.job.progress == 5; }));
  now += 11s;
  frame();
  ASSERT_NE(h.find("no output for 11 s"), nullptr);
  // `now` stays put during this wait, so only the second write can take the note away.
  ASSERT_TRUE(until([&] { return app.job.progress == 10; }));
  EXPECT_EQ(note(), nullptr);
  stop_child();
}

}  // namespace
}  // namespace vexlo
