// Stop in the status bar and a close that waits for the job, drawn headless over real jobs:
// runner_child under the tools' names, stopped for real.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/dist_fixture.h"
#include "imgui_internal.h"
#include "support/scratch_dir.h"
#include "support/ui_harness.h"

namespace vexlo {
namespace {

using namespace std::chrono_literals;
using testing::DrawnItem;
using testing::UiHarness;

constexpr const char* kStop = "\u25A0  Stop";
#ifdef _WIN32
constexpr int kStoppedCode = 1;
#else
constexpr int kStoppedCode = -1;
#endif

class StopTest : public test::DistFixture {
 protected:
  // Starts runner_child under the name of `tool`, sleeping for a minute.
  void start_as(const std::string& tool, std::vector<std::string> args = {"sleep:60000"}) {
    const std::filesystem::path copy = dir() / tool;
    std::filesystem::copy_file(VEXLO_RUNNER_CHILD, copy, std::filesystem::copy_options::overwrite_existing);
    app.runner.start(copy, std::move(args), std::nullopt);
    frame();
  }
  // Frames until the job's exit line, as the window draws them; false after `limit`.
  bool frames_until_idle(std::chrono::seconds limit) {
    return frames_until([&] { return !app.runner.running; }, limit);
  }
  bool log_has(const std::string& line) const { return app.log.text().find(line + "\n") != std::string::npos; }
};

// extract_config.exe only reads from the device: Stop ends it at once, no question asked.
// Where SIGTERM exists the tool ignores it, so it outlives the next frames until the kill.
TEST_F(StopTest, ExtractStopsAtOnceWithItsLines) {
#ifdef _WIN32
  start_as("extract_config.exe");
#else
  start_as("extract_config.exe", {"ignore-term", "sleep:60000"});
#endif
  ASSERT_TRUE(shown(kStop));
  EXPECT_TRUE(h.find(kStop)->enabled);
  ASSERT_TRUE(click(kStop));
  frame();
  EXPECT_FALSE(shown("Keep running"));
  if (app.runner.running) {
    EXPECT_TRUE(app.runner.stopping());
    ASSERT_TRUE(shown(kStop));
    EXPECT_FALSE(h.find(kStop)->enabled) << "asked once is enough";
  }
  ASSERT_TRUE(frames_until_idle(5s));
  EXPECT_TRUE(log_has("Stopping extract_config.exe\u2026"));
  EXPECT_TRUE(log_has("--- extract_config.exe exited with code " + std::to_string(kStoppedCode) + " ---"));
  EXPECT_LT(app.log.text().find("Stopping"), app.log.text().find("--- extract_config.exe"));
  EXPECT_FALSE(shown(kStop)) << "no job, no Stop";
}

// The tools that write to the device ask first; Escape, "Keep running" and Enter leave the
// tool at work, "Stop" stops it.
TEST_F(StopTest, WritersAskFirstAndOnlyStopStops) {
  struct Case {
    const char* tool;
    const char* leaves;  // what the question says a stop leaves behind
  };
  for (const Case& c : {Case{"update_firmware.exe", "without working firmware"},
                        Case{"upload_filesystem.exe", "an incomplete file system"}}) {
    SCOPED_TRACE(c.tool);
    app.log.clear();
    start_as(c.tool);
    const std::string question = std::string("Stop ") + c.tool + "?";

    ASSERT_TRUE(click(kStop));
    frame();
    ASSERT_TRUE(shown(question));
    const std::optional<std::string> warning = stop_warning(c.tool);
    ASSERT_TRUE(warning);
    EXPECT_NE(warning->find(c.leaves), std::string::npos);
    EXPECT_TRUE(shown(*warning));
    h.chord(ImGuiKey_Escape, false, false, [&](ui::Frame& f) { app.update(f); });
    frame();
    EXPECT_FALSE(shown(question)) << "Escape keeps it running";

    ASSERT_TRUE(click(kStop));
    frame();
    ASSERT_TRUE(click("Keep running"));
    frame();
    EXPECT_FALSE(shown(question));
    EXPECT_FALSE(app.runner.stopping());
    EXPECT_EQ(app.log.text().find("Stopping"), std::string::npos);
    EXPECT_TRUE(app.runner.running) << "still at work";

    // Asked with a click, the safe answer shows the focus all the same: Enter gives it.
    ASSERT_TRUE(click(kStop));
    frame();
    ASSERT_TRUE(shown(question));
    h.chord(ImGuiKey_Enter, false, false, [&](ui::Frame& f) { app.update(f); });
    frame();
    EXPECT_FALSE(shown(question)) << "Enter keeps it running";
    EXPECT_FALSE(app.runner.stopping());

    ASSERT_TRUE(click(kStop));
    frame();
    ASSERT_TRUE(click("Stop"));
    ASSERT_TRUE(frames_until_idle(5s));
    EXPECT_TRUE(log_has(std::string("Stopping ") + c.tool + "\u2026"));
    EXPECT_TRUE(log_has(std::string("--- ") + c.tool + " exited with code " + std::to_string(kStoppedCode) + " ---"));
    frame();
    EXPECT_FALSE(shown(question));
  }
}

// The question goes away by itself when the tool ends while it is open.
TEST_F(StopTest, QuestionGoesWhenTheToolEndsMeanwhile) {
  app.runner.running = "update_firmware.exe";
  frame();
  ASSERT_TRUE(click(kStop));
  frame();
  ASSERT_TRUE(shown("Stop update_firmware.exe?"));
  ASSERT_TRUE(app.runner.tx.send(Exited{"update_firmware.exe", 0}));
  frame();
  frame();
  EXPECT_FALSE(shown("Stop update_firmware.exe?"));
  EXPECT_FALSE(app.confirming_stop);
}

// A close during a job: the status bar says what the close waits for, Stop stays, and
// nothing else can be used.
TEST_F(StopTest, ClosingDisablesEverythingButStop) {
  app.runner.running = "update_firmware.exe";
  app.closing = true;
  frame();
  EXPECT_TRUE(shown("Closing when update_firmware.exe has finished"));
  EXPECT_FALSE(shown("Running: update_firmware.exe"));
  ASSERT_TRUE(shown(kStop));
  EXPECT_TRUE(h.find(kStop)->enabled);
  std::vector<std::string> usable;
  for (const DrawnItem& item : h.items())
    if (item.kind == item_hooks::Kind::Item && item.enabled && item.label != kStop) usable.push_back(item.label);
  EXPECT_EQ(usable, std::vector<std::string>{}) << "only Stop may be used while closing";
  for (const char* label : {"Filesystem", "Clear log"}) {
    ASSERT_TRUE(shown(label)) << label;
    EXPECT_FALSE(h.find(label)->enabled) << label;
  }
  // The tab labels look as they act: in the grey of disabled text, dimmed as disabled
  // controls are.
  ImVec4 grey = ImGui::GetStyle().Colors[ImGuiCol_TextDisabled];
  grey.w *= ImGui::GetStyle().DisabledAlpha;
  const ImU32 disabled_text = ImGui::ColorConvertFloat4ToU32(grey);
  for (const char* label : {"Firmware", "Filesystem", "Config Editor"}) {
    ASSERT_TRUE(shown(label)) << label;
    const ImRect rect(h.find(label)->min, h.find(label)->max);
    bool grey_text = false, other_text = false;
    const ImDrawData* data = ImGui::GetDrawData();
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    for (int l = 0; l < data->CmdListsCount; ++l)
      for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
        if (rect.Contains(v.pos) && (v.uv.x != white.x || v.uv.y != white.y))
          (v.col == disabled_text ? grey_text : other_text) = true;
    EXPECT_TRUE(grey_text && !other_text) << label;
  }
}

}  // namespace
}  // namespace vexlo
