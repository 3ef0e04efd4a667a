// Frame cost of the log view against the toolkit's own read-only multi-line text field,
// at growing log sizes, in a headless context with the program's fonts. Prints a table.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "log/log_text.h"
#include "log_fill.h"
#include "ui/fonts.h"
#include "ui/log_view.h"

namespace {
using bench::cpu_ms;
using bench::median;

using vexlo::LogText;
using vexlo::LogView;
using vexlo::bench::fill;

// Adds up the extra frames drawn until the view reports settled; times are CPU milliseconds. All
// three stay zero when the view was already settled after its first frame.
struct Settling {
  int frames = 0;
  double slowest = 0;
  double total = 0;
};

class Bench;
Settling settle(Bench& bench, LogView& view, const LogText& log);

// Owns the one ImGui context that both contenders draw in, so they share fonts, style and window
// size. The context must exist before any other ImGui call, which is why main builds this first.
class Bench {
 public:
  Bench() {
    ctx_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // A null name keeps ImGui from loading or saving window settings on disk, so runs don't
    // influence each other.
    io.IniFilename = nullptr;
    // No platform backend feeds this context, so display size and time step are set by hand;
    // NewFrame needs a positive DeltaTime.
    io.DisplaySize = ImVec2(960, 720);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::StyleColorsDark();
    fonts_ = vexlo::load_fonts(*io.Fonts, 1.0f);
  }
  ~Bench() { ImGui::DestroyContext(ctx_); }
  bool real_fonts() const { return !fonts_.fallback; }

  // CPU time of one whole frame (new frame, a window filling the display, render).
  double frame(const std::function<void()>& body) {
    // The clock spans NewFrame to Render. Render only builds the vertex lists, so no GPU or
    // presentation time is counted.
    const double t0 = cpu_ms();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    body();
    ImGui::End();
    ImGui::Render();
    return cpu_ms() - t0;
  }
  double view_frame(LogView& view, const LogText& log) {
    return frame([&] { view.draw("##log", log, fonts_.mono); });
  }
  // The toolkit's read-only field on the same text, kept scrolled to its end as ours is.
  double baseline_frame(const LogText& log) {
    return frame([&] {
      ImGui::PushFont(fonts_.mono);
      auto* buf = const_cast<char*>(log.text().data());  // NUL-terminated, read-only: never written
      // The size passed counts the terminating NUL, hence the + 1.
      ImGui::InputTextMultiline("##base", buf, log.text().size() + 1, ImVec2(-1, -1), ImGuiInputTextFlags_ReadOnly);
      ImGui::PopFont();
      // The field scrolls in a child window of its own, so that child is looked up by its parent.
      // The scroll set here takes effect on the next frame, not the one just drawn.
      ImGuiContext& g = *GImGui;
      for (ImGuiWindow* w : g.Windows)
        if (w->ParentWindow == g.CurrentWindow) ImGui::SetScrollY(w, w->ScrollMax.y);
    });
  }

