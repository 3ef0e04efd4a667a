// What start-up costs before the first frame, without a window: building the font atlas
// at 100 % and 150 % scale, creating the application state, and drawing the first frame.
// Then the frame that meets 500 CJK characters new to the atlas in the log, with the
// rebuild that adds them (the fallback lookup included in the first run only).
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/app.h"
#include "bench_stats.h"
#include "imgui.h"
#include "runner/runner_event.h"
#include "ui/fonts.h"

namespace {
using bench::cpu_ms;
using bench::median;
using bench::ms_since;
using Clock = std::chrono::steady_clock;

}  // namespace

int main() {
  // As the window shell does: the fallback lookup prepares itself beside the start-up.
  std::thread warm(vexlo::warm_fallback_fonts);
  for (float scale : {1.0f, 1.5f}) {
    std::vector<double> fonts_ms, fonts_cpu_ms, first_frame_ms, cjk_ms, first_cjk_ms;
    int atlas_w = 0, atlas_h = 0;
    for (int run = 0; run < 7; ++run) {
      ImGuiContext* ctx = ImGui::CreateContext();
      ImGuiIO& io = ImGui::GetIO();
      io.IniFilename = nullptr;
      io.DisplaySize = ImVec2(960 * scale, 720 * scale);
      io.DeltaTime = 1.0f / 60;
      auto t0 = Clock::now();
      const double c0 = cpu_ms();
      vexlo::Fonts fonts = vexlo::load_fonts(*io.Fonts, scale);
      fonts_cpu_ms.push_back(cpu_ms() - c0);
      fonts_ms.push_back(ms_since(t0));
      unsigned char* px = nullptr;
      io.Fonts->GetTexDataAsAlpha8(&px, &atlas_w, &atlas_h);
      auto t1 = Clock::now();
      vexlo::ToolApp app;
      ImGui::NewFrame();
      vexlo::ui::Frame frame;
      frame.fonts = &fonts;
      app.update(frame);
      ImGui::Render();
      first_frame_ms.push_back(ms_since(t1));

      // 500 CJK characters, 50 to a line, each run a different set.
      std::string line;
      for (int i = 0; i < 500; ++i) {
        const auto cp = static_cast<unsigned>(0x4E00 + 500 * run + i);
        line += static_cast<char>(0xE0 | (cp >> 12));
        line += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        line += static_cast<char>(0x80 | (cp & 0x3F));
        if (i % 50 == 49) {
          app.runner.tx.send(vexlo::Stdout{line});
          line.clear();
        }
      }
      if (warm.joinable()) warm.join();  // long done by the time a tool prints
      auto t2 = Clock::now();
      ImGui::NewFrame();
      vexlo::ui::Frame cjk_frame;
      cjk_frame.fonts = &fonts;
      app.update(cjk_frame);
      ImGui::Render();
      const bool rebuilt = vexlo::add_missing_glyphs(*io.Fonts, fonts, cjk_frame.missing_glyphs);
      int cjk_w = 0, cjk_h = 0;
      io.Fonts->GetTexDataAsAlpha8(&px, &cjk_w, &cjk_h);  // the texture upload reads this
      const double ms = ms_since(t2);
      (run == 0 ? first_cjk_ms : cjk_ms).push_back(ms);
      if (!rebuilt || fonts.added[static_cast<int>(vexlo::TextFont::Mono)].size() < 500)
        std::printf("warning: the CJK frame added %zu code points\n",
                    fonts.added[static_cast<int>(vexlo::TextFont::Mono)].size());
      ImGui::DestroyContext(ctx);
    }
    std::printf("scale %.1f: font atlas %.1f ms (CPU %.1f ms, %dx%d), app state + first frame %.2f ms (median of 7)\n",
                scale, median(fonts_ms), median(fonts_cpu_ms), atlas_w, atlas_h, median(first_frame_ms));
    std::printf(
        "scale %.1f: frame with 500 new CJK characters + atlas rebuild %.1f ms (median of 6), "
        "%.1f ms the first time in the process\n",
        scale, median(cjk_ms), first_cjk_ms.front());
    first_cjk_ms.clear();
  }
}
