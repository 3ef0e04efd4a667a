// Follows one flash as the window does, recording it into a folder, and says on standard
// output each log line once it has been handed to the record: "took <line>". The test of a
// record folder after kill -9 kills it part-way and compares.
//   record_follower DIST_DIR RECORD_DIR
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/runs.h"
#include "platform/path_text.h"
#include "runner/job_status.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::filesystem::path dist = vexlo::path_from_utf8(argv[1]);
  vexlo::JobRunner runner;
  vexlo::LogText log;
  vexlo::JobStatus status;
  vexlo::RunsState runs;
  vexlo::start_recording(runs, vexlo::path_from_utf8(argv[2]));
  runner.start(dist / "update_firmware.exe", {"--silent"}, dist);
  vexlo::begin_run(runs, runner, false, dist, log, vexlo::wall_ms_now(), vexlo::steady_ms_now());
  std::size_t said = 0;
  while (runs.following) {
    log.set_arrival_time(vexlo::wall_ms_now());
    vexlo::drain_events(runner, log, status);
    vexlo::take_run_lines(runs, log, false, vexlo::steady_ms_now());
    const vexlo::LogText& taken = runs.runs.back()->log;
    for (; said < taken.line_count(); ++said) {
      const std::string_view line = taken.line(said);
      std::printf("took %.*s\n", static_cast<int>(line.size()), line.data());
    }
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a frame
  }
  return runs.recording->error() ? 1 : 0;
}
