#include "app/runs.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <variant>

#include "platform/file_ops.h"
#include "platform/path_text.h"
#include "platform/sha256.h"
#include "platform/windows_command_line.h"
#include "staging/dist_paths.h"

namespace vexlo {
namespace {

SentFile hash_of(const std::filesystem::path& file, std::string name) {
  SentFile sent{std::move(name), {}, {}};
  const Result<Sha256Digest> digest = sha256_file(file);
  if (digest.ok()) sent.sha256 = sha256_hex(digest.value());
  else sent.error = digest.error().text();
  return sent;
}

// What an upload sends: every file directly in data/, by name.
std::vector<SentFile> data_files(const std::filesystem::path& data) {
  std::vector<std::filesystem::path> files;
  std::vector<SentFile> sent;
  // A listing that fails says so first; the files it gave before still count.
  const auto error = files::for_each_entry(data, [&](const std::filesystem::path& path) -> std::optional<OsError> {
    if (files::is_regular_file(path)) files.push_back(path);
    return std::nullopt;
  });
  if (error) sent.push_back({"data/", {}, error->text()});
  std::sort(files.begin(), files.end());
  for (const auto& file : files) sent.push_back(hash_of(file, path_display(file.filename())));
  return sent;
}

// Lines the log took since its last clear, those given way to its ceiling included (the
// line that counts them is not one).
std::size_t lines_since_clear(const LogText& log) {
  return log.dropped_lines() + log.line_count() - (log.dropped_lines() > 0 ? 1 : 0);
}

// The code in an exit line, "--- <label> exited with code <n> ---".
std::int32_t exit_code_of(std::string_view line) {
  constexpr std::string_view kWord = "exited with code ";
  const std::size_t at = line.rfind(kWord);
  if (at == std::string_view::npos) return -1;
  const std::string_view digits = line.substr(at + kWord.size());
  std::int32_t code = -1;
  std::from_chars(digits.data(), digits.data() + digits.size(), code);
  return code;
}

std::string size_text(std::size_t bytes) {
  return bytes >= (1u << 20) ? std::to_string(bytes >> 20) + " MB" : std::to_string(bytes >> 10) + " KB";
}

// The runs' logs together stay under the total, the oldest giving way first. The followed
// run is bounded by its own ceiling and gives nothing, so that what it keeps is not
// lowered for the rest of its run.
void bound_run_logs(RunsState& runs) {
  const std::size_t total = runs.log_ceiling;
  std::size_t sum = 0;
  for (const auto& entry : runs.runs) sum += entry->log.footprint();
  if (sum <= total) return;
  const std::size_t older = runs.runs.size() - (runs.following ? 1 : 0);
  for (std::size_t r = 0; r < older && sum > total; ++r) {
    LogText& log = runs.runs[r]->log;
    const std::size_t before = log.footprint();
    const std::size_t excess = sum - total;
    if (before == 0) continue;
    std::string why = "the logs of the runs keep at most ";
    why += size_text(total);
    why += " together, the oldest giving way first";
    log.give_way(before > excess ? before - excess : 0, std::move(why));
    sum = sum - before + log.footprint();
  }
}

void finish(RunsState& runs, RunEntry& entry, std::int32_t code, std::int64_t steady_ms) {
  RunRecord& record = entry.record;
  record.exit_code = code;
  record.duration_ms = steady_ms - runs.started_steady_ms;
  record.result = code == 0 ? RunResult::Passed : runs.stop_seen ? RunResult::Stopped : RunResult::Failed;
  ++runs.counts.total;
  if (record.result == RunResult::Passed) ++runs.counts.passed;
  else ++runs.counts.failed;
  if (runs.recording && runs.recorded) runs.recording->end_run(record);
  runs.following = false;
}

}  // namespace

std::int64_t wall_ms_now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t steady_ms_now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void begin_run(RunsState& runs, const JobRunner& runner, bool from_config_editor, const std::filesystem::path& dist,
               const LogText& log, std::int64_t wall_ms, std::int64_t steady_ms) {
  auto entry = std::make_unique<RunEntry>();
  RunRecord& record = entry->record;
  set_start(record, wall_ms);
  record.tool = job_label(runner.started_program);
  record.action = action_of(record.tool, runner.started_args, from_config_editor);
  record.command_line = windows_command_line(path_display(runner.started_program), runner.started_args);
  switch (record.action) {
    case RunAction::Flash:
    case RunAction::FlashAndRebuild:
      record.sent.push_back(hash_of(dist / "bin" / "firmware.bin", "firmware.bin"));
      if (record.action == RunAction::FlashAndRebuild)
        record.sent.push_back(hash_of(data_dir(dist) / "factory_config.json", "factory_config.json"));
      break;
    case RunAction::UploadFileSystem:
    case RunAction::UploadConfigs: record.sent = data_files(data_dir(dist)); break;
    default: break;
  }
  entry->log.set_ceiling(runs.log_ceiling);
  runs.runs.push_back(std::move(entry));
  runs.following = true;
  runs.stop_seen = false;
  runs.started_steady_ms = steady_ms;
  // The run's lines are what the log gets from its next drain on.
  runs.seen_lines = lines_since_clear(log);
  runs.seen_generation = log.generation();
  runs.recorded = runs.recording.has_value();
  if (runs.recorded) runs.recording->begin_run(record);
}

const RunEntry* take_run_lines(RunsState& runs, const LogText& log, bool stopping, std::int64_t steady_ms) {
  // A new generation with nothing given way is a clear: counting starts again.
  if (log.generation() != runs.seen_generation) {
    runs.seen_generation = log.generation();
    if (log.dropped_lines() == 0) runs.seen_lines = 0;
  }
  const std::size_t count = log.line_count();
  const std::size_t total = lines_since_clear(log);
  if (!runs.following || runs.runs.empty()) {
    runs.seen_lines = total;
    return nullptr;
  }
  if (stopping) runs.stop_seen = true;
  RunEntry& entry = *runs.runs.back();
  const bool recording = runs.recording && runs.recorded;
  const RunEntry* ended = nullptr;
  const std::string_view text = log.text();
  // The lines not yet seen are the last ones; those that gave way to the ceiling meanwhile
  // (never the newest) are not the run's to keep either.
  const std::size_t noted = log.dropped_lines() > 0 ? 1 : 0;
  std::size_t i = count - std::min(count - noted, total - std::min(total, runs.seen_lines));
  const std::size_t first = i;
  // The record's lines are written beside the loop below when there are many; all are with
  // the system before this returns, so that no line the window shows is one a kill of the
  // program could keep from the file.
  if (recording) runs.recording->start_lines(log, first, count);
  while (i < count && !ended) {
    // Lines of one kind that arrived together go into the run's log as one append, which
    // indexes each of them: a burst costs a copy, not a call per line.
    const LineKind kind = log.kind(i);
    const std::int64_t arrived = log.arrival_ms(i);
    std::size_t j = i + 1;
    if (kind == LineKind::Plain || kind == LineKind::Stderr)
      while (j < count && log.kind(j) == kind && log.arrival_ms(j) == arrived) ++j;
    const std::size_t b = log.line_start(i);
    entry.log.set_arrival_time(arrived);
    entry.log.append_line(text.substr(b, log.line_start(j) - b - 1), kind);
    if (kind == LineKind::ExitOk || kind == LineKind::ExitFailed) {
      finish(runs, entry, exit_code_of(log.line(i)), steady_ms);  // after the record's log has its lines
      ended = &entry;
    } else {
      for (std::size_t k = i, lb = b; k < j; ++k) {
        const std::size_t next = log.line_start(k + 1);
        const std::string_view line(text.data() + lb, next - lb - 1);
        lb = next;
        entry.record.device.take_line(kind == LineKind::Stderr && line.substr(0, 2) == "! " ? line.substr(2) : line);
      }
    }
    i = j;
  }
  if (recording) runs.recording->finish_lines();
  runs.seen_lines = total - (count - i);
  if (i > first) bound_run_logs(runs);
  return ended;
}

// A run in progress keeps out of a recording that began after it: its log was not opened
// there.
void start_recording(RunsState& runs, std::filesystem::path dir) {
  runs.recording.emplace(std::move(dir));
  runs.recorded = false;
}

void stop_recording(RunsState& runs) {
  runs.recording.reset();
  runs.recorded = false;
}

}  // namespace vexlo
