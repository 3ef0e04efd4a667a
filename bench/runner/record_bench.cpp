// What recording to a folder costs a run: a child writes 1 M lines of 80 bytes and the
// frame loop takes them in as the window does (drained every millisecond into the log, the
// run following them into its own log), once into a record folder (each drain's lines
// appended to the run's log file, stamped with their times) and once without, taking
// turns. Beside them the same drain without a run being followed at all.
// The same again with the lines paced as a fast tool writes them, 1 000 at a time with 10 ms
// between (100 000 lines a second, far above a flashing tool's hundred).
// Prints the median time from start to the exit line taken, and recorded ÷ not recorded (of
// the medians, and the median of each round's own ratio).
// Usage: record_bench [runs] [lines]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/runs.h"
#include "bench_stats.h"
#include "runner/job_status.h"

namespace {

enum class Mode { Drain, Follow, Record };

double run_once(Mode mode, const std::vector<std::string>& args, long lines, const std::filesystem::path& folder) {
  vexlo::JobRunner runner;
  vexlo::LogText log;
  vexlo::JobStatus status;
  vexlo::RunsState runs;
  if (mode == Mode::Record) vexlo::start_recording(runs, folder);
  const auto start = std::chrono::steady_clock::now();
  runner.start(VEXLO_RUNNER_CHILD, args, std::nullopt);
  if (mode != Mode::Drain)
    vexlo::begin_run(runs, runner, false, folder, log, vexlo::wall_ms_now(), vexlo::steady_ms_now());
  while (runner.running) {
    log.set_arrival_time(vexlo::wall_ms_now());
    vexlo::drain_events(runner, log, status);
    if (mode != Mode::Drain) vexlo::take_run_lines(runs, log, false, vexlo::steady_ms_now());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (log.line_count() < static_cast<std::size_t>(lines) || (mode == Mode::Record && runs.recording->error())) {
    std::fprintf(stderr, "run failed: %zu lines%s\n", log.line_count(),
                 mode == Mode::Record && runs.recording->error() ? runs.recording->error()->c_str() : "");
    std::exit(1);
  }
  return ms;
}

void compare(const char* title, const std::vector<std::string>& args, long lines, int rounds) {
  // A folder of this run's own: two benches at once must not clear each other's.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("vexlo_record_bench_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::vector<double> drain, follow, record;
  std::uintmax_t bytes = 0;
  for (int i = 0; i < rounds; ++i) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    drain.push_back(run_once(Mode::Drain, args, lines, folder));
    follow.push_back(run_once(Mode::Follow, args, lines, folder));
    record.push_back(run_once(Mode::Record, args, lines, folder));
    bytes = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) bytes += e.file_size();
  }
  std::filesystem::remove_all(folder);
  const double d = bench::median(drain), f = bench::median(follow), r = bench::median(record);
  std::printf("%s: %ld lines of 80 bytes, median of %d runs each, taking turns\n", title, lines, rounds);
  std::printf("  drained into the log, no run followed   %8.1f ms\n", d);
  std::printf("  followed as a run, not recorded         %8.1f ms\n", f);
  std::printf("  followed and recorded to a folder       %8.1f ms   (%.1f MB written a run)\n", r,
              static_cast<double>(bytes) / 1e6);
  // Each round's two runs come one after the other: their ratio is what a busy machine
  // disturbs least.
  std::vector<double> ratios;
  for (std::size_t i = 0; i < record.size(); ++i) ratios.push_back(record[i] / follow[i]);
  std::printf("  recorded / not recorded                 %8.3f   (round by round: median %.3f)\n", r / f,
              bench::median(ratios));
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const long lines = argc > 2 ? std::atol(argv[2]) : 1000000;
  compare("One burst", {"lines:" + std::to_string(lines) + ":80"}, lines, rounds);
  std::vector<std::string> paced;
  for (int i = 0; i < 100; ++i) {
    paced.push_back("lines:1000:80");
    paced.push_back("sleep:10");
  }
  compare("Paced, 1 000 lines every 10 ms", paced, 100000, rounds);
  return 0;
}
