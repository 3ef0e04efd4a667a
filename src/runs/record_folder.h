// "Record to folder…": every run's row appended to runs.csv there, and its log written to a
// file of its own as the lines come, so that a crash loses at most what was not yet taken in.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/append_file.h"
#include "runs/run_record.h"

namespace vexlo {

class RecordFolder {
 public:
  explicit RecordFolder(std::filesystem::path dir) : dir_(std::move(dir)) {}

  const std::filesystem::path& dir() const { return dir_; }

  // Opens the run's log, "<start stamp>-<action>.log" (with "-2", "-3"… before ".log" when
  // the name is taken, by another program recording here too).
  void begin_run(const RunRecord& record);
  // Appends log text (whole lines, each ending in a line feed) to the open run's log in one write.
  void append_log(std::string_view lines);
  // Appends the run's row to runs.csv (made with the byte-order mark and the header when it
  // is not there), takes it and the log to the disk and closes the log.
  void end_run(const RunRecord& record);

  // The last write that failed, as a sentence; kept until the recording stops. A failure never
  // stops the run, and later writes are still tried.
  const std::optional<std::string>& error() const { return error_; }
  // The open run's log file, while one is open.
  const std::optional<std::filesystem::path>& log_path() const { return log_path_; }

 private:
  void failed(const std::string& what, const OsError& error);

  std::filesystem::path dir_;
  std::optional<files::AppendFile> log_;
  std::optional<std::filesystem::path> log_path_;
  std::optional<std::string> error_;
};

}  // namespace vexlo
