// The record of runs through the whole window: real simulated tools, a board swapped between
// runs, the Runs tab's rows and their logs, the record folder, the CSV export, and the backup
// that comes before a flash that replaces the device's files.
#include <regex>

#include "app/dist_fixture.h"
#include "platform/file_ops.h"
#include "platform/process.h"
#include "platform/sha256.h"
#include "support/scratch_dir.h"

namespace vexlo::test {
namespace {

constexpr const char* kRun = "\u25B6  Run update_firmware.exe";
constexpr const char* kOverwrite = "Also rebuild and flash filesystem (--overwrite-config)";
constexpr const char* kBackup = "Back up the device's files first";
constexpr const char* kMacA = "24:0a:c4:00:00:0a";
constexpr const char* kMacB = "24:0a:c4:00:00:0b";

class Runs : public DistFixture {
 protected:
  Runs() {
    install_simulated_device("{\"name\": \"Gr\u00FC\u00DFe\"}\n");
    frame();
  }
  // The flashes the device has seen: its firmware partition is written by nothing else.
  std::vector<std::string> calls_of_flash() const {
    return fs::exists(dir() / "device" / "firmware.bin") ? std::vector<std::string>{"flashed"}
                                                         : std::vector<std::string>{};
  }
  std::string sha(const fs::path& file) { return sha256_hex(sha256_file(file).value()); }
  float y_of(std::string_view label) {
    const auto* item = find(label);
    EXPECT_NE(item, nullptr) << label << " is not drawn";
    return item ? item->min.y : 0;
  }
};

// `text` with its CR LF line ends as LF: files of the record end lines as the system does.
std::string lf_lines(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

std::vector<std::string> csv_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

TEST_F(Runs, TwoBoardsAreTwoRowsNewestFirstEachWithItsOwnLogRecordedAndExported) {
  const fs::path record = dir() / "record \u8A18\u9332";
  fs::create_directories(record);
  ASSERT_TRUE(click("Runs"));
  dialogs->answer(record);
  ASSERT_TRUE(click("Record to folder\u2026"));
  ASSERT_NE(find("Recording to " + record.string()), nullptr);
  ASSERT_TRUE(click("Firmware"));

  board(kMacA);
  ASSERT_TRUE(click(kRun));
  run_until_idle();
  board(kMacB);
  ASSERT_TRUE(click(kRun));
  run_until_idle();

  ASSERT_EQ(app.runs.runs.size(), 2u);
  const std::string firmware_sha = sha(dir() / "bin" / "firmware.bin");
  for (const auto& entry : app.runs.runs) {
    EXPECT_EQ(entry->record.action, RunAction::Flash);
    EXPECT_EQ(entry->record.result, RunResult::Passed);
    EXPECT_TRUE(entry->record.device.verified);
    EXPECT_EQ(entry->record.device.chip, "ESP32-D0WD-V3 (revision v3.1)");
    ASSERT_EQ(entry->record.sent.size(), 1u);
    EXPECT_EQ(entry->record.sent[0].sha256, firmware_sha);
  }
  EXPECT_EQ(app.runs.runs[0]->record.device.mac, kMacA);
  EXPECT_EQ(app.runs.runs[1]->record.device.mac, kMacB);

  ASSERT_TRUE(click("Runs"));
  EXPECT_NE(find("Passed: 2   Failed: 0   Total: 2"), nullptr);
  EXPECT_LT(y_of(kMacB), y_of(kMacA)) << "newest first";
  EXPECT_NE(find("firmware.bin " + short_hash(firmware_sha)), nullptr);
  EXPECT_EQ(texts_in(ui::kGreen), (std::vector<std::string>{"Passed", "Passed"}));

  // A row opens its run's own log, also after the whole log is cleared.
  ASSERT_TRUE(click("Clear log"));
  ASSERT_TRUE(app.log.empty());
  // Both may have started in one second: the row is found by its board.
  ASSERT_NE(find(kMacA), nullptr);
  const auto* cell = find(kMacA);
  h.click(ImVec2((cell->min.x + cell->max.x) / 2, (cell->min.y + cell->max.y) / 2),
          [&](ui::Frame& f) { app.update(f); });
  ASSERT_EQ(app.runs.open_run, 0u);
  EXPECT_NE(find(std::string("Log of Flash, ") + start_text(app.runs.runs[0]->record) + ":"), nullptr);
  const std::string first_log(app.runs.runs[0]->log.text());
  EXPECT_NE(first_log.find(std::string("MAC: ") + kMacA + "\n"), std::string::npos);
  EXPECT_EQ(first_log.find(kMacB), std::string::npos);
  EXPECT_NE(first_log.find("--- update_firmware.exe exited with code 0 ---\n"), std::string::npos);

  ASSERT_TRUE(click("Reset counts"));
  frame();
  EXPECT_NE(find("Passed: 0   Failed: 0   Total: 0"), nullptr);

  // The record folder: one row per run under one header, and each run's log with its times.
  const std::string csv = read_bytes(record / "runs.csv");
  ASSERT_EQ(csv.substr(csv.size() - 2), "\r\n");
  const std::vector<std::string> rows = csv_lines(csv);
  ASSERT_EQ(rows.size(), 3u) << "header and two rows";
  EXPECT_EQ(rows[0], std::string(kUtf8Bom) + csv_header().substr(0, csv_header().size() - 2));
  EXPECT_NE(rows[1].find(kMacA), std::string::npos);
  EXPECT_NE(rows[2].find(kMacB), std::string::npos);
  EXPECT_NE(rows[1].find(firmware_sha), std::string::npos) << "the full hash";
  std::vector<fs::path> logs;
  for (const auto& e : fs::directory_iterator(record))
    if (e.path().extension() == ".log") logs.push_back(e.path());
  ASSERT_EQ(logs.size(), 2u);
  // The first run takes the plain name; a second one in the same second gets "-2".
  const fs::path log_path_a = record / (start_stamp(app.runs.runs[0]->record) + "-flash.log");
  ASSERT_TRUE(fs::exists(log_path_a));
  const std::string log_a = lf_lines(read_bytes(log_path_a));
  EXPECT_NE(log_a.find(std::string("  MAC: ") + kMacA + "\n"), std::string::npos);
  std::istringstream lines(log_a);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count)
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d\d:\d\d:\d\d\.\d{3}  .*)"))) << line;
  EXPECT_EQ(static_cast<std::size_t>(count), app.runs.runs[0]->log.line_count()) << "every line of the run";

