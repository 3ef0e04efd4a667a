#include "runs/run_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "platform/file_ops.h"
#include "platform/process.h"
#include "runs/record_folder.h"
#include "support/scratch_dir.h"

namespace vexlo {
namespace {

namespace fs = std::filesystem;

TEST(RunCsv, FieldsAreQuotedAsRfc4180Says) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r\nlf", "\"cr\r\nlf\""},
      {"C:\\Users\\J\u00FCrgen\\\u56FA\u4EF6", "C:\\Users\\J\u00FCrgen\\\u56FA\u4EF6"},  // bytes as they are
      {"J\u00FCrgen, \u56FA\u4EF6", "\"J\u00FCrgen, \u56FA\u4EF6\""},
      {" spaces kept ", " spaces kept "},
  };
  for (const Case& c : cases) EXPECT_EQ(csv_field(c.in), c.out) << c.in;
}

TEST(RunCsv, ADocumentIsBomHeaderAndOneCrLfRowPerRun) {
  RunRecord a;
  set_start(a, 1'780'000'000'123LL);
  a.action = RunAction::FlashAndRebuild;
  a.result = RunResult::Failed;
  a.exit_code = 2;
  a.duration_ms = 12'345;
  a.device = DeviceIdentity{"COM3", "ESP32-S3 (QFN56) (revision v0.1)", "24:0a:c4:5e:11:a3", true};
  a.sent = {{"firmware.bin", std::string(64, 'a'), {}}, {"factory_config.json", {}, "No such file (os error 2)"}};
  a.command_line = "C:\\vexlo\\update_firmware.exe --silent --overwrite-config";
  RunRecord b;
  set_start(b, 1'780'000'100'000LL);
  b.action = RunAction::UploadConfigs;
  b.result = RunResult::Stopped;
  b.exit_code = -1;
  b.command_line = "\"C:\\Pr\u00FCfung, neu\\upload_filesystem.exe\" --silent";

  const std::string doc = csv_document({&a, &b});
  ASSERT_EQ(doc.substr(0, 3), "\xEF\xBB\xBF");
  const std::string expected_a = start_text(a) + ",Flash and rebuild file system,12.345,Failed (code 2),2,COM3," +
                                 "ESP32-S3 (QFN56) (revision v0.1),24:0a:c4:5e:11:a3,yes,firmware.bin " +
                                 std::string(64, 'a') + "; factory_config.json (No such file (os error 2))," +
                                 a.command_line + "\r\n";
  const std::string expected_b = start_text(b) + ",Upload configs,0.000,Stopped,-1,,,,no,," +
                                 "\"\"\"C:\\Pr\u00FCfung, neu\\upload_filesystem.exe\"\" --silent\"\r\n";
  EXPECT_EQ(doc, std::string("\xEF\xBB\xBF") + csv_header() + expected_a + expected_b);
  EXPECT_EQ(csv_header(),
            "Start,Action,Duration (s),Result,Exit code,Port,Chip,MAC,Verified,Sent (SHA-256),Command line\r\n");
  EXPECT_EQ(doc.find('\n'), doc.find("\r\n") + 1) << "no bare line feed";
}

