// One row of the record of runs: which job ran when, on which board, with what, and how it
// ended; and the CSV that carries such rows to a spreadsheet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_time.h"
#include "runner/device_identity.h"

namespace vexlo {

enum class RunAction { Flash, FlashAndRebuild, UploadFileSystem, ExtractFileSystem, ReadConfigs, UploadConfigs, Other };

// "Flash", "Flash and rebuild file system", …
const char* action_name(RunAction action);
// The action of a started `tool` (its file name) with `args`; an upload is the Config
// Editor's when `from_config_editor`.
RunAction action_of(std::string_view tool, const std::vector<std::string>& args, bool from_config_editor);

enum class RunResult { Running, Passed, Failed, Stopped };

// A file a run sent to the device, and its SHA-256 (64 hex digits), or why it has none.
struct SentFile {
  std::string name;
  std::string sha256;
  std::string error;
};

struct RunRecord {
  std::int64_t start_unix_ms = 0;
  std::optional<LocalTime> start_local;  // the wall clock at the start, with its UTC offset
  RunAction action = RunAction::Other;
  std::string tool;          // "update_firmware.exe"
  std::string command_line;  // exactly as started: the program and each argument, quoted where needed
  std::int64_t duration_ms = 0;
  RunResult result = RunResult::Running;
  std::int32_t exit_code = 0;
  DeviceIdentity device;
  std::vector<SentFile> sent;
};

// Stamps a run with its start: `unix_ms` and the local clock then.
void set_start(RunRecord& record, std::int64_t unix_ms);

// "2027-01-03 12:03:44 +01:00"; "?" when the clock could not be read.
std::string start_text(const RunRecord& record);
// "20270103-120344", for file names; "unknown-time" when the clock could not be read.
std::string start_stamp(const RunRecord& record);
// "12:03:44.512" of `unix_ms` in local time.
std::string clock_text(std::int64_t unix_ms);
// "0.4 s", "12.3 s", "2 min 05 s".
std::string duration_text(std::int64_t ms);
// "Passed", "Failed (code 2)", "Stopped", "Running".
std::string result_text(const RunRecord& record);
// The action as a file-name part: "flash-and-rebuild-file-system".
std::string action_slug(RunAction action);

// What was sent, for the table: "firmware.bin 3f2a…9c01", one per file, "; " between.
std::string sent_summary(const RunRecord& record, bool full_hashes);

// One field quoted as RFC 4180 says when it holds a comma, a quote, CR or LF (quotes doubled).
std::string csv_field(std::string_view text);
// The header row and one run's row, each ending in CR LF.
std::string csv_header();
std::string csv_row(const RunRecord& record);
// A whole document: the UTF-8 byte-order mark (so a spreadsheet on Windows reads ü and CJK
// as written), the header and `records` in the order given.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
std::string csv_document(const std::vector<const RunRecord*>& records);

}  // namespace vexlo
