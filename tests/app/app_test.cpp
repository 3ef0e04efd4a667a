// The frame loop, drawn headless: what each frame shows, the event table, the hint.
#include "app/app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "app/log_view.h"
#include "platform/legacy_text.h"
#include "platform/path_text.h"
#include "support/ui_harness.h"

namespace vexlo {
namespace {

using testing::DrawnItem;
using testing::UiHarness;

constexpr const char* kHintTitle = "Device wasn't in download mode for the previous attempt.";
constexpr const char* kHintAdvice =
    "For the next attempt: hold the BOOT button on the device, click \u25B6, and keep BOOT held "
    "until you see \"Connecting...\" in the log.";

class AppTest : public ::testing::Test {
 protected:
  void frame() {
    h.frame([&](ui::Frame& f) { app.update(f); });
  }
  void click(std::string_view label) {
    h.click_item(label, [&](ui::Frame& f) { app.update(f); });
  }
  void send(RunnerEvent event) { ASSERT_TRUE(app.runner.tx.send(std::move(event))); }
  bool shown(std::string_view label) const { return h.find(label) != nullptr; }
  std::size_t index_of(std::string_view label) const {
    auto labels = h.labels();
    return static_cast<std::size_t>(std::find(labels.begin(), labels.end(), label) - labels.begin());
  }