// What a tool printed, or a file's name, lands in a cell a spreadsheet shows as text: a
// cell that would start a formula gets an apostrophe, and only those cells.
TEST(RunCsv, OutsideTextNeverBecomesAFormula) {
  RunRecord r;
  set_start(r, 1'780'000'000'000LL);
  r.result = RunResult::Stopped;
  r.exit_code = -1;  // ours, a number
  r.device = DeviceIdentity{"=1+2", "=HYPERLINK(\"http://x\",\"y\")", "+24:0a", false};
  r.sent = {{"@sum.bin", std::string(64, 'b'), {}}};
  r.command_line = "-x update_firmware.exe";
  const std::string row = csv_row(r);
  EXPECT_NE(row.find(",-1,'=1+2,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",'+24:0a,no,'@sum.bin "), std::string::npos)
      << row;
  EXPECT_NE(row.find(",'-x update_firmware.exe\r\n"), std::string::npos) << row;
}

TEST(RunCsv, TimesAndNames) {
  RunRecord r;
  r.start_local = LocalTime{2027, 1, 3, 9, 5, 7, 90};
  EXPECT_EQ(start_text(r), "2027-01-03 09:05:07 +01:30");
  EXPECT_EQ(start_stamp(r), "20270103-090507");
  r.start_local->utc_offset_minutes = -300;
  EXPECT_EQ(start_text(r), "2027-01-03 09:05:07 -05:00");
  EXPECT_EQ(action_slug(RunAction::FlashAndRebuild), "flash-and-rebuild-file-system");
  EXPECT_EQ(duration_text(400), "0.4 s");
  EXPECT_EQ(duration_text(59'999), "59.9 s");
  EXPECT_EQ(duration_text(125'000), "2 min 05 s");
  EXPECT_EQ(action_of("update_firmware.exe", {"--silent"}, false), RunAction::Flash);
  EXPECT_EQ(action_of("upload_filesystem.exe", {"--silent"}, true), RunAction::UploadConfigs);
  EXPECT_EQ(action_of("upload_filesystem.exe", {"--silent"}, false), RunAction::UploadFileSystem);
  EXPECT_EQ(action_of("extract_config.exe", {"--method", "menu", "--output-dir", "x"}, true), RunAction::ReadConfigs);
  EXPECT_EQ(action_of("extract_config.exe", {"--method", "filesystem"}, false), RunAction::ExtractFileSystem);
  EXPECT_EQ(clock_text(-1).size(), 12u) << "a time before 1970 still has its milliseconds: " << clock_text(-1);
  EXPECT_EQ(clock_text(-1).substr(9), "999");
}

// Two programs recording into one folder at once: one header, and every row whole.
TEST(RecordFolder, TwoProgramsAppendWholeRowsUnderOneHeader) {
  test::ScratchDir dir;
  constexpr int kRows = 150;
  std::vector<ChildProcess> children;
  for (const char* name : {"alpha", "bravo"}) {
    auto spawned = spawn_process(VEXLO_RUN_RECORDER, {dir.path().string(), name, std::to_string(kRows)}, std::nullopt);
    ASSERT_TRUE(spawned.ok()) << spawned.error().text();
    children.push_back(std::move(spawned.value()));
  }
  for (ChildProcess& child : children) EXPECT_EQ(child.wait(), 0);

  const std::string csv = test::read_bytes(dir.path() / "runs.csv");
  ASSERT_EQ(csv.rfind(std::string(kUtf8Bom) + csv_header(), 0), 0u);
  EXPECT_EQ(csv.find(csv_header(), 4), std::string::npos) << "one header";
  int rows[2] = {0, 0};
  std::size_t at = 3 + csv_header().size();
  while (at < csv.size()) {
    const std::size_t end = csv.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "a row cut short at the end";
    const std::string row = csv.substr(at, end - at);
    const bool alpha = row.find(",alpha,") != std::string::npos;
    const bool bravo = row.find(",bravo,") != std::string::npos;
    ASSERT_NE(alpha, bravo) << "a row of both or neither: " << row.substr(0, 200);
    const char mark = alpha ? 'a' : 'b';
    // The command line closes the row: the program's name, its number and 9000 of its letter.
    const std::size_t tail = row.rfind(' ');
    EXPECT_EQ(row.substr(tail + 1), std::string(9000, mark)) << "a row with another's bytes in it";
    ++rows[alpha ? 0 : 1];
    at = end + 2;
  }
  EXPECT_EQ(rows[0], kRows);
  EXPECT_EQ(rows[1], kRows);
  int logs = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) logs += e.path().extension() == ".log";
  EXPECT_EQ(logs, 2 * kRows) << "every run a log of its own, names taken by the other program skipped";
}

// A drain's lines into the run's log: from where the run's lines begin to its exit line,
// each after its time, both for a few (written before start_lines returns) and for a burst
// (written on a thread of its own while the caller reads the same log).
TEST(RecordFolder, ADrainsLinesAreWrittenWithTheirTimesUpToTheExitLine) {
  for (const int lines : {3, 20000}) {
    test::ScratchDir dir;
    LogText log;
    log.set_arrival_time(1'780'000'000'000LL);
    log.append_line("before the run");
    const std::size_t first = log.line_count();
    std::string expected;
    for (int i = 0; i < lines; ++i) {
      const std::int64_t at = 1'780'000'000'990LL + i / 7000 * 15;  // across a second's end
      log.set_arrival_time(at);
      const std::string text = "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 31), '.');
      if (i % 5 == 4) {
        log.append_line("! ", text, LineKind::Stderr);
        expected += clock_text(at) + "  ! " + text + "\n";
      } else {
        log.append_line(text);
        expected += clock_text(at) + "  " + text + "\n";
      }
    }
    log.append_line("--- update_firmware.exe exited with code 3 ---", LineKind::ExitFailed);
    expected += clock_text(log.arrival_ms(log.line_count() - 1)) + "  --- update_firmware.exe exited with code 3 ---\n";
    log.append_line("after the run");

    RecordFolder folder(dir.path());
    RunRecord record;
    set_start(record, 1'780'000'000'000LL);
    record.action = RunAction::Flash;
    folder.begin_run(record);
    const std::filesystem::path path = *folder.log_path();
    folder.start_lines(log, first, log.line_count());
    EXPECT_EQ(log.line(log.line_count() - 1), "after the run");  // the caller reads the log meanwhile
    folder.finish_lines();
    ASSERT_FALSE(folder.error()) << *folder.error();
    const std::string got = test::read_bytes(path);
    EXPECT_EQ(got.size(), files::with_native_line_ends(expected).size()) << lines << " lines";
    EXPECT_TRUE(got == files::with_native_line_ends(expected)) << lines << " lines";
    folder.end_run(record);
    EXPECT_EQ(test::read_bytes(path), got) << "the run's end adds nothing to its log";
  }
}

}  // namespace
}  // namespace vexlo
