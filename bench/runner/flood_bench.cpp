// The window in a flood: a tool (runner_child) that writes "L0123456789" lines without end,
// as `yes` does, into the whole window drawn headless with the program's fonts, frame after
// frame as the shell runs them (the next frame at once while lines wait). Prints, for a log
// under its default ceiling and under a small one that it passes again and again: the wall
// time of each frame (median, 99th percentile, slowest), the lines taken per second, the
// resident memory (Linux: /proc/self/statm) at its highest and at the end, and the time
// from Stop, clicked in the flood, to the exit line.
// Usage: flood_bench [seconds per run]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "bench_stats.h"
#include "imgui.h"
#include "ui/fonts.h"

namespace {

using Clock = std::chrono::steady_clock;

double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

class Bench {
 public:
  Bench() {
    ctx_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(960, 720);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::StyleColorsDark();
    fonts_ = vexlo::load_fonts(*io.Fonts, 1.0f);
  }
  ~Bench() { ImGui::DestroyContext(ctx_); }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // One whole frame of the window; its wall time in ms.
  double frame(vexlo::ToolApp& app) {
    const auto t0 = Clock::now();
    ImGui::NewFrame();
    vexlo::ui::Frame frame;
    frame.fonts = &fonts_;
    app.update(frame);
    ImGui::Render();
    return bench::ms_since(t0);
  }

 private:
  ImGuiContext* ctx_ = nullptr;
  vexlo::Fonts fonts_;
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void run(Bench& bench, const char* what, std::size_t ceiling, double seconds) {
  vexlo::ToolApp app;
  if (ceiling != 0) {
    // The log and the followed run's own copy of it, as the window sets both.
    app.log.set_ceiling(ceiling);
    app.runs.log_ceiling = ceiling;
  }
  const double before = resident_mb();
  app.runner.start(VEXLO_RUNNER_CHILD, {"flood:L0123456789"}, std::nullopt);
  std::vector<double> frames;
  double peak = before;
  std::size_t taken_lines = 0;
  int slow = 0, slow_dropping = 0;  // frames over 50 ms, and of them those that let lines go
  const auto start = Clock::now();
  while (bench::ms_since(start) < seconds * 1000) {
    const std::size_t lines_before = app.log.line_count() + app.log.dropped_lines();
    const std::size_t dropped_before = app.log.dropped_lines();
    frames.push_back(bench.frame(app));
    taken_lines += app.log.line_count() + app.log.dropped_lines() - lines_before;
    if (frames.back() > 50) {
      ++slow;
      if (app.log.dropped_lines() != dropped_before) ++slow_dropping;
    }
    peak = std::max(peak, resident_mb());
  }
  const double elapsed = bench::ms_since(start) / 1000;
  // Stop as the button does (this tool asks no question first).
  app.request_stop();
  const auto stop_at = Clock::now();
  std::vector<double> stopping;
  while (app.runner.running) stopping.push_back(bench.frame(app));
  const double stop_ms = bench::ms_since(stop_at);
  peak = std::max(peak, resident_mb());
  std::printf("%s (ceiling %zu MB)\n", what, app.log.ceiling() >> 20);
  std::printf("  frames %zu in %.1f s: median %.2f ms, 99th percentile %.2f ms, slowest %.2f ms\n", frames.size(),
              elapsed, percentile(frames, 0.5), percentile(frames, 0.99),
              *std::max_element(frames.begin(), frames.end()));
  std::printf("  frames over 50 ms: %d, %d of them letting the oldest lines go\n", slow, slow_dropping);
  std::printf("  lines taken %.2f M/s; log %zu lines, %zu dropped in total\n",
              static_cast<double>(taken_lines) / elapsed / 1e6, app.log.line_count(), app.log.dropped_lines());
  std::printf("  resident before %.0f MB, highest %.0f MB, at the end %.0f MB\n", before, peak, resident_mb());
  std::printf("  Stop to exit line %.1f ms over %zu frames (slowest %.2f ms)\n", stop_ms, stopping.size(),
              stopping.empty() ? 0.0 : *std::max_element(stopping.begin(), stopping.end()));
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
  Bench bench;
  run(bench, "default ceiling", 0, seconds);
  run(bench, "small ceiling, passed many times", std::size_t{64} << 20, seconds);
  return 0;
}
