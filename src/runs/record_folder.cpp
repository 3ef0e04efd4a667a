#include "runs/record_folder.h"

#include <variant>

#include "platform/file_ops.h"
#include "platform/path_text.h"

namespace vexlo {

void RecordFolder::failed(const std::string& what, const OsError& error) {
  error_ = "Could not write " + what + ": " + error.text();
}

void RecordFolder::begin_run(const RunRecord& record) {
  log_.reset();
  log_path_.reset();
  const std::string base = start_stamp(record) + "-" + action_slug(record.action);
  for (int n = 1; n < 100; ++n) {
    std::string name = base;
    if (n > 1) {
      name += '-';
      name += std::to_string(n);
    }
    name += ".log";
    const std::filesystem::path path = dir_ / path_from_utf8(name);
    Result<files::AppendFile> opened = files::AppendFile::open(path, /*fresh=*/true, files::AppendFile::Room::Ahead);
    if (opened.ok()) {
      log_.emplace(std::move(opened).value());
      log_path_ = path;
      return;
    }
    const OsError& error = opened.error();
    // Taken: by an earlier run of the same second, or by another program recording here.
    if (!files::path_exists(path)) {
      failed(path_display(path), error);
      return;
    }
  }
  error_ = "Could not write a log in " + path_display(dir_) + ": every name for this run is taken";
}

void RecordFolder::append_log(std::string_view lines) {
  if (!log_ || lines.empty()) return;
  if (auto error = log_->append(lines)) failed(path_display(*log_path_), *error);
}

void RecordFolder::end_run(const RunRecord& record) {
  // The log was handed to the system drain by drain, which is all a kill of this program
  // cannot take away; it is not forced to the disk here, which for a burst of output would
  // hold the frame for as long as the disk takes to write it.
  log_.reset();
  const std::filesystem::path csv = dir_ / "runs.csv";
  // The header is in the file from the moment it has a name, so a row appended by another
  // program never comes before it.
  const Result<bool> created = files::create_file_once(csv, std::string(kUtf8Bom) + csv_header());
  if (!created.ok()) {
    failed(path_display(csv), created.error());
    return;
  }
  Result<files::AppendFile> opened = files::AppendFile::open(csv);
  if (!opened.ok()) {
    failed(path_display(csv), opened.error());
    return;
  }
  files::AppendFile& file = opened.value();
  if (auto error = file.append(csv_row(record))) failed(path_display(csv), *error);
  else if (auto error = file.sync()) failed(path_display(csv), *error);
  log_path_.reset();
}

}  // namespace vexlo