 private:
  ImGuiContext* ctx_ = nullptr;
  vexlo::Fonts fonts_;
};

// Frames after the first until every row count is exact, as the frame loop draws them
// (one right after another while the view asks for more).
Settling settle(Bench& bench, LogView& view, const LogText& log) {
  Settling s;
  // No frame limit: the loop relies on each drawn frame bringing the view closer to settled.
  while (!view.settled()) {
    const double ms = bench.view_frame(view, log);
    ++s.frames;
    s.slowest = std::max(s.slowest, ms);
    s.total += ms;
  }
  return s;
}

// A line of 200 MB without a line feed (words of ten letters), between two short ones, in
// view as it comes (wrapped a slice per frame), then while the pointer moves over it, the
// wheel scrolls, a drag selects, and at a new width: each of these frames must cost what a
// frame of short lines costs (target <= 16 ms).
void long_line(Bench& bench) {
  constexpr std::size_t kBytes = std::size_t{200} << 20;
  LogText log;
  log.append_line("before");
  {
    std::string line;
    line.reserve(kBytes);
    while (line.size() + 11 <= kBytes) line += "abcdefghij ";
    log.append_line(line);
  }
  log.append_line("after");
  LogView view;
  ImGuiIO& io = ImGui::GetIO();
  const double first = bench.view_frame(view, log);
  const Settling settling = settle(bench, view, log);
  std::vector<double> top, moving, wheel, middle, drag;
  for (int i = 0; i < 60; ++i) top.push_back(bench.view_frame(view, log));
  for (int i = 0; i < 60; ++i) {
    io.MousePos = ImVec2(100.0f + static_cast<float>(i * 7 % 700), 100.0f + static_cast<float>(i * 13 % 500));
    moving.push_back(bench.view_frame(view, log));
  }
  view.scroll_to_row(view.total_rows() / 2);
  const double jump = bench.view_frame(view, log);
  for (int i = 0; i < 60; ++i) middle.push_back(bench.view_frame(view, log));
  for (int i = 0; i < 60; ++i) {
    io.MouseWheel = i % 2 ? -3.0f : 2.0f;
    wheel.push_back(bench.view_frame(view, log));
  }
  io.MouseWheel = 0;
  io.MousePos = ImVec2(200, 200);
  io.MouseDown[0] = true;
  for (int i = 0; i < 60; ++i) {
    io.MousePos = ImVec2(200.0f + static_cast<float>(i * 5), 200.0f + static_cast<float>(i * 3));
    drag.push_back(bench.view_frame(view, log));
  }
  io.MouseDown[0] = false;
  bench.view_frame(view, log);
  // A new width wraps it again, in the middle of it, a slice per frame as the first time.
  io.DisplaySize.x = 900;
  const double rewrap = bench.view_frame(view, log);
  const Settling rewrap_settling = settle(bench, view, log);
  io.DisplaySize.x = 960;
  const auto worst = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
  std::printf("\n200 MB line without a line feed, in view (CPU ms per frame, median / slowest):\n");
  std::printf("  first frame %.1f ms, then %d frames until exact (slowest %.1f ms); jump to its middle %.1f ms\n",
              first, settling.frames, settling.slowest, jump);
  std::printf("  still at the top %.2f / %.2f   pointer moving %.2f / %.2f   in the middle %.2f / %.2f\n", median(top),
              worst(top), median(moving), worst(moving), median(middle), worst(middle));
  std::printf("  wheel %.2f / %.2f   drag-selecting %.2f / %.2f   (target <= 16 ms)\n", median(wheel), worst(wheel),
              median(drag), worst(drag));
  std::printf("  a new width: %.1f ms, then %d frames until wrapped again (slowest %.1f ms)\n", rewrap,
              rewrap_settling.frames, rewrap_settling.slowest);
}

}  // namespace

