// What changes on screen without input is drawn without input: the frames a change needs
// are asked for, and the frames the window draws while no input comes show it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/dist_fixture.h"
#include "imgui_internal.h"
#include "support/eventually.h"

namespace vexlo::test {
namespace {

class UnpromptedFrames : public DistFixture {
 protected:
  int idle() {
    return h.idle_frames([&](ui::Frame& f) { app.update(f); });
  }
  // The window of a popup or child whose name contains `part`, if it was drawn in the last frame.
  static const ImGuiWindow* drawn_window(std::string_view part) {
    for (const ImGuiWindow* w : GImGui->Windows)
      if (w->Active && std::string_view(w->Name).find(part) != std::string_view::npos) return w;
    return nullptr;
  }
  // Where every window drawn in the last frame lay, in the terms a frame on screen shows.
  static std::vector<std::string> places() {
    std::vector<std::string> out;
    for (const ImGuiWindow* w : GImGui->Windows)
      if (w->Active)
        out.push_back(std::string(w->Name) + " at " + std::to_string(w->Pos.x) + "," + std::to_string(w->Pos.y) +
                      " size " + std::to_string(w->Size.x) + "x" + std::to_string(w->Size.y) + " scroll " +
                      std::to_string(w->Scroll.y) + (w->ScrollbarX ? " bar x" : "") + (w->ScrollbarY ? " bar y" : ""));
    return out;
  }
  // The frames asked for drawn, the next input's frame finds every window where they left it.
  void expect_settled(const char* what) {
    idle();
    const auto before = places();
    frame();
    EXPECT_EQ(places(), before) << what;
  }
};

// A document that outgrows the editor while no input comes: the editor narrows for its scroll
// bar in the frame after, and that frame is drawn too.
TEST_F(UnpromptedFrames, TheEditorsScrollBarComesWithoutInput) {
  app.tab = Tab::ConfigEditor;
  frame();
  idle();
  for (int i = 0; i < 200; ++i) app.config_editor.factory.text += "\"key" + std::to_string(i) + "\": 1,\n";
  frame();  // the frame that took the document in (a job's output woke the window)
  expect_settled("the editor got its scroll bar only with the next input");
}

// The pointer resting on a control near the right edge: its hover text is kept inside the
// screen once its size is known, in a frame drawn without the pointer moving.
TEST_F(UnpromptedFrames, AHoverTextAtTheEdgeSettlesWithoutInput) {
  frame();
  const auto* sound = find("Sound");
  ASSERT_NE(sound, nullptr);
  h.move_mouse(ImVec2(sound->max.x - 1, sound->center().y));
  frame();
  expect_settled("the hover text moved only with the next input");
}

// The Stop question open when the job ends by itself: its box leaves the screen at once.
TEST_F(UnpromptedFrames, TheStopQuestionGoesWhenTheJobEnds) {
  app.runner.running = "update_firmware.exe";
  frame();
  ASSERT_TRUE(click("\u25A0  Stop"));
  frame();
  ASSERT_NE(find("Stop update_firmware.exe?"), nullptr);
  ASSERT_TRUE(app.runner.tx.send(Exited{"update_firmware.exe", 0}));
  frame();  // the frame a running job asked for takes in the exit line
  idle();
  EXPECT_EQ(drawn_window("##confirm_stop"), nullptr) << "the question's box is still on screen";
  EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr) << "the window behind it is still dimmed";
}

// A question asked with no input (a close over edits that were not uploaded) is drawn whole,
// its dimmed background at full strength.
TEST_F(UnpromptedFrames, AQuestionAndItsDimmedBackgroundShowWhole) {
  frame();
  app.config_editor.factory.text = "{\"edited\": 1}";
  ASSERT_FALSE(app.may_close_now());
  frame();  // the close woke the window
  idle();
  EXPECT_NE(find("factory_config.json has edits that were not uploaded. Close anyway?"), nullptr);
  EXPECT_EQ(GImGui->DimBgRatio, 1.0f);
  ASSERT_TRUE(click("Keep editing"));
  idle();
  EXPECT_EQ(drawn_window("##unsent_edits"), nullptr);
}

// An extraction's tool ends by itself: the frame that takes its exit line starts reading
// the extracted files, and the frames after it watch that work until the documents show,
// with no input to wake the window.
TEST_F(UnpromptedFrames, AnExtractionsFilesShowWhenTheirReadingEnds) {
  app.tab = Tab::ConfigEditor;
  const fs::path extracted = dir() / "extracted" / "editor_20270103_080000";
  fs::create_directories(extracted);
  std::ofstream(extracted / "factory_config_20270103_080000.json") << "{\"extracted\": 1}";
  HeldWorker worker(app.config_editor);
  app.config_editor.pending_extract_dir = extracted;
  app.runner.running = "extract_config.exe";
  frame();
  ASSERT_TRUE(app.runner.tx.send(Exited{"extract_config.exe", 0}));
  frame();  // the frame a running job asked for takes in the exit line
  ASSERT_NE(app.config_editor.file_work, nullptr) << "the files are not being read";
  EXPECT_GT(idle(), 0) << "nothing watches the reading";
  worker.release();
  // The window draws on while the reading runs, and stops only once it has been taken in.
  ASSERT_TRUE(eventually([&] { return idle() == 0 || !app.config_editor.file_work; }, std::chrono::seconds(10)));
  EXPECT_EQ(app.config_editor.file_work, nullptr) << "the frames stopped before the reading ended";
  EXPECT_EQ(app.config_editor.factory.text, "{\"extracted\": 1}");
}

// A megabyte pasted into the editor: the view goes to the cursor at its end.
TEST_F(UnpromptedFrames, AMegabytePastedShowsItsEnd) {
  app.tab = Tab::ConfigEditor;
  frame();
  frame();
  const auto draw = [&](ui::Frame& f) { app.update(f); };
  for (const auto& item : h.items())
    if (item.label.empty() && item.max.y - item.min.y > 100) {
      h.click(item.center(), draw);
      break;
    }
  ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the editor has the keyboard";
  std::string pasted;
  for (int i = 0; pasted.size() < (1u << 20); ++i) pasted += "  \"key" + std::to_string(i) + "\": 12345678,\n";
  h.clipboard = pasted;
  h.chord(ImGuiKey_V, true, false, draw);
  for (int i = 0; i < 3; ++i) frame();  // the window's frames after input
  idle();
  ASSERT_EQ(app.config_editor.factory.text, pasted);
  const ImGuiWindow* scroll = drawn_window("editor_scroll");
  ASSERT_NE(scroll, nullptr);
  EXPECT_GT(scroll->ScrollMax.y, 0.0f);
  EXPECT_EQ(scroll->Scroll.y, scroll->ScrollMax.y) << "the view stayed away from the cursor at the end";
}

}  // namespace
}  // namespace vexlo::test