  UiHarness h;
  ToolApp app;
};

TEST_F(AppTest, FreshStartShowsFirmwareIdleEmptyLogAndNoHint) {
  frame();
  const std::vector<std::string> expected_order = {"Firmware", "Filesystem", "Config Editor", "Idle",
                                                   "Clear log", "Update firmware", "Log:"};
  std::vector<std::string> seen;
  for (const std::string& label : h.labels())
    if (std::find(expected_order.begin(), expected_order.end(), label) != expected_order.end())
      seen.push_back(label);
  EXPECT_EQ(seen, expected_order);
  EXPECT_TRUE(h.find("Firmware")->selected);
  EXPECT_FALSE(h.find("Filesystem")->selected);
  EXPECT_FALSE(h.find("Config Editor")->selected);
  EXPECT_TRUE(h.find("Clear log")->enabled);
  EXPECT_FALSE(shown(kHintTitle));
  EXPECT_TRUE(app.log.text().empty());
  frame();  // the one the first frame asks for, which draws its windows where they settled
  EXPECT_FALSE(h.last_frame().repaint_after) << "an idle window asks for no frames";

  // The tab bar is above the central area, the status bar below it, "Clear log" at its right end.
  const DrawnItem* tabs = h.find("Firmware");
  const DrawnItem* clear = h.find("Clear log");
  const DrawnItem* idle = h.find("Idle");
  EXPECT_LT(tabs->max.y, h.find("Update firmware")->min.y);
  EXPECT_GT(idle->min.y, h.find("Log:")->max.y);
  EXPECT_GT(clear->min.x, 960 * 0.8f);
  EXPECT_NEAR(clear->center().y, idle->center().y, 4.0f);
}

struct EventCase {
  const char* name;
  std::vector<RunnerEvent> events;
  std::string log;
  bool hint;
};

TEST_F(AppTest, EventTableAppendsLinesAndRaisesHint) {
  const std::vector<EventCase> cases = {
      {"info", {Info{"$ /x/tool --silent"}}, "$ /x/tool --silent\n", false},
      {"empty stdout", {Stdout{""}}, "\n", false},
      {"empty stderr", {Stderr{""}}, "! \n", false},
      {"stderr pattern mid-line",
       {Stderr{"A fatal error occurred: Failed to connect to ESP32: timed out"}},
       "! A fatal error occurred: Failed to connect to ESP32: timed out\n", true},
      {"lower-case pattern", {Stdout{"failed to connect to esp32"}}, "failed to connect to esp32\n", false},
      {"partial pattern", {Stdout{"Wrong boot mode"}}, "Wrong boot mode\n", false},
      {"info can raise it", {Info{"Error reading MAC"}}, "Error reading MAC\n", true},
      {"exit line, signed", {Exited{"?", -1}}, "--- ? exited with code -1 ---\n", false},
      {"order kept",
       {Info{"$ t "}, Stdout{"one"}, Stderr{"two"}, Exited{"t", 3}},
       "$ t \none\n! two\n--- t exited with code 3 ---\n", false},
      {"exit 0 lowers the hint", {Stdout{"Wrong boot mode detected"}, Exited{"t", 0}},
       "Wrong boot mode detected\n--- t exited with code 0 ---\n", false},
      {"other exit keeps it", {Stdout{"needs to be in download mode"}, Exited{"t", 2}},
       "needs to be in download mode\n--- t exited with code 2 ---\n", true},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    app.log.clear();
    app.job.show_boot_hint = false;
    for (const RunnerEvent& e : c.events) send(e);
    frame();
    EXPECT_EQ(app.log.text(), c.log);
    EXPECT_EQ(app.job.show_boot_hint, c.hint);
    EXPECT_EQ(shown(kHintTitle), c.hint) << "the box is drawn in the frame that drains the line";
  }
}

TEST_F(AppTest, StatusBarFollowsRunningAndFramesKeepComing) {
  app.runner.running = "upload_filesystem.exe";
  frame();
  EXPECT_TRUE(shown("Running: upload_filesystem.exe"));
  ASSERT_TRUE(h.last_frame().repaint_after);
  EXPECT_LE(h.last_frame().repaint_after->count(), 50);

  send(Stdout{"done"});
  send(Exited{"upload_filesystem.exe", 0});
  frame();
  EXPECT_TRUE(shown("Idle")) << "the frame that drains the exit already reads Idle";
  EXPECT_FALSE(app.runner.running);
  EXPECT_FALSE(h.last_frame().repaint_after);
  EXPECT_EQ(app.log.text(), "done\n--- upload_filesystem.exe exited with code 0 ---\n");
}

TEST_F(AppTest, ClearLogNeverCoversALongStatus) {
  const std::string label(150, 'x');
  app.runner.running = label + ".exe";
  frame();
  ASSERT_NE(h.find("Running: " + label + ".exe"), nullptr);
  ASSERT_NE(h.find("Clear log"), nullptr) << "the button stays in the window";
  EXPECT_GT(h.find("Clear log")->min.x, 960 * 0.8f);
  EXPECT_TRUE(h.find("Clear log")->enabled);
  app.runner.running = "a.exe";
  frame();
  EXPECT_GT(h.find("Clear log")->min.x, 960 * 0.8f) << "a short status leaves the button at the right end";
}

TEST_F(AppTest, RefusalLineLeavesRunningAlone) {
  app.runner.running = "update_firmware.exe";
  send(Info{"(refusing to start \u2014 another command is running)"});
  frame();
  EXPECT_EQ(app.runner.running, "update_firmware.exe");
  EXPECT_TRUE(shown("Running: update_firmware.exe"));
  EXPECT_EQ(app.log.text(), "(refusing to start \u2014 another command is running)\n");
}

TEST_F(AppTest, HintBoxDismissAndWhatLeavesItAlone) {
  send(Stderr{"Failed to connect to Espressif device"});
  frame();
  ASSERT_TRUE(shown(kHintTitle));
  const DrawnItem* title = h.find(kHintTitle);
  EXPECT_TRUE(title->strong);
  EXPECT_EQ(title->color, IM_COL32(120, 80, 0, 255));
  ASSERT_TRUE(shown(kHintAdvice));
  EXPECT_FALSE(h.find(kHintAdvice)->strong);
  ASSERT_TRUE(shown("\u26A0"));
  EXPECT_EQ(h.find("\u26A0")->color, IM_COL32(180, 120, 0, 255));
  EXPECT_FLOAT_EQ(h.find("\u26A0")->font_size, 20.0f);
  // The box sits above the tab's content.
  EXPECT_LT(title->max.y, h.find("Update firmware")->min.y);

  click("Clear log");
  EXPECT_TRUE(app.job.show_boot_hint);
  EXPECT_TRUE(app.log.text().empty());
  click("Filesystem");
  EXPECT_TRUE(app.job.show_boot_hint);
  EXPECT_TRUE(shown(kHintTitle)) << "the hint is drawn on every tab";

  click("Dismiss");
  EXPECT_FALSE(app.job.show_boot_hint);
  frame();
  EXPECT_FALSE(shown(kHintTitle));
  EXPECT_FALSE(shown("Dismiss"));

  // A later failure without a pattern leaves it hidden.
  send(Stdout{"some other failure"});
  send(Exited{"t", 1});
  frame();
  EXPECT_FALSE(shown(kHintTitle));
}

TEST_F(AppTest, ClearLogWhileRunningKeepsTheJobAndTakesLaterLines) {
  app.runner.running = "extract_config.exe";
  send(Stdout{"before"});
  frame();
  click("Clear log");
  EXPECT_EQ(app.log.text(), "");
  EXPECT_EQ(app.runner.running, "extract_config.exe");
  send(Stdout{"after"});
  send(Exited{"extract_config.exe", 0});
  frame();
  EXPECT_EQ(app.log.text(), "after\n--- extract_config.exe exited with code 0 ---\n");
}

TEST_F(AppTest, TabSwitchingShowsTheNewTabInTheSameFrame) {
  frame();
  struct Step { const char* click; Tab tab; const char* heading; };
  const Step steps[] = {{"Filesystem", Tab::Filesystem, "Filesystem"},
                        {"Config Editor", Tab::ConfigEditor, "Config editor"},
                        {"Config Editor", Tab::ConfigEditor, "Config editor"},
                        {"Firmware", Tab::Firmware, "Update firmware"}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.click);
    // Press and release on the label; the release frame acts and draws the new content.
    const DrawnItem* item = h.find(s.click);
    ASSERT_NE(item, nullptr);
    const ImVec2 at = item->center();
    h.move_mouse(at);
    frame();
    h.mouse_button(0, true);
    frame();
    h.mouse_button(0, false);
    frame();
    EXPECT_EQ(app.tab, s.tab);
    EXPECT_TRUE(shown(s.heading)) << "the click frame already draws the new tab's content";
    frame();
    EXPECT_TRUE(h.find(s.click)->selected);
    EXPECT_EQ(std::count_if(h.items().begin(), h.items().end(),
                            [](const DrawnItem& i) {
                              return i.selected && (i.label == "Firmware" || i.label == "Filesystem" ||
                                                    i.label == "Config Editor");
                            }),
              1);
  }
}

// A frame takes what its drain's slice allows and asks for the next frame at once while
// more waits, so that thousands of events arrive in order within a few frames.
TEST_F(AppTest, ThousandsOfEventsArriveInOrderOverTheFramesTheyTake) {
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    send(Stdout{std::to_string(i)});
    expected += std::to_string(i) + "\n";
  }
  frame();
  for (int frames = 1; app.job.more_waiting && frames < 5000; ++frames) frame();
  EXPECT_FALSE(app.job.more_waiting);
  EXPECT_EQ(app.log.text(), expected);
}

}  // namespace
}  // namespace vexlo