int main(int argc, char** argv) {
  Bench bench;
  // --long-line: only the 200 MB line.
  if (argc > 1 && std::string(argv[1]) == "--long-line") {
    long_line(bench);
    return 0;
  }
  std::printf("log view benchmark: 960x720 window, %s fonts, CPU time per frame in ms\n\n",
              bench.real_fonts() ? "the program's" : "built-in fallback");
  std::printf("%9s %7s %9s %11s %10s %10s %12s %9s %10s %s\n", "lines", "MB", "fill", "first frame", "view", "view@mid",
              "InputText", "speed-up", "bytes/byte", "  drawn");

  struct Size {
    std::size_t lines;
    int baseline_frames;  // medians of this many frames; 0 skips the baseline
    bool progress = false;
  };
  double view_10k = 0;
  double view_5m = 0;
  double view_5m_first = 0;
  double speedup_1m = 0;
  double rewrap_5m = 0;
  Settling settle_5m, rewrap_settle_5m;
  for (const Size s : {Size{10'000, 300}, Size{1'000'000, 20}, Size{5'000'000, 5}, Size{1'000'000, 0, true}}) {
    LogText log;
    const double t_fill = cpu_ms();
    fill(log, s.lines, s.progress);
    const double fill_ms = cpu_ms() - t_fill;

    LogView view;
    const double first = bench.view_frame(view, log);
    const Settling settled = settle(bench, view, log);
    if (s.lines == 5'000'000) settle_5m = settled;
    for (int i = 0; i < 10; ++i) bench.view_frame(view, log);
    std::vector<double> times;
    for (int i = 0; i < 300; ++i) times.push_back(bench.view_frame(view, log));
    const double at_end = median(times);
    const int vertices = ImGui::GetDrawData()->TotalVtxCount;

    view.scroll_to_row(view.total_rows() / 2);
    const double at_mid = bench.view_frame(view, log);
    const double bytes_per_byte =
        static_cast<double>(log.memory_bytes() + view.memory_bytes()) / static_cast<double>(log.text().size());

    if (s.lines == 5'000'000) {
      // A new width rewraps every line: what dragging the window's edge costs at this size.
      ImGui::GetIO().DisplaySize.x = 900;
      rewrap_5m = bench.view_frame(view, log);
      rewrap_settle_5m = settle(bench, view, log);
      ImGui::GetIO().DisplaySize.x = 960;
      bench.view_frame(view, log);
      settle(bench, view, log);
    }

    double base = 0;
    if (s.baseline_frames > 0) {
      bench.baseline_frame(log);
      bench.baseline_frame(log);
      times.clear();
      for (int i = 0; i < s.baseline_frames; ++i) times.push_back(bench.baseline_frame(log));
      base = median(times);
    }
    if (s.lines == 10'000) view_10k = at_end;
    if (s.lines == 5'000'000) view_5m = at_end, view_5m_first = first;
    if (s.lines == 1'000'000 && !s.progress) speedup_1m = base / at_end;

    char base_s[32] = "skipped";
    char speed_s[32] = "-";
    if (base > 0) {
      std::snprintf(base_s, sizeof base_s, "%.3f", base);
      std::snprintf(speed_s, sizeof speed_s, "%.0fx", base / at_end);
    }
    std::printf("%8zu%s %7.1f %9.1f %11.1f %10.4f %10.4f %12s %9s %10.3f   %d rows x %d cols, %d vertices\n", s.lines,
                s.progress ? "*" : " ", static_cast<double>(log.text().size()) / 1e6, fill_ms, first, at_end, at_mid,
                base_s, speed_s, bytes_per_byte, view.visible_rows(), view.columns(), vertices);
    std::fflush(stdout);
  }
  std::printf("\nfill: generating and appending the lines; first frame: the first frame after they came\n");
  std::printf("view: median of 300 frames stuck to the bottom; view@mid: the one frame after a jump to the\n");
  std::printf("middle row; InputText: median of 300 / 20 / 5 frames of the read-only InputTextMultiline,\n");
  std::printf("scrolled to its end; bytes/byte: log text, line index and the view's caches (capacities)\n");
  std::printf("per byte of text. *: one line in ten a 20-state carriage-return progress line, one in ten\n");
  std::printf("with colour codes.\n\n");
  std::printf(
      "5M lines, first frame: %.1f ms; then %d more frames until every row count is exact,\n"
      "  the slowest %.1f ms, %.1f ms in all\n",
      view_5m_first, settle_5m.frames, settle_5m.slowest, settle_5m.total);
  std::printf(
      "5M lines, frame after a width change: %.1f ms; then %d more frames until every row count\n"
      "  is exact, the slowest %.1f ms, %.1f ms in all\n",
      rewrap_5m, rewrap_settle_5m.frames, rewrap_settle_5m.slowest, rewrap_settle_5m.total);
  std::printf("5M/10k frame ratio: %.2f (target <= 1.5)   1M speed-up over InputText: %.0fx (target >= 100)\n",
              view_5m / view_10k, speedup_1m);
  long_line(bench);
  return 0;
}
