// The frame loop, drawn headless: what each frame shows, the event table, the hint.
#include "app/app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/dist_fixture.h"
#include "platform/legacy_text.h"
#include "platform/path_text.h"
#include "support/scratch_dir.h"
#include "support/ui_harness.h"
#include "ui/log_view.h"

namespace vexlo {
namespace {

using testing::DrawnItem;
using testing::UiHarness;

// Looked up as exact drawn labels, so these two strings must match the hint box's text character
// for character, including the U+25B6 sign.
constexpr const char* kHintTitle = "Device wasn't in download mode for the previous attempt.";
constexpr const char* kHintAdvice =
    "For the next attempt: hold the BOOT button on the device, click \u25B6, and keep BOOT held "
    "until you see \"Connecting...\" in the log.";

class AppTest : public test::DistFixture {
 protected:
  void send(RunnerEvent event) { ASSERT_TRUE(app.runner.tx.send(std::move(event))); }
  std::size_t index_of(std::string_view label) const {
    auto labels = h.labels();
    return static_cast<std::size_t>(std::find(labels.begin(), labels.end(), label) - labels.begin());
  }
};

TEST_F(AppTest, FreshStartShowsFirmwareIdleEmptyLogAndNoHint) {
  frame();
  const std::vector<std::string> expected_order = {"Firmware",  "Filesystem",      "Config Editor", "Idle",
                                                   "Clear log", "Update firmware", "Log:"};
  std::vector<std::string> seen;
  for (const std::string& label : h.labels())
    if (std::find(expected_order.begin(), expected_order.end(), label) != expected_order.end()) seen.push_back(label);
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

// One row of the event table: the events are queued together, then `log` is the whole log text
// expected after a single frame and `hint` the flag expected at that point.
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
       "! A fatal error occurred: Failed to connect to ESP32: timed out\n",
       true},
      {"lower-case pattern", {Stdout{"failed to connect to esp32"}}, "failed to connect to esp32\n", false},
      {"partial pattern", {Stdout{"Wrong boot mode"}}, "Wrong boot mode\n", false},
      {"info can raise it", {Info{"Error reading MAC"}}, "Error reading MAC\n", true},
      {"exit line, signed", {Exited{"?", -1}}, "--- ? exited with code -1 ---\n", false},
      {"order kept",
       {Info{"$ t "}, Stdout{"one"}, Stderr{"two"}, Exited{"t", 3}},
       "$ t \none\n! two\n--- t exited with code 3 ---\n",
       false},
      {"exit 0 lowers the hint",
       {Stdout{"Wrong boot mode detected"}, Exited{"t", 0}},
       "Wrong boot mode detected\n--- t exited with code 0 ---\n",
       false},
      {"other exit keeps it",
       {Stdout{"needs to be in download mode"}, Exited{"t", 2}},
       "needs to be in download mode\n--- t exited with code 2 ---\n",
       true},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    app.log.clear();
    app.job.show_boot_hint = false;
    for (const RunnerEvent& e : c.events) send(e);
    // A frame drains for a slice of time only: a slow machine may leave the rest to the next.
    frame();
    for (int more = 0; app.job.more_waiting && more < 100; ++more) frame();
    EXPECT_EQ(app.log.text(), c.log);
    EXPECT_EQ(app.job.show_boot_hint, c.hint);
    EXPECT_EQ(shown(kHintTitle), c.hint) << "the box is drawn in the frame that drains the line";
  }
}

TEST_F(AppTest, StatusBarFollowsRunningAndFramesKeepComing) {
  // Setting the label by hand stands for a running job; no process exists, so the test alone
  // decides when the exit event comes.
  app.runner.running = "upload_filesystem.exe";
  frame();
  EXPECT_TRUE(shown("Running: upload_filesystem.exe"));
  ASSERT_TRUE(h.last_frame().repaint_after);
  // Output arrives without user input, so a running job has to ask for the next frame itself,
  // within 50 ms.
  EXPECT_LE(h.last_frame().repaint_after->count(), 50);

  send(Stdout{"done"});
  // The exit event is what clears `running`. It has to be drained before the status bar is drawn,
  // or this frame would still show the old label.
  send(Exited{"upload_filesystem.exe", 0});
  frame();
  EXPECT_TRUE(shown("Idle")) << "the frame that drains the exit already reads Idle";
  EXPECT_FALSE(app.runner.running);
  EXPECT_FALSE(h.last_frame().repaint_after);
  EXPECT_EQ(app.log.text(), "done\n--- upload_filesystem.exe exited with code 0 ---\n");
}

