#include "runs/record_folder.h"

#include <cstring>
#include <system_error>
#include <variant>

#include "log/log_layout.h"
#include "platform/file_ops.h"
#include "platform/path_text.h"

namespace vexlo {
namespace {

// The lines go to the system a chunk at a time: a buffer that stays in the processor's cache
// and is never grown to the size of a burst, whose fresh pages cost more than the writes.
constexpr std::size_t kChunk = 256 * 1024;

}  // namespace

RecordFolder::~RecordFolder() {
  if (lines_.valid()) lines_.wait();
}

void RecordFolder::failed(const std::string& what, const OsError& error) {
  error_ = "Could not write " + what + ": " + error.text();
}

void RecordFolder::begin_run(const RunRecord& record) {
  finish_lines();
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
  finish_lines();
  if (!log_ || lines.empty()) return;
  if (auto error = log_->append(lines)) failed(path_display(*log_path_), *error);
}

void RecordFolder::start_lines(const LogText& log, std::size_t first, std::size_t count) {
  finish_lines();
  if (!log_ || first >= count) return;
  // A burst's lines are written while the caller takes them into the run's own log and
  // looks for the board in them, which takes longer: the frame waits for that alone. A
  // drain of a chunk or less is not worth a thread.
  if (log.line_start(count) - log.line_start(first) > kChunk) {
    try {
      lines_ = std::async(std::launch::async, [this, &log, first, count] { write_lines(log, first, count); });
      return;
    } catch (const std::system_error&) {
      // No thread to be had: written here.
    }
  }
  write_lines(log, first, count);
}

void RecordFolder::finish_lines() {
  if (lines_.valid()) lines_.get();
}

void RecordFolder::write_lines(const LogText& log, std::size_t first, std::size_t count) {
  static const std::string kLineEnd = files::with_native_line_ends("\n");
  // On a system whose line end is the log's own, a line goes with its line feed as the log
  // holds it: one copy.
  const bool log_line_ends = kLineEnd == "\n";
  std::size_t used = 0;
  if (text_.size() < kChunk) text_.resize(kChunk);
  const auto hand_over = [&] {
    if (used == 0) return;
    if (auto error = log_->append(std::string_view(text_.data(), used))) failed(path_display(*log_path_), *error);
    used = 0;
  };
  LogClock clock;
  char prefix[LogClock::kCells + 2];
  prefix[LogClock::kCells] = prefix[LogClock::kCells + 1] = ' ';
  const std::string_view text = log.text();
  bool ended = false;
  for (std::size_t i = first; i < count && !ended;) {
    // Lines that arrived together share their time's text.
    const LineKind kind = log.kind(i);
    const std::int64_t arrived = log.arrival_ms(i);
    std::size_t j = i + 1;
    if (kind == LineKind::Plain || kind == LineKind::Stderr)
      while (j < count && log.kind(j) == kind && log.arrival_ms(j) == arrived) ++j;
    ended = kind == LineKind::ExitOk || kind == LineKind::ExitFailed;
    clock.text(arrived).copy(prefix, LogClock::kCells);
    for (std::size_t lb = log.line_start(i); i < j; ++i) {
      const std::size_t next = log.line_start(i + 1);
      const std::string_view line(text.data() + lb, next - lb - 1);
      lb = next;
      const std::size_t n = sizeof prefix + line.size() + kLineEnd.size();
      if (used + n > text_.size()) {
        hand_over();
        if (n > text_.size()) text_.resize(n);
      }
      char* const to = text_.data() + used;
      std::memcpy(to, prefix, sizeof prefix);
      if (log_line_ends) {
        std::memcpy(to + sizeof prefix, line.data(), line.size() + 1);
      } else {
        std::memcpy(to + sizeof prefix, line.data(), line.size());
        std::memcpy(to + sizeof prefix + line.size(), kLineEnd.data(), kLineEnd.size());
      }
      used += n;
    }
  }
  hand_over();
  // A line longer than a chunk grew the buffer; that is not kept between drains.
  if (text_.capacity() > 2 * kChunk) std::string().swap(text_);
}

void RecordFolder::end_run(const RunRecord& record) {
  finish_lines();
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
