#include "runs/run_record.h"

#include <cstdio>

#include "firmware/firmware_image.h"

namespace vexlo {
namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

const char* action_name(RunAction action) {
  switch (action) {
    case RunAction::Flash: return "Flash";
    case RunAction::FlashAndRebuild: return "Flash and rebuild file system";
    case RunAction::UploadFileSystem: return "Upload file system";
    case RunAction::ExtractFileSystem: return "Extract file system";
    case RunAction::ReadConfigs: return "Read configs";
    case RunAction::UploadConfigs: return "Upload configs";
    case RunAction::Other: break;
  }
  return "Other";
}

RunAction action_of(std::string_view tool, const std::vector<std::string>& args, bool from_config_editor) {
  const auto has = [&](std::string_view arg) {
    for (const std::string& a : args)
      if (a == arg) return true;
    return false;
  };
  if (tool == "update_firmware.exe") return has("--overwrite-config") ? RunAction::FlashAndRebuild : RunAction::Flash;
  if (tool == "upload_filesystem.exe")
    return from_config_editor ? RunAction::UploadConfigs : RunAction::UploadFileSystem;
  if (tool == "extract_config.exe") return has("menu") ? RunAction::ReadConfigs : RunAction::ExtractFileSystem;
  return RunAction::Other;
}

void set_start(RunRecord& record, std::int64_t unix_ms) {
  record.start_unix_ms = unix_ms;
  record.start_local = local_time(floor_div(unix_ms, 1000));
}

std::string start_text(const RunRecord& record) {
  if (!record.start_local) return "?";
  const LocalTime& t = *record.start_local;
  const int offset = t.utc_offset_minutes < 0 ? -t.utc_offset_minutes : t.utc_offset_minutes;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d %c%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second, t.utc_offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return text;
}

std::string start_stamp(const RunRecord& record) {
  if (!record.start_local) return "unknown-time";
  const LocalTime& t = *record.start_local;
  char text[48];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

std::string clock_text(std::int64_t unix_ms) {
  const auto t = local_time(floor_div(unix_ms, 1000));
  if (!t) return "??:??:??.???";
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", t->hour, t->minute, t->second,
                static_cast<int>(unix_ms - floor_div(unix_ms, 1000) * 1000));
  return text;
}

std::string duration_text(std::int64_t ms) {
  if (ms < 0) ms = 0;
  char text[48];
  if (ms < 60'000) {
    std::snprintf(text, sizeof text, "%lld.%lld s", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000 / 100));
  } else {
    const long long s = ms / 1000;
    std::snprintf(text, sizeof text, "%lld min %02lld s", s / 60, s % 60);
  }
  return text;
}

std::string result_text(const RunRecord& record) {
  switch (record.result) {
    case RunResult::Running: return "Running";
    case RunResult::Passed: return "Passed";
    case RunResult::Stopped: return "Stopped";
    case RunResult::Failed: break;
  }
  return "Failed (code " + std::to_string(record.exit_code) + ")";
}

std::string action_slug(RunAction action) {
  std::string slug;
  for (const char* c = action_name(action); *c; ++c)
    slug += *c == ' ' ? '-' : (*c >= 'A' && *c <= 'Z') ? char(*c - 'A' + 'a') : *c;
  return slug;
}

std::string sent_summary(const RunRecord& record, bool full_hashes) {
  std::string text;
  for (const SentFile& file : record.sent) {
    if (!text.empty()) text += "; ";
    text += file.name + " ";
    if (!file.error.empty()) text += "(" + file.error + ")";
    else text += full_hashes ? file.sha256 : short_hash(file.sha256);
  }
  return text;
}

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

namespace {
// A text that came from outside (a tool's output, a file's name), as a cell a spreadsheet
// shows and never evaluates: one that would start a formula gets an apostrophe before it.
std::string text_cell(std::string_view text) {
  std::string cell;
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) cell = "'";
  return cell.append(text);
}

std::string join_row(const std::vector<std::string>& fields) {
  std::string row;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) row += ',';
    row += csv_field(fields[i]);
  }
  return row + "\r\n";
}
}  // namespace

std::string csv_header() {
  return join_row({"Start", "Action", "Duration (s)", "Result", "Exit code", "Port", "Chip", "MAC", "Verified",
                   "Sent (SHA-256)", "Command line"});
}

std::string csv_row(const RunRecord& record) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(record.duration_ms) / 1000.0);
  return join_row({start_text(record), action_name(record.action), seconds, result_text(record),
                   record.result == RunResult::Running ? std::string() : std::to_string(record.exit_code),
                   text_cell(record.device.port.value_or("")), text_cell(record.device.chip.value_or("")),
                   text_cell(record.device.mac.value_or("")), record.device.verified ? "yes" : "no",
                   text_cell(sent_summary(record, true)), text_cell(record.command_line)});
}

std::string csv_document(const std::vector<const RunRecord*>& records) {
  std::string text(kUtf8Bom);
  text += csv_header();
  for (const RunRecord* record : records) text += csv_row(*record);
  return text;
}

}  // namespace vexlo
