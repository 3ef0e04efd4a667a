// "Record to folder…": every run's row appended to runs.csv there, and its log written to a
// file of its own as the lines come, so that a crash loses at most what was not yet taken in.
#pragma once

#include <cstddef>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>

#include "log/log_text.h"
#include "platform/append_file.h"
#include "runs/run_record.h"

namespace vexlo {

class RecordFolder {
 public:
  explicit RecordFolder(std::filesystem::path dir) : dir_(std::move(dir)) {}
  RecordFolder(const RecordFolder&) = delete;
  RecordFolder& operator=(const RecordFolder&) = delete;
  ~RecordFolder();

  const std::filesystem::path& dir() const { return dir_; }

  // Opens the run's log, "<start stamp>-<action>.log" (with "-2", "-3"… before ".log" when
  // the name is taken, by another program recording here too).
  void begin_run(const RunRecord& record);
  // Appends log text (whole lines, each ending in a line feed) to the open run's log in one write.
  void append_log(std::string_view lines);
  // Writes the log's lines from `first` on (before `count`) to the open run's log, up to and
  // with the first exit line among them: each after its arrival time and two spaces
  // ("12:03:44.512  "), ended as the system ends lines. A burst's lines are written on a
  // thread of their own while the caller goes on: until finish_lines(), `log` must not change
  // and nothing else of this folder is used. A few are written before this returns.
  void start_lines(const LogText& log, std::size_t first, std::size_t count);
  // Returns once every line start_lines was given is with the system, or its write failed.
  void finish_lines();
  // Appends the run's row to runs.csv (made with the byte-order mark and the header when it
  // is not there), takes it and the log to the disk and closes the log.
  void end_run(const RunRecord& record);

  // The last write that failed (of those finished), as a sentence; kept until the recording
  // stops. A failure never stops the run, and later writes are still tried.
  const std::optional<std::string>& error() const { return error_; }
  // The open run's log file, while one is open.
  const std::optional<std::filesystem::path>& log_path() const { return log_path_; }

 private:
  void failed(const std::string& what, const OsError& error);
  void write_lines(const LogText& log, std::size_t first, std::size_t count);

  std::filesystem::path dir_;
  std::optional<files::AppendFile> log_;
  std::optional<std::filesystem::path> log_path_;
  std::optional<std::string> error_;
  std::string text_;         // the lines on their way to the log file, kept for its capacity
  std::future<void> lines_;  // start_lines's, while they are written beside the caller
};

}  // namespace vexlo
