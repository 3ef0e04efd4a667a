// CPU time per frame of the whole window on the Config Editor tab while keys are typed
// into the editor field, with a 1 MB document beside the same field with a 2 KB one.
// Headless: the program's fonts and real frames of the toolkit, no renderer.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "bench_stats.h"
#include "imgui.h"
#include "support/item_recorder.h"
#include "ui/fonts.h"

namespace {
using bench::cpu_ms;

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// A configuration document as the device writes it: nested objects, two-space indents,
// strings, numbers and booleans, about `bytes` long.
std::string document(std::size_t bytes) {
  std::string doc = "{\n  \"settings\": [\n";
  for (int i = 0; doc.size() < bytes; ++i) {
    if (i > 0) doc += ",\n";
    doc += "    {\n      \"id\": " + std::to_string(i) + ",\n      \"name\": \"channel_" + std::to_string(i) +
           "\",\n      \"enabled\": " + (i % 3 ? "true" : "false") + ",\n      \"gain\": " + std::to_string(i % 97) +
           ".5\n    }";
  }
  doc += "\n  ]\n}\n";
  return doc;
}

struct Result {
  double typed_median = 0, typed_p90 = 0, typed_max = 0, still_median = 0;
  std::size_t lines = 0;
};

// A fresh toolkit context per document: the field's state must not carry over.
class Bench {
 public:
  Bench() {
    ctx_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(960, 720);
    io.DeltaTime = 1.0f / 60.0f;
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
    ImGui::StyleColorsDark();
    fonts_ = vexlo::load_fonts(*io.Fonts, 1.0f);
    vexlo::item_hooks::install(ctx_, &recorder_);
  }
  ~Bench() {
    vexlo::item_hooks::install(ctx_, nullptr);
    ImGui::DestroyContext(ctx_);
  }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;
  bool real_fonts() const { return !fonts_.fallback; }

  // One whole frame of the window, as the shell runs it; its CPU time in ms.
  double frame(vexlo::ToolApp& app) {
    recorder_.items.clear();
    const double t0 = cpu_ms();
    ImGui::NewFrame();
    vexlo::ui::Frame frame;
    frame.fonts = &fonts_;
    app.update(frame);
    ImGui::Render();
    if (frame.glyphs_missing()) vexlo::add_missing_glyphs(*ImGui::GetIO().Fonts, fonts_, frame.missing_glyphs);
    const double ms = cpu_ms() - t0;
    ImGui::GetIO().InputQueueCharacters.resize(0);
    return ms;
  }

  Result run(const std::string& text, int typed_frames, bool at_end) {
    vexlo::ToolApp app;
    app.tab = vexlo::Tab::ConfigEditor;
    app.config_editor.replace(vexlo::ConfigDoc::Factory, text);
    for (int i = 0; i < 3; ++i) frame(app);
    // Click into the field (the tall unlabelled item) near its top, as the operator does.
    ImVec2 at(-1, -1);
    for (const auto& item : recorder_.items)
      if (item.label.empty() && item.max.y - item.min.y > 100) at = ImVec2(item.center().x, item.min.y + 40);
    if (at.x < 0) std::printf("warning: no editor field drawn\n");
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frame(app);
    io.MouseDown[0] = true;
    frame(app);
    io.MouseDown[0] = false;
    frame(app);
    if (at_end) {  // Ctrl+End: the cursor to the end of the text
      io.KeyCtrl = true;
      io.KeysDown[ImGuiKey_End] = true;
      frame(app);
      io.KeysDown[ImGuiKey_End] = false;
      io.KeyCtrl = false;
      frame(app);
    }

    Result r;
    std::vector<double> typed, still;
    const std::string keys = "\"typed\": 1, ";
    for (int i = 0; i < typed_frames; ++i) {
      io.AddInputCharacter(static_cast<unsigned>(keys[static_cast<std::size_t>(i) % keys.size()]));
      typed.push_back(frame(app));
      still.push_back(frame(app));  // the frame after a key, with nothing new (cursor blink)
    }
    const std::string& now = app.config_editor.factory.text;
    if (now.size() != text.size() + static_cast<std::size_t>(typed_frames))
      std::printf("warning: %zu characters typed, the document grew by %zu\n", static_cast<std::size_t>(typed_frames),
                  now.size() - text.size());
    r.lines = static_cast<std::size_t>(std::count(now.begin(), now.end(), '\n')) + 1;
    r.typed_median = percentile(typed, 0.5);
    r.typed_p90 = percentile(typed, 0.9);
    r.typed_max = percentile(typed, 1.0);
    r.still_median = percentile(still, 0.5);
    return r;
  }

 private:
  ImGuiContext* ctx_ = nullptr;
  vexlo::Fonts fonts_;
  vexlo::item_hooks::Recorder recorder_;
};

}  // namespace

int main() {
  std::printf("Config Editor, 960x720 window, %s fonts: CPU time per frame in ms while typing into the field\n\n",
              Bench().real_fonts() ? "the program's" : "built-in fallback");
  std::printf("%-9s %-6s %9s %8s %12s %9s %9s %14s\n", "document", "typing", "bytes", "lines", "key: median", "p90",
              "max", "no key: median");
  const struct {
    const char* name;
    std::size_t bytes;
    int frames;
  } sizes[] = {{"2 KB", 2'000, 200}, {"1 MB", 1'000'000, 60}};
  double small = 0, worst = 0;
  for (const auto& s : sizes) {
    const std::string text = document(s.bytes);
    for (const bool at_end : {false, true}) {
      const Result r = Bench().run(text, s.frames, at_end);
      std::printf("%-9s %-6s %9zu %8zu %12.3f %9.3f %9.3f %14.3f\n", s.name, at_end ? "end" : "top", text.size(),
                  r.lines, r.typed_median, r.typed_p90, r.typed_max, r.still_median);
      if (s.bytes < 10'000) small = std::max(small, r.typed_median);
      else worst = std::max(worst, r.typed_median);
      std::fflush(stdout);
    }
  }
  std::printf("\nkey: the frame that takes one typed character (medians of 200 / 60 keys, typed at the top\n");
  std::printf("or the end of the document); no key: the frame after it, field focused, nothing typed.\n");
  std::printf("max: the first keys grow the toolkit's buffers (its copy of the text, four bytes a character).\n");
  std::printf("1 MB frame with a key: %.2f ms, %.1fx the 2 KB one (target <= 4 ms)\n", worst, worst / small);
  return 0;
}
