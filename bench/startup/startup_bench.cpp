// What start-up costs before the first frame, without a window: building the font atlas
// at 100 % and 150 % scale, creating the application state, and drawing the first frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/app.h"
#include "app/fonts.h"
#include "imgui.h"

namespace {
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
}  // namespace

int main() {
  for (float scale : {1.0f, 1.5f}) {
    std::vector<double> fonts_ms, first_frame_ms;
    int atlas_w = 0, atlas_h = 0;
    for (int run = 0; run < 7; ++run) {
      ImGuiContext* ctx = ImGui::CreateContext();
      ImGuiIO& io = ImGui::GetIO();
      io.IniFilename = nullptr;
      io.DisplaySize = ImVec2(960 * scale, 720 * scale);
      io.DeltaTime = 1.0f / 60;
      auto t0 = Clock::now();
      vexlo::Fonts fonts = vexlo::load_fonts(*io.Fonts, scale);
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
      ImGui::DestroyContext(ctx);
    }
    std::printf("scale %.1f: font atlas %.1f ms (%dx%d), app state + first frame %.2f ms (median of 7)\n", scale,
                median(fonts_ms), atlas_w, atlas_h, median(first_frame_ms));
  }
}