namespace vexlo {
namespace {

// A real child on real pipes, through the frame loop: the status bar follows the job, a
// second start is refused, and the transcript lands in the log in order.
TEST_F(AppTest, RealJobFromStartToExitLine) {
  const std::filesystem::path child = VEXLO_RUNNER_CHILD;
  const std::string label = path_display(child.filename());
  app.runner.start(child, {"out:hello\\n", "sleep:300", "err:A fatal error: Failed to connect to ESP32\\n", "exit:2"},
                   std::nullopt);
  frame();
  EXPECT_TRUE(shown("Running: " + label));
  app.runner.start(child, {"out:never\\n"}, std::nullopt);
  frame();
  EXPECT_EQ(app.runner.running, label) << "a refused start leaves the running job's label";

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (app.runner.running && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    frame();
  }
  ASSERT_FALSE(app.runner.running) << "no exit line within a minute";
  EXPECT_TRUE(shown("Idle"));
  EXPECT_TRUE(app.job.show_boot_hint);
  const std::string echo = "$ " + path_display(child) +
                           " out:hello\\n sleep:300 err:A fatal error: Failed to connect to ESP32\\n exit:2";
  EXPECT_EQ(app.log.text(), echo + "\n" +
                                "(refusing to start \u2014 another command is running)\n"
                                "hello\n"
                                "! A fatal error: Failed to connect to ESP32\n"
                                "--- " + label + " exited with code 2 ---\n");
}

// Lines a tool writes in another encoding reach the log decoded (the Windows build reads
// them in the ANSI code page, 1252 under Wine; elsewhere each bad part shows as U+FFFD),
// keep the "! " of standard error, and are checked for the download-mode texts.
TEST_F(AppTest, LinesInOtherEncodingsKeepTheirMarkAndRaiseTheHint) {
  const std::filesystem::path child = VEXLO_RUNNER_CHILD;
  const std::string label = path_display(child.filename());
  const bool posix = legacy_code_page() == 0;
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string lines;  // what the log holds between the echo and the exit line
    bool hint;
  } cases[] = {
      {"a cp1252 warning on standard error",
       {"out:Ger\\xE4t VX-3021\\n", "sleep:100", "err:Warnung: Versorgung niedrig (3,1\\xA0V, 41\\xB0C)\\n", "exit:1"},
       posix ? "Ger\uFFFDt VX-3021\n! Warnung: Versorgung niedrig (3,1\uFFFDV, 41\uFFFDC)\n"
             : "Ger\u00E4t VX-3021\n! Warnung: Versorgung niedrig (3,1\u00A0V, 41\u00B0C)\n",
       false},
      {"a download-mode error beside bytes that are not UTF-8",
       {"err:\\xFF\\xFEA fatal error occurred: Failed to connect to ESP32: J\\xFCrgen's port\\n", "exit:1"},
       posix ? "! \uFFFD\uFFFDA fatal error occurred: Failed to connect to ESP32: J\uFFFDrgen's port\n"
             : "! \u00FF\u00FEA fatal error occurred: Failed to connect to ESP32: J\u00FCrgen's port\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.log.clear();
    app.runner.start(child, c.args, std::nullopt);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      frame();
    } while (app.runner.running && std::chrono::steady_clock::now() < deadline);
    ASSERT_FALSE(app.runner.running) << "no exit line within a minute";
    const std::string text(app.log.text());
    const std::size_t first = text.find('\n') + 1;
    // A failed exit leaves the hint as the lines left it.
    EXPECT_EQ(text.substr(first), c.lines + "--- " + label + " exited with code 1 ---\n");
    EXPECT_EQ(app.job.show_boot_hint, c.hint);
  }
}

}  // namespace
}  // namespace vexlo

