// The record of runs as the window keeps it: one entry per job with its own log, the counts
// since the program started, and the folder the record goes to while "Record to folder…" is on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "log/log_text.h"
#include "runner/job_runner.h"
#include "runs/record_folder.h"
#include "runs/run_record.h"
#include "ui/log_view.h"

namespace vexlo {

struct RunEntry {
  RunRecord record;
  LogText log;  // the run's lines as the log got them, kept after "Clear log"
};

struct RunCounts {
  int passed = 0, failed = 0, total = 0;  // a stopped run counts as failed
};

struct RunsState {
  std::vector<std::unique_ptr<RunEntry>> runs;  // oldest first
  RunCounts counts;
  // What one run's log keeps, and all the runs' logs together: as much again as the log
  // itself may hold. Past the total the oldest runs' logs give way first, down to their
  // last line and one saying what they no longer keep; the followed run has its own ceiling.
  std::size_t log_ceiling = LogText::default_ceiling();
  std::optional<RecordFolder> recording;
  // The run whose log the log pane shows on the Runs tab (an index into runs).
  std::optional<std::size_t> open_run;
  LogView open_view;

  // The job being followed: its entry is runs.back().
  bool following = false;
  bool stop_seen = false;
  bool recorded = false;  // the followed run began while recording (its log file is open)
  std::int64_t started_steady_ms = 0;
  // How far the log had been looked at (in lines since its last clear, those given way to
  // its ceiling included), and in which of its generations.
  std::size_t seen_lines = 0;
  std::uint64_t seen_generation = 0;
  // A passing word for the status bar ("Runs exported to …"), taken by the frame loop.
  std::optional<std::string> notice;
};

// Milliseconds since 1970 UTC and on the steady clock, now.
std::int64_t wall_ms_now();
std::int64_t steady_ms_now();

// The runner has a job that is not yet followed: a new entry for it, with its action, its
// command line and the SHA-256 of what it sends (read from `dist` now), and its log file
// when recording. Lines the log got before this call are not the run's.
void begin_run(RunsState& runs, const JobRunner& runner, bool from_config_editor, const std::filesystem::path& dist,
               const LogText& log, std::int64_t wall_ms, std::int64_t steady_ms);

// Takes the log's lines since the last look into the followed run: its own log, its device
// identity, its log file (each line after its arrival time, "12:03:44.512  "). Returns the entry when its exit line
// came (the run is then over, counted and recorded), else nullptr.
const RunEntry* take_run_lines(RunsState& runs, const LogText& log, bool stopping, std::int64_t steady_ms);

// "Record to folder…" chose `dir`; "Stop recording". A run in progress is recorded from its
// next run on.
void start_recording(RunsState& runs, std::filesystem::path dir);
void stop_recording(RunsState& runs);

}  // namespace vexlo
