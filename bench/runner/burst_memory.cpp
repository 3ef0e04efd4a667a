// Resident memory around a burst of output, as the window sees it: a child writes 1 M lines
// of 80 bytes; ToolApp takes them in frame by frame (every 16 ms) into its log, the drained
// blocks of lines going back to the runner's readers; then "Clear log" (the log emptied,
// the runner's spare blocks released).
//
// Prints the resident set (from /proc/self/statm, Linux only) before the job, its highest
// value while the job ran, after the job with the 80 MB log still held, and after Clear log,
// with what the runner's pool held at each point.
// Usage: burst_memory [lines] [line length]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "app/app.h"

namespace {

double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void report(const char* when, double mb, const vexlo::JobRunner& runner, const vexlo::ToolApp& app) {
  const auto pool = runner.rx.pool_size();
  std::printf("%-34s %8.1f MB   pool: %4zu spare blocks, queue buffers %5zu blocks; log %zu lines\n", when, mb,
              pool.spares, pool.buffer_capacity, app.log.line_count());
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
  const long length = argc > 2 ? std::atol(argv[2]) : 80;
  vexlo::ToolApp app;
  report("before the job", resident_mb(), app.runner, app);

  app.runner.start(VEXLO_RUNNER_CHILD, {"lines:" + std::to_string(lines) + ":" + std::to_string(length)}, std::nullopt);
  double peak = 0;
  while (app.runner.running) {
    vexlo::drain_events(app.runner, app.log, app.job);
    peak = std::max(peak, resident_mb());
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  report("highest while the job ran", peak, app.runner, app);
  report("after the job (log kept)", resident_mb(), app.runner, app);

  // What the Clear log button does.
  app.log.clear();
  app.runner.release_spare_buffers();
  report("after Clear log", resident_mb(), app.runner, app);
  return 0;
}