namespace vexlo {
namespace {

// A real child that redraws its progress with carriage returns and pauses: the live row
// shows each state before the line feed comes, the bar follows the percentages, and the
// finished line replaces the live row.
TEST_F(AppTest, LiveProgressRowAndBarFromARealChild) {
  const std::filesystem::path child = VEXLO_RUNNER_CHILD;
  app.runner.start(child,
                   {"out:Writing (5 %)", "sleep:400", "out:\\rWriting (50 %)", "sleep:400", "out:\\rWriting (100 %)\\n",
                    "exit:0"},
                   std::nullopt);
  const auto until = [&](const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      frame();
    }
    return condition();
  };
  ASSERT_TRUE(until([&] { return app.job.live_text == "Writing (5 %)"; })) << app.job.live_text;
  EXPECT_EQ(app.job.progress, 5);
  EXPECT_TRUE(shown("5 %")) << "the figure beside the bar";
  EXPECT_EQ(app.log.text().find("\nWriting"), std::string::npos) << "the line itself has not come yet";

  ASSERT_TRUE(until([&] { return app.job.progress == 50; }));
  EXPECT_EQ(app.job.live_text.substr(log_hidden_prefix(app.job.live_text)), "Writing (50 %)");

  ASSERT_TRUE(until([&] { return !app.runner.running; }));
  EXPECT_TRUE(app.job.live_text.empty());
  EXPECT_FALSE(app.job.progress) << "the bar goes with the job";
  EXPECT_NE(app.log.text().find("Writing (5 %)\rWriting (50 %)\rWriting (100 %)\n"), std::string::npos)
      << "the stored line keeps every byte";
}

// "Clear log" while a real tool draws its progress line: the view is left with the live row
// alone, the tool keeps running, and the finished line and the exit line come after.
TEST_F(AppTest, ClearLogUnderTheLiveRowOfARealChild) {
  const std::filesystem::path child = VEXLO_RUNNER_CHILD;
  app.runner.start(child,
                   {"out:Connecting....\\n", "out:Writing at 0x00018000... (25 %)", "sleep:600",
                    "out:\\rWriting at 0x00050000... (100 %)\\n", "exit:0"},
                   std::nullopt);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (app.job.progress != 25 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    frame();
  }
  ASSERT_EQ(app.job.progress, 25);
  click("Clear log");
  EXPECT_EQ(app.log.text(), "");
  frame();
  EXPECT_EQ(app.log_view.shown_rows(), 1u) << "the live row alone";
  EXPECT_TRUE(app.runner.running);
  while (app.runner.running && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    frame();
  }
  EXPECT_EQ(app.log.text(),
            "Writing at 0x00018000... (25 %)\rWriting at 0x00050000... (100 %)\n"
            "--- " + job_label(child) + " exited with code 0 ---\n");
}

}  // namespace
}  // namespace vexlo