TEST_F(AppTest, ClearLogNeverCoversALongStatus) {
  // With "Running: " in front and ".exe" behind, the status comes to 163 characters, meant to
  // compete with the button for the width of the bar.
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

// The refusal comes as an Info line, not as an exit event, so it is logged while the label of the
// job in progress stays.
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
  // These item pointers are read before the next click draws further frames; later checks look the
  // items up again.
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

  // The hint flag is kept apart from the log text, so emptying the log removes the line that
  // raised the hint but not the hint.
  click("Clear log");
  EXPECT_TRUE(app.job.show_boot_hint);
  EXPECT_TRUE(app.log.text().empty());
  click("Filesystem");
  EXPECT_TRUE(app.job.show_boot_hint);
  EXPECT_TRUE(shown(kHintTitle)) << "the hint is drawn on every tab";

  click("Dismiss");
  EXPECT_FALSE(app.job.show_boot_hint);
  // The flag drops with the click, but the box is expected to be gone only from the following
  // frame.
  frame();
  EXPECT_FALSE(shown(kHintTitle));
  EXPECT_FALSE(shown("Dismiss"));

  // A later failure without a pattern leaves it hidden.
  send(Stdout{"some other failure"});
  // A nonzero exit neither raises nor lowers the hint; only code 0 lowers it in the event table.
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
  struct Step {
    const char* click;
    Tab tab;
    const char* heading;
  };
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
                              return i.selected &&
                                     (i.label == "Firmware" || i.label == "Filesystem" || i.label == "Config Editor");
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

  frames_until([&] { return !app.runner.running; }, std::chrono::seconds(60));
  ASSERT_FALSE(app.runner.running) << "no exit line within a minute";
  EXPECT_TRUE(shown("Idle"));
  EXPECT_TRUE(app.job.show_boot_hint);
  const std::string echo =
      "$ " + path_display(child) + " out:hello\\n sleep:300 err:A fatal error: Failed to connect to ESP32\\n exit:2";
  EXPECT_EQ(app.log.text(), echo + "\n" +
                                "(refusing to start \u2014 another command is running)\n"
                                "hello\n"
                                "! A fatal error: Failed to connect to ESP32\n"
                                "--- " +
                                label + " exited with code 2 ---\n");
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
    frames_until([&] { return !app.runner.running; }, std::chrono::seconds(60));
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
  app.runner.start(
      child,
      {"out:Writing (5 %)", "sleep:400", "out:\\rWriting (50 %)", "sleep:400", "out:\\rWriting (100 %)\\n", "exit:0"},
      std::nullopt);
  const auto until = [&](const std::function<bool()>& condition) {
    return frames_until(condition, std::chrono::seconds(30));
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
  // The child holds its live row until the log has been cleared under it.
  const test::ScratchDir dir;
  const std::filesystem::path cleared = dir.path() / "cleared";
  const std::u8string cleared_text = cleared.u8string();
  app.runner.start(child,
                   {"out:Connecting....\\n", "out:Writing at 0x00018000... (25 %)",
                    "await:" + std::string(cleared_text.begin(), cleared_text.end()),
                    "out:\\rWriting at 0x00050000... (100 %)\\n", "exit:0"},
                   std::nullopt);
  frames_until([&] { return app.job.progress == 25; }, std::chrono::seconds(30));
  ASSERT_EQ(app.job.progress, 25);
  click("Clear log");
  EXPECT_EQ(app.log.text(), "");
  frame();
  EXPECT_EQ(app.log_view.shown_rows(), 1u) << "the live row alone";
  EXPECT_TRUE(app.runner.running);
  test::write_bytes(cleared, "");
  frames_until([&] { return !app.runner.running; }, std::chrono::seconds(30));
  EXPECT_EQ(app.log.text(),
            "Writing at 0x00018000... (25 %)\rWriting at 0x00050000... (100 %)\n"
            "--- " +
                job_label(child) + " exited with code 0 ---\n");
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
  test::eventually([&] { return app.runner.rx.waiting_senders() != 0; }, std::chrono::seconds(60));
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
  test::eventually([&] { return !app.runner.running; }, std::chrono::seconds(60), [&] { frame(); });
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

namespace vexlo {
namespace {

// Each run keeps its own copy of its lines for the program's life: a flood's copy keeps to
// its ceiling as the log does, and the runs after it take the room of the oldest runs' logs,
// which say what they no longer keep, so that a long session stays under the total.
TEST_F(AppTest, RunLogsKeepToTheirCeilingInAFloodAndAcrossManyRuns) {
  constexpr std::size_t kCeiling = 1 << 20;
  app.runs.log_ceiling = kCeiling;
  const std::filesystem::path child = VEXLO_RUNNER_CHILD;
  const auto kept = [&] {
    std::size_t sum = 0;
    for (const auto& entry : app.runs.runs) sum += entry->log.footprint();
    return sum;
  };
  // As a click does: the job starts, and the frame that started it begins its run.
  const auto start = [&](std::vector<std::string> args) {
    app.runner.start(child, std::move(args), std::nullopt);
    begin_run(app.runs, app.runner, false, {}, app.log, wall_ms_now(), steady_ms_now());
  };
  const std::string exit_line = "--- " + path_display(child.filename()) + " exited with code ";

  start({"flood:L0123456789"});
  ASSERT_EQ(app.runs.runs.size(), 1u);
  const LogText& flood = app.runs.runs[0]->log;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (flood.dropped_lines() == 0 && std::chrono::steady_clock::now() < deadline) {
    frame();
    ASSERT_LE(flood.footprint(), kCeiling);
  }
  ASSERT_GT(flood.dropped_lines(), 0u) << "the run's log never reached its ceiling";
  EXPECT_EQ(flood.line(0), "(" + std::to_string(flood.dropped_lines()) + " earlier lines, " +
                               std::to_string(flood.dropped_bytes()) +
                               " bytes, were not kept: the log keeps at most 1 MB)");
  EXPECT_EQ(flood.line(flood.line_count() - 1), "L0123456789");
  EXPECT_GT(flood.footprint(), kCeiling / 2) << "the newest lines stay";
  click("\u25A0  Stop");
  while (app.runner.running && std::chrono::steady_clock::now() < deadline) frame();
  ASSERT_FALSE(app.runner.running) << "no exit line after Stop";
  ASSERT_LE(flood.footprint(), kCeiling);
  EXPECT_EQ(flood.line(flood.line_count() - 1).substr(0, exit_line.size()), exit_line);

  // Eight runs of 2000 lines of 100 bytes: together past the total.
  constexpr int kRuns = 8;
  for (int r = 0; r < kRuns; ++r) {
    SCOPED_TRACE(r);
    start({"lines:2000:100"});
    while (app.runner.running && std::chrono::steady_clock::now() < deadline) {
      frame();
      ASSERT_LE(kept(), kCeiling);
    }
    ASSERT_FALSE(app.runner.running);
  }
  ASSERT_EQ(app.runs.runs.size(), std::size_t{kRuns + 1});
  const std::string gave_way =
      " bytes, were not kept: the logs of the runs keep at most 1 MB together, the oldest giving way first)";
  // The flood's log gave way first, down to its last line and the count of the rest.
  ASSERT_EQ(flood.line_count(), 2u);
  EXPECT_EQ(flood.line(0), "(" + std::to_string(flood.dropped_lines()) + " earlier lines, " +
                               std::to_string(flood.dropped_bytes()) + gave_way);
  EXPECT_EQ(flood.line(1).substr(0, exit_line.size()), exit_line);
  const LogText& second = app.runs.runs[1]->log;
  ASSERT_GT(second.dropped_lines(), 0u) << "the oldest of the later runs gave way next";
  EXPECT_NE(second.line(0).find(gave_way), std::string_view::npos) << second.line(0);
  EXPECT_EQ(second.line(second.line_count() - 1), exit_line + "0 ---");
  // The newest run is whole: its command line, its lines, its exit line.
  const LogText& newest = app.runs.runs.back()->log;
  EXPECT_EQ(newest.dropped_lines(), 0u);
  ASSERT_EQ(newest.line_count(), 2002u);
  EXPECT_EQ(newest.line(1), std::string(99, 'y'));
  EXPECT_EQ(newest.line(2001), exit_line + "0 ---");
}

}  // namespace
}  // namespace vexlo