  // Export CSV…: the same rows, oldest first, through the save dialog.
  const fs::path exported = dir() / "export.csv";
  dialogs->answer(exported);
  ASSERT_TRUE(click("Export CSV\u2026"));
  EXPECT_EQ(dialogs->shown.back().kind, "save");
  EXPECT_EQ(dialogs->shown.back().filter.extension, "csv");
  EXPECT_EQ(read_bytes(exported), read_bytes(record / "runs.csv"));
  frame();
  EXPECT_NE(find("Runs exported to " + exported.string()), nullptr) << "in the status bar";

  ASSERT_TRUE(click("Stop recording"));
  frame();
  EXPECT_FALSE(app.runs.recording);
  EXPECT_EQ(find("Recording to " + record.string()), nullptr);
}

TEST_F(Runs, SaveLogCarriesTheLinesTimesWhileTheyAreShown) {
  ASSERT_TRUE(click(kRun));
  run_until_idle();
  // Written on a worker: waited for, with a deadline.
  const auto saved = [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (app.saving_log && !app.saving_log->work.done() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(!app.saving_log || app.saving_log->work.done()) << "the log was not written within a minute";
  };
  app.log_view.set_show_times(true);
  dialogs->answer(dir() / "timed.txt");
  app.save_log(0);
  saved();
  app.log_view.set_show_times(false);
  dialogs->answer(dir() / "plain.txt");
  app.save_log(0);
  saved();
  std::istringstream timed(lf_lines(read_bytes(dir() / "timed.txt")));
  std::istringstream plain(lf_lines(read_bytes(dir() / "plain.txt")));
  std::string with, without;
  int lines = 0;
  while (std::getline(timed, with)) {
    ASSERT_TRUE(std::getline(plain, without));
    ASSERT_TRUE(std::regex_match(with, std::regex(R"(\d\d:\d\d:\d\d\.\d{3}  .*)"))) << with;
    EXPECT_EQ(with.substr(14), without);
    ++lines;
  }
  EXPECT_EQ(static_cast<std::size_t>(lines), app.log.line_count());
}

TEST_F(Runs, AFailedRecordWriteIsShownInRedAndTheRunGoesOn) {
  const fs::path record = dir() / "gone";
  fs::create_directories(record);
  ASSERT_TRUE(click("Runs"));
  dialogs->answer(record);
  ASSERT_TRUE(click("Record to folder\u2026"));
  fs::remove_all(record);
  ASSERT_TRUE(click("Firmware"));
  ASSERT_TRUE(click(kRun));
  run_until_idle();
  ASSERT_EQ(app.runs.runs.size(), 1u);
  EXPECT_EQ(app.runs.runs[0]->record.result, RunResult::Passed) << "the flash was not disturbed";
  ASSERT_TRUE(app.runs.recording->error());
  const auto red = texts_in(ui::kRed);
  ASSERT_EQ(red.size(), 1u);
  EXPECT_EQ(red[0].rfind("Recording failed: Could not write", 0), 0u) << red[0];
  ASSERT_TRUE(click("Runs"));
  frame();
  EXPECT_EQ(texts_in(ui::kRed), (std::vector<std::string>{red[0], *app.runs.recording->error()}))
      << "on the Runs tab and in the status bar";
}

TEST_F(Runs, AStoppedBackupIsAStoppedRowAndFlashesNothing) {
  write_bytes(dir() / "device" / "fault", "slow\n");
  ASSERT_TRUE(click(kOverwrite));
  ASSERT_TRUE(click(kRun));
  ASSERT_TRUE(app.runner.running);
  // Stopped once it has begun to talk to the device.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (app.log.text().find("Serial port") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    frame();
  }
  app.request_stop();  // reading the device asks nothing
  EXPECT_FALSE(app.confirming_stop);
  run_until_idle();
  frame();
  ASSERT_EQ(app.runs.runs.size(), 1u) << app.log.text();
  EXPECT_EQ(app.runs.runs[0]->record.result, RunResult::Stopped);
  EXPECT_EQ(app.runs.counts.failed, 1);
  const auto& port = app.runs.runs[0]->record.device.port;
  ASSERT_TRUE(port) << "the port was named before the stop";
  EXPECT_NE(app.log.text().find("Serial port " + *port + "\n"), std::string::npos) << *port;
  EXPECT_FALSE(app.runner.running);
  EXPECT_NE(app.log.text().find("The backup was stopped: nothing was flashed"), std::string::npos);
  EXPECT_TRUE(calls_of_flash().empty());
}

TEST_F(Runs, TheBackupComesFirstAndAFailedOneFlashesNothing) {
  ASSERT_TRUE(click(kOverwrite));
  EXPECT_TRUE(find(kBackup)->checked) << "ticked by default";

  // A blank device has no file system to read: the backup fails, and nothing is flashed.
  ASSERT_TRUE(click(kRun));
  // Up to the frame that takes the backup's exit line; from there on no input comes, and the
  // word on the backup must still reach the log through the frames the window asks for.
  frames_until([&] { return !app.runs.runs.empty() && app.runs.runs[0]->record.result != RunResult::Running; },
               std::chrono::seconds(60));
  h.idle_frames([&](ui::Frame& f) { app.update(f); });
  EXPECT_NE(app.log.text().find("The backup failed: nothing was flashed"), std::string::npos)
      << "shown only at the next input";
  run_until_idle();
  frame();
  ASSERT_EQ(app.runs.runs.size(), 1u);
  EXPECT_EQ(app.runs.runs[0]->record.action, RunAction::ExtractFileSystem);
  EXPECT_EQ(app.runs.runs[0]->record.result, RunResult::Failed);
  EXPECT_FALSE(app.runner.running);
  EXPECT_FALSE(fs::exists(dir() / "device" / "firmware.bin")) << "nothing flashed";
  EXPECT_NE(app.log.text().find("The backup failed: nothing was flashed"), std::string::npos);

  // Without the backup the flash makes a file system; then a backup of it comes first.
  ASSERT_TRUE(click(kBackup));
  ASSERT_TRUE(click(kRun));
  run_until_idle();
  ASSERT_TRUE(fs::exists(dir() / "device" / "spiffs.bin"));
  ASSERT_TRUE(click(kBackup));
  ASSERT_TRUE(click(kRun));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((app.runner.running || app.runs.runs.size() < 4) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    frame();
  }
  ASSERT_EQ(app.runs.runs.size(), 4u) << app.log.text();
  EXPECT_EQ(app.runs.runs[2]->record.action, RunAction::ExtractFileSystem);
  EXPECT_EQ(app.runs.runs[2]->record.result, RunResult::Passed);
  EXPECT_NE(app.runs.runs[2]->record.command_line.find("--method filesystem --output-dir"), std::string::npos);
  EXPECT_EQ(app.runs.runs[3]->record.action, RunAction::FlashAndRebuild);
  EXPECT_EQ(app.runs.runs[3]->record.result, RunResult::Passed);
  int backups = 0;
  for (const auto& e : fs::directory_iterator(dir() / "extracted_configs"))
    if (e.path().filename().string().rfind("backup_", 0) == 0) {
      ++backups;
      EXPECT_TRUE(fs::exists(e.path() / "factory_config.json")) << e.path();
    }
  EXPECT_EQ(backups, 1);
}

}  // namespace
}  // namespace vexlo::test