namespace vexlo {
namespace {

// A tool that writes without end: every frame still ends in a few milliseconds' worth of
// draining, the log stays under its ceiling with its newest lines and the count of those
// it gave up, the readers wait for the log instead of filling the memory, and Stop, clicked
// in the flood, ends the job with its exit line.
TEST_F(AppTest, AFloodLeavesTheWindowAnsweringAndStopEndsIt) {
  constexpr std::size_t kCeiling = 8 << 20;
  app.log.set_ceiling(kCeiling);
  const std::filesystem::path child = VEXLO_RUNNER_CHILD;
  app.runner.start(child, {"flood:L0123456789"}, std::nullopt);
  // With no frame taking lines, the readers soon wait for the log: what waits is bounded.
  const auto wait_until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (app.runner.rx.waiting_senders() == 0 && std::chrono::steady_clock::now() < wait_until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GT(app.runner.rx.waiting_senders(), 0u) << "the readers never waited for the log";
  int frames = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (app.log.dropped_lines() == 0 && std::chrono::steady_clock::now() < deadline) {
    frame();
    ++frames;
    ASSERT_LE(app.log.text().size() + app.log.line_count() * 4, kCeiling);
  }
  ASSERT_GT(app.log.dropped_lines(), 0u) << "after " << frames << " frames";
  EXPECT_EQ(app.log.line(0).substr(0, 1), "(");
  EXPECT_EQ(app.log.line(app.log.line_count() - 1), "L0123456789");

  click("\u25A0  Stop");
  const auto stop_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (app.runner.running && std::chrono::steady_clock::now() < stop_deadline) frame();
  ASSERT_FALSE(app.runner.running) << "no exit line after Stop";
  const std::string_view text = app.log.text();
  EXPECT_NE(text.find("Stopping " + path_display(child.filename()) + "\xE2\x80\xA6\n"), std::string_view::npos);
#ifdef _WIN32
  const std::string code = "1";  // what ending the job gives
#else
  const std::string code = "-1";  // a signal
#endif
  EXPECT_EQ(app.log.line(app.log.line_count() - 1),
            "--- " + path_display(child.filename()) + " exited with code " + code + " ---");
}

}  // namespace
}  // namespace vexlo
