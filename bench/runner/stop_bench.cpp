// How long Stop takes: from JobRunner::stop to the exit line, for a tool (runner_child)
// that started a grandchild holding both of its pipes, both asleep. The exit line comes
// only once both have ended, so this is the time to end the whole group. Also, where
// SIGTERM exists, for a tool and grandchild that ignore it and wait for the kill 3 s on.
// With a daemon (a process of the tool's that left its group and session and writes
// every 50 ms): from Stop to the exit line, once while the tool runs and once after the
// tool itself has ended; and without a Stop, from the tool's end (its last line) to the
// exit line, which the grace for held pipes (3 s) governs.
// Each figure is the median (and the slowest) of several runs; the exit line is polled
// every millisecond, as a frame loop polls it every frame.
// Usage: stop_bench [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "runner/job_runner.h"

namespace {

using Clock = std::chrono::steady_clock;

double stop_to_exit_ms(const std::vector<std::string>& args, bool stop = true) {
  vexlo::JobRunner runner;
  runner.start(VEXLO_RUNNER_CHILD, args, std::nullopt);
  // Until the tool has written its first line, it and its grandchild are both up.
  vexlo::RunnerEvent event;
  for (bool working = false; !working;) {
    if (runner.rx.try_recv(event) == vexlo::TryRecv::Value) {
      if (const auto* out = std::get_if<vexlo::Stdout>(&event)) working = out->text == "working";
      if (std::holds_alternative<vexlo::Exited>(event)) {
        std::fprintf(stderr, "the tool ended by itself\n");
        std::exit(1);
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  const auto working_at = Clock::now();
  if (!stop) {
    while (runner.receive(event) != vexlo::TryRecv::Value || !std::holds_alternative<vexlo::Exited>(event))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::chrono::duration<double, std::milli>(Clock::now() - working_at).count();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the grandchild is asleep by now
  const auto start = Clock::now();
  runner.stop();
  for (;;) {
    if (runner.receive(event) == vexlo::TryRecv::Value) {
      if (std::holds_alternative<vexlo::Exited>(event)) break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(const char* what, const std::vector<std::string>& args, int runs, bool stop = true) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) ms.push_back(stop_to_exit_ms(args, stop));
  std::sort(ms.begin(), ms.end());
  std::printf("%-46s median %8.1f ms   slowest %8.1f ms   (%d runs)\n", what, ms[ms.size() / 2], ms.back(), runs);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  // The grandchild starts before "working" is written, so it is up once the line is read.
  report("tool + grandchild, Stop obeyed", {"grandchild:60000:late", "out:working\\n", "sleep:60000"}, runs);
#ifndef _WIN32
  report("tool + grandchild, SIGTERM ignored",
         {"ignore-term", "grandchild:60000:late", "out:working\\n", "sleep:60000"}, std::max(1, runs / 3));
#endif
  report("tool + daemon, Stop while the tool runs", {"daemon:d", "sleep:100", "out:working\\n", "sleep:60000"}, runs);
  // The tool is gone 200 ms before the Stop; only its daemon holds the pipes.
  report("tool + daemon, Stop after the tool ended", {"daemon:d", "sleep:100", "out:working\\n", "exit:0"}, runs);
  report("tool + daemon, no Stop (from the tool's end)", {"daemon:d", "sleep:100", "out:working\\n", "exit:0"},
         std::max(1, runs / 3), false);
  return 0;
}