namespace vexlo::test {
namespace {

// A program killed part-way through a flash (kill -9: nothing of it runs after) leaves in the
// record folder every line it had taken in: each drain is written through to the system.
TEST_F(Runs, ARecordFolderAfterAKillHoldsEveryLineTakenBeforeIt) {
  write_bytes(dir() / "device" / "fault", "slow\n");
  const fs::path record = dir() / "record";
  fs::create_directories(record);
  auto spawned = spawn_process(VEXLO_RECORD_FOLLOWER, {dir().string(), record.string()}, std::nullopt);
  ASSERT_TRUE(spawned.ok()) << spawned.error().text();
  ChildProcess& child = spawned.value();
  std::string said;
  char buffer[4096];
  // Until the flash is under way: its progress line has begun (the live row) and the lines
  // before it are taken.
  while (said.find("took Compressed ") == std::string::npos) {
    const ReadResult got = child.stdout_pipe.read(buffer, sizeof buffer);
    ASSERT_GT(got.bytes, 0u) << "the follower ended before the flash began:\n" << said;
    said.append(buffer, got.bytes);
  }
  child.kill();
  // What it said after the kill was sent was said before it landed: all of it counts.
  for (;;) {
    const ReadResult got = child.stdout_pipe.read(buffer, sizeof buffer);
    if (got.bytes == 0) break;
    said.append(buffer, got.bytes);
  }
  child.wait();
  said.resize(said.rfind('\n') + 1);  // a line cut off by the kill was never said whole
  said = lf_lines(said);

  std::vector<fs::path> logs;
  for (const auto& e : fs::directory_iterator(record)) logs.push_back(e.path());
  ASSERT_EQ(logs.size(), 1u) << "the log, and no runs.csv: the run never ended";
  EXPECT_EQ(logs[0].extension(), ".log");
  std::istringstream file(lf_lines(read_bytes(logs[0])));
  std::istringstream took(said);
  std::string want, got;
  int lines = 0;
  while (std::getline(took, want)) {
    ASSERT_EQ(want.rfind("took ", 0), 0u) << want;
    ASSERT_TRUE(std::getline(file, got)) << "line " << lines << " missing: " << want;
    ASSERT_GE(got.size(), 14u) << got;
    EXPECT_EQ(got.substr(14), want.substr(5)) << "line " << lines;
    ++lines;
  }
  EXPECT_GE(lines, 5) << "the echo, the port, the chip, the MAC and more";
  EXPECT_FALSE(std::getline(file, got)) << "nothing the follower did not take: " << got;
}

}  // namespace
}  // namespace vexlo::test

