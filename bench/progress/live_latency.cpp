// How soon a progress update a tool writes (no line feed yet) reaches the log's live row.
// A child writes updates stamped with the monotonic clock; the live line is read (a) as
// fast as possible, which is the readers' own delay, and (b) at the frame loop's 50 ms
// cadence, which is what the operator sees. Also the process's CPU time while it runs.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "runner/job_runner.h"

using Clock = std::chrono::steady_clock;

namespace {

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Result {
  std::vector<double> latency_ms;
  double cpu = 0, wall = 0;
};

Result run(int updates, std::chrono::microseconds poll) {
  std::vector<std::string> args;
  for (int i = 0; i < updates; ++i) {
    args.emplace_back("sleep:37");  // not a multiple of the frame interval
    args.emplace_back("stamp");
  }
  args.emplace_back("out:\\n");
  vexlo::JobRunner runner;
  Result result;
  const double cpu0 = cpu_seconds();
  const auto t0 = Clock::now();
  runner.start(VEXLO_RUNNER_CHILD, args, std::nullopt);
  std::string seen;
  vexlo::RunnerEvent event;
  for (;;) {
    std::this_thread::sleep_for(poll);
    const std::string live = runner.live->text();
    if (!live.empty() && live != seen) {
      seen = live;
      const long long stamp = std::stoll(live.substr(live.rfind('\r') == std::string::npos ? 0 : live.rfind('\r') + 1));
      const long long now =
          std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
      result.latency_ms.push_back(static_cast<double>(now - stamp) / 1e6);
    }
    bool ended = false;
    while (runner.receive(event) == vexlo::TryRecv::Value)
      ended = ended || std::holds_alternative<vexlo::Exited>(event);
    if (ended) break;
  }
  result.wall = std::chrono::duration<double>(Clock::now() - t0).count();
  result.cpu = cpu_seconds() - cpu0;
  return result;
}

void report(const char* name, Result r) {
  std::sort(r.latency_ms.begin(), r.latency_ms.end());
  const auto at = [&](double q) { return r.latency_ms[static_cast<std::size_t>(q * (r.latency_ms.size() - 1))]; };
  std::printf("%-28s updates seen %3zu  median %6.2f ms  p90 %6.2f ms  max %6.2f ms  CPU %.3f s of %.2f s wall\n", name,
              r.latency_ms.size(), at(0.5), at(0.9), r.latency_ms.back(), r.cpu, r.wall);
}

}  // namespace

int main() {
  report("readers (1 ms polling)", run(60, std::chrono::milliseconds(1)));
  report("frames every 50 ms", run(60, std::chrono::milliseconds(50)));
  return 0;
}