namespace vexlo::test {
namespace {

// A run followed while the log gives its oldest lines way to its ceiling, and across a
// Clear log: the run's own log gets each line once, in order.
TEST(RunFollow, ALogPastItsCeilingOrClearedGivesTheRunEachLineOnce) {
  LogText log;
  log.set_ceiling(64 << 10);
  JobRunner runner;
  runner.started_program = "update_firmware.exe";
  RunsState runs;
  log.append_line("before the run");
  begin_run(runs, runner, false, fs::temp_directory_path(), log, 0, 0);
  std::vector<std::string> sent;
  for (int i = 0; i < 20000; ++i) {
    sent.emplace_back("line ");  // piece by piece: GCC 12 at -O3 warns wrongly about "line " + std::string
    sent.back() += std::to_string(i);
    log.append_line(sent.back());
    if (i % 7 == 0) {
      ASSERT_EQ(take_run_lines(runs, log, false, 0), nullptr);
    }
    if (i == 12345) {  // as the window clears: after the frame's drain was taken in
      ASSERT_EQ(take_run_lines(runs, log, false, 0), nullptr);
      log.clear();
    }
  }
  ASSERT_GT(log.dropped_lines(), 0u) << "the ceiling was passed";
  log.append_line("--- update_firmware.exe exited with code 0 ---", LineKind::ExitOk);
  const RunEntry* ended = take_run_lines(runs, log, false, 5);
  ASSERT_NE(ended, nullptr);
  EXPECT_EQ(ended->record.result, RunResult::Passed);
  const LogText& own = ended->log;
  ASSERT_EQ(own.line_count(), sent.size() + 1);
  for (std::size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(own.line(i), sent[i]) << i;
}

// Recording stopped during a run and started again in another folder: the run in progress
// leaves no row there (its log was opened in the first folder), the next run is recorded
// whole.
TEST(RunFollow, ARecordingStartedDuringARunRecordsFromTheNextRun) {
  ScratchDir first, second;
  LogText log;
  JobRunner runner;
  runner.started_program = "update_firmware.exe";
  RunsState runs;
  const auto run = [&](const char* line, bool switch_folder) {
    begin_run(runs, runner, false, first.path(), log, 0, 0);
    log.append_line(line);
    if (switch_folder) {
      stop_recording(runs);
      start_recording(runs, second.path());
    }
    log.append_line("--- update_firmware.exe exited with code 0 ---", LineKind::ExitOk);
    ASSERT_NE(take_run_lines(runs, log, false, 5), nullptr);
    ASSERT_FALSE(runs.recording->error()) << *runs.recording->error();
  };
  start_recording(runs, first.path());
  run("begun while recording in the first folder", true);
  EXPECT_FALSE(fs::exists(second.path() / "runs.csv")) << "a row for a run whose log is elsewhere";
  run("the next run", false);
  const std::vector<std::string> rows = csv_lines(read_bytes(second.path() / "runs.csv"));
  ASSERT_EQ(rows.size(), 2u) << "the header and one row";
  int logs = 0;
  for (const auto& e : fs::directory_iterator(second.path())) {
    if (e.path().extension() != ".log") continue;
    ++logs;
    EXPECT_NE(read_bytes(e.path()).find("the next run"), std::string::npos);
  }
  EXPECT_EQ(logs, 1);
}

// One drain of far more text than the record hands over at a time, lines of several times
// among it and one line longer than all of it: the file holds each line once, whole, in
// order, with its own time.
TEST(RunFollow, ABurstTakenInOneDrainIsRecordedWholeWithEachLinesTime) {
  ScratchDir folder;
  LogText log;
  JobRunner runner;
  runner.started_program = "update_firmware.exe";
  RunsState runs;
  start_recording(runs, folder.path());
  begin_run(runs, runner, false, folder.path(), log, 0, 0);
  const std::int64_t base = 1'767'225'599'000;  // a second's end falls inside the burst
  std::string expected;
  for (int i = 0; i < 30000; ++i) {
    const std::int64_t at = base + 950 + i / 1000 * 17;
    std::string line = "line " + std::to_string(i) + " " + std::string(static_cast<std::size_t>(i % 97), 'x');
    if (i == 20000) line = std::string(700 << 10, 'L');
    log.set_arrival_time(at);
    log.append_line(line);
    expected += clock_text(at) + "  " + line + "\n";
  }
  log.append_line("--- update_firmware.exe exited with code 0 ---", LineKind::ExitOk);
  expected += clock_text(base + 950 + 29 * 17) + "  --- update_firmware.exe exited with code 0 ---\n";
  const RunEntry* ended = take_run_lines(runs, log, false, 5);
  ASSERT_NE(ended, nullptr);
  ASSERT_FALSE(runs.recording->error()) << *runs.recording->error();
  std::vector<fs::path> logs;
  for (const auto& e : fs::directory_iterator(folder.path()))
    if (e.path().extension() == ".log") logs.push_back(e.path());
  ASSERT_EQ(logs.size(), 1u);
  const std::string got = lf_lines(read_bytes(logs[0]));
  ASSERT_GT(got.size(), 2u << 20) << "more than the record hands over at a time";
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "first difference at byte "
                               << std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin();
}

}  // namespace
}  // namespace vexlo::test

namespace vexlo::test {
namespace {

// One run's log opened after another's is counted as its own: the Runs tab's view does not
// take the rows it counted for a log of long wrapped lines, scrolled up, for those of a log
// of short ones (both of the same generation) and read past the rows of a line.
TEST(RunLogs, OneRunsLogOpenedAfterAnothersIsCountedAfresh) {
  testing::UiHarness h;
  ToolApp app;
  for (int r = 0; r < 2; ++r) {
    auto entry = std::make_unique<RunEntry>();
    entry->record.result = RunResult::Passed;
    for (int i = 0; i < 30000; ++i)
      entry->log.append_line(r == 0 ? std::string(400, 'a' + static_cast<char>(i % 26)) : "short " + std::to_string(i));
    app.runs.runs.push_back(std::move(entry));
  }
  app.tab = Tab::Runs;
  app.runs.open_run = 0;
  const auto draw = [&](ui::Frame& f) { app.update(f); };
  for (int i = 0; i < 3; ++i) h.frame(draw);
  // Up from the bottom, into the middle of the long lines' rows.
  h.move_mouse(ImVec2((app.runs.open_view.text_min().x + app.runs.open_view.text_max().x) / 2,
                      (app.runs.open_view.text_min().y + app.runs.open_view.text_max().y) / 2));
  for (int i = 0; i < 40; ++i) {
    h.wheel(5);
    h.frame(draw);
  }
  ASSERT_FALSE(app.runs.open_view.stuck_to_bottom());
  app.runs.open_run = 1;  // as a click on its row sets it
  for (int i = 0; i < 3; ++i) h.frame(draw);
  EXPECT_TRUE(app.runs.open_view.stuck_to_bottom()) << "a new log is shown from its end";
  EXPECT_EQ(app.runs.open_view.total_rows(), 30000u);
}

}  // namespace
}  // namespace vexlo::test
