// The window by keys alone: Tab and Shift+Tab reach every control of every tab in drawing
// order with a visible focus frame, Space and Enter press, Ctrl+Tab changes the tab, and the
// config editor keeps Tab and Shift+Tab for its text until Escape or Ctrl+Tab leaves it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dist_fixture.h"
#include "imgui_internal.h"

namespace vexlo::test {
namespace {

constexpr const char* kRun = "\u25B6  Run update_firmware.exe";
constexpr const char* kOverwrite = "Also rebuild and flash filesystem (--overwrite-config)";

class Keyboard : public DistFixture {
 protected:
  Keyboard() {
    for (const char* tool : {"update_firmware.exe", "upload_filesystem.exe", "extract_config.exe"}) install(tool);
    frame();
    frame();
  }
  void press(ImGuiKey key, bool ctrl = false, bool shift = false) {
    h.chord(key, ctrl, shift, [&](ui::Frame& f) { app.update(f); });
  }
  static ImGuiID focus() { return GImGui->NavId; }
  static bool editing() { return GImGui->ActiveId != 0 && GImGui->ActiveId == GImGui->NavId; }
  // The enabled controls of the last frame, in drawing order.
  std::vector<ImGuiID> controls() const {
    std::vector<ImGuiID> out;
    for (const auto& item : h.items())
      if (item.kind == item_hooks::Kind::Item && item.enabled) out.push_back(item.id);
    return out;
  }
  const testing::DrawnItem* item(ImGuiID id) const {
    for (const auto& i : h.items())
      if (i.kind == item_hooks::Kind::Item && i.id == id) return &i;
    return nullptr;
  }
  // Whether the focus frame is drawn around the control in focus: the toolkit's highlight
  // colour painted on its edge.
  bool focus_frame_drawn() const {
    const testing::DrawnItem* it = item(focus());
    if (!it || GImGui->NavDisableHighlight) return false;
    // White; the hint's brown around its button, the dark of the verdict band's text around
    // the band's buttons.
    const bool on_band =
        app.band_drawn && ImRect(app.band_drawn->min, app.band_drawn->max).Contains(ImRect(it->min, it->max));
    const ImU32 color = on_band                  ? kVerdictText
                        : it->label == "Dismiss" ? IM_COL32(120, 80, 0, 255)
                                                 : IM_COL32(255, 255, 255, 255);
    ImRect around(it->min, it->max);
    around.Expand(6.0f);
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l)
      for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
        if (v.col == color && around.Contains(v.pos)) return true;
    return false;
  }
  // Tab (or Shift+Tab) until the focus comes back round; the controls met, in order.
  std::vector<ImGuiID> walk(bool backwards) {
    std::vector<ImGuiID> met;
    for (int i = 0; i < 60; ++i) {
      press(ImGuiKey_Tab, false, backwards);
      if (!met.empty() && focus() == met.front()) break;
      met.push_back(focus());
      EXPECT_TRUE(focus_frame_drawn()) << "no focus frame on step " << i;
    }
    return met;
  }
  // Walks the tab both ways: every enabled control once, in drawing order and its reverse.
  void walk_tab(const char* name) {
    SCOPED_TRACE(name);
    std::vector<ImGuiID> forward = walk(false);
    const std::vector<ImGuiID> drawn = controls();
    ASSERT_EQ(forward.size(), drawn.size());
    std::rotate(forward.begin(), std::find(forward.begin(), forward.end(), drawn.front()), forward.end());
    EXPECT_EQ(forward, drawn) << "Tab goes through the controls in drawing order";
    std::vector<ImGuiID> backward = walk(true);
    std::reverse(backward.begin(), backward.end());
    ASSERT_EQ(backward.size(), drawn.size());
    std::rotate(backward.begin(), std::find(backward.begin(), backward.end(), drawn.front()), backward.end());
    EXPECT_EQ(backward, drawn) << "Shift+Tab goes the other way";
  }
  // Tabs until the control labelled `label` has the focus.
  bool tab_to(std::string_view label) {
    for (int i = 0; i < 60; ++i) {
      const testing::DrawnItem* it = item(focus());
      if (it && it->label == label) return true;
      press(ImGuiKey_Tab);
    }
    ADD_FAILURE() << "Tab never reached \"" << label << "\"";
    return false;
  }
};

TEST_F(Keyboard, EveryTabByKeysAloneAndTheFlashStartsWithEnter) {
  app.job.show_boot_hint = true;
  frame();
  walk_tab("Firmware");
  // Space ticks the box, Enter on the run button starts the flash.
  ASSERT_TRUE(tab_to(kOverwrite));
  press(ImGuiKey_Space);
  EXPECT_TRUE(app.firmware_overwrite_config);
  // The backup box comes with it; Space unticks it, so Run flashes at once.
  ASSERT_TRUE(tab_to("Back up the device's files first"));
  press(ImGuiKey_Space);
  EXPECT_FALSE(app.firmware.backup_first);
  // Enter on "Dismiss" takes the hint away.
  ASSERT_TRUE(tab_to("Dismiss"));
  press(ImGuiKey_Enter);
  EXPECT_FALSE(app.job.show_boot_hint);
  ASSERT_TRUE(tab_to(kRun));
  press(ImGuiKey_Enter);
  EXPECT_TRUE(app.runner.running) << "Enter pressed the run button";
  run_until_idle();
  ASSERT_EQ(calls("update_firmware.exe").size(), 1u);
  EXPECT_EQ(calls("update_firmware.exe")[0].args, (std::vector<std::string>{"--silent", "--overwrite-config"}));

  press(ImGuiKey_Tab, true);
  EXPECT_EQ(app.tab, Tab::Filesystem);
  ASSERT_NE(item(focus()), nullptr);
  EXPECT_EQ(item(focus())->label, "Filesystem") << "the new tab's label has the focus";
  EXPECT_TRUE(focus_frame_drawn());
  walk_tab("Filesystem");
  press(ImGuiKey_Tab, true);
  EXPECT_EQ(app.tab, Tab::ConfigEditor);
  walk_tab("Config Editor");
  press(ImGuiKey_Tab, true);
  EXPECT_EQ(app.tab, Tab::Runs);
  walk_tab("Runs");
  press(ImGuiKey_Tab, true);
  EXPECT_EQ(app.tab, Tab::Firmware) << "Ctrl+Tab goes round";
  press(ImGuiKey_Tab, true, true);
  EXPECT_EQ(app.tab, Tab::Runs) << "Ctrl+Shift+Tab goes back";
  EXPECT_FALSE(GImGui->NavWindowingTarget) << "the toolkit's window switcher stays out of it";
}

TEST_F(Keyboard, TheEditorKeepsTabUntilEscapeOrCtrlTab) {
  app.tab = Tab::ConfigEditor;
  app.config_editor.replace(ConfigDoc::Factory, "{\n\"a\": 1\n}\n");
  frame();
  frame();
  // The editor: the control without a label of its own drawn before the upload group.
  const auto editor = [&]() -> ImGuiID {
    ImGuiID last = 0;
    for (const auto& i : h.items()) {
      if (i.label == "Include current_config.json") return last;
      if (i.kind == item_hooks::Kind::Item && i.label.empty()) last = i.id;
    }
    return 0;
  };
  for (int i = 0; i < 40 && focus() != editor(); ++i) press(ImGuiKey_Tab);
  ASSERT_EQ(focus(), editor());
  EXPECT_TRUE(focus_frame_drawn());
  EXPECT_FALSE(editing()) << "Tab alone only comes to the editor";
  press(ImGuiKey_Enter);
  ASSERT_TRUE(editing()) << "Enter starts editing";
  press(ImGuiKey_End, true);  // to the end of the text
  press(ImGuiKey_Tab);
  EXPECT_EQ(app.config_editor.factory.text, "{\n\"a\": 1\n}\n\t") << "Tab is text while editing";
  press(ImGuiKey_Tab, false, true);
  EXPECT_EQ(app.config_editor.factory.text, "{\n\"a\": 1\n}\n") << "Shift+Tab takes the indentation off";
  EXPECT_TRUE(editing());
  h.type("x");
  frame();
  press(ImGuiKey_Escape);
  EXPECT_FALSE(editing()) << "Escape leaves the editor";
  EXPECT_EQ(focus(), editor()) << "the focus stays on it";
  EXPECT_EQ(app.config_editor.factory.text, "{\n\"a\": 1\n}\nx") << "with the edit kept";
  press(ImGuiKey_Tab);
  EXPECT_NE(focus(), editor()) << "then Tab goes on to the next control";
  EXPECT_EQ(item(focus())->label, "Include current_config.json");

  // Ctrl+Tab leaves it as well, for the next tab.
  press(ImGuiKey_Tab, false, true);
  press(ImGuiKey_Enter);
  ASSERT_TRUE(editing());
  press(ImGuiKey_Tab, true);
  EXPECT_EQ(app.tab, Tab::Runs);
  EXPECT_EQ(GImGui->ActiveId, 0u);
  EXPECT_EQ(app.config_editor.factory.text, "{\n\"a\": 1\n}\nx") << "Ctrl+Tab typed nothing";
}

// While a question is open, Tab goes round its own buttons only, Ctrl+Tab changes nothing
// behind it, and Enter answers.
TEST_F(Keyboard, AnOpenQuestionKeepsTheKeys) {
  app.tab = Tab::ConfigEditor;
  app.config_editor.question = UnsentEditsQuestion{UnsentEditsQuestion::Then::Extract, "Replace them?", {}};
  frame();
  frame();
  ASSERT_NE(h.find("Replace"), nullptr);
  std::vector<std::string> met;
  for (int i = 0; i < 6; ++i) {
    press(ImGuiKey_Tab);
    ASSERT_NE(item(focus()), nullptr);
    met.push_back(item(focus())->label);
    EXPECT_TRUE(focus_frame_drawn());
  }
  for (std::size_t i = 0; i < met.size(); ++i) {
    EXPECT_TRUE(met[i] == "Replace" || met[i] == "Keep editing") << met[i];
    if (i > 0) {
      EXPECT_NE(met[i], met[i - 1]);
    }
  }
  press(ImGuiKey_Tab, true);
  EXPECT_EQ(app.tab, Tab::ConfigEditor);
  ASSERT_TRUE(tab_to("Keep editing"));
  press(ImGuiKey_Enter);
  EXPECT_FALSE(app.config_editor.question) << "Enter on \"Keep editing\" answered";
  EXPECT_FALSE(app.runner.running) << "and nothing was started";
}

// A question opened from the keyboard has the answer that leaves everything as it was in
// focus: Tab to the button, Enter, and Enter again answers "Keep".
TEST_F(Keyboard, AQuestionOpensWithTheKeepingAnswerInFocus) {
  {
    SCOPED_TRACE("Stop");
    fs::copy_file(VEXLO_RUNNER_CHILD, dir() / "update_firmware.exe", fs::copy_options::overwrite_existing);
    app.runner.start(dir() / "update_firmware.exe", {"sleep:60000"}, std::nullopt);
    frame();
    ASSERT_TRUE(tab_to("\u25A0  Stop"));
    press(ImGuiKey_Enter);
    frame();
    ASSERT_NE(h.find("Stop update_firmware.exe?"), nullptr);
    ASSERT_NE(item(focus()), nullptr);
    EXPECT_EQ(item(focus())->label, "Keep running");
    EXPECT_TRUE(focus_frame_drawn());
    press(ImGuiKey_Enter);
    frame();
    EXPECT_EQ(h.find("Stop update_firmware.exe?"), nullptr) << "Enter answered";
    EXPECT_FALSE(app.runner.stopping()) << "and the flash goes on";
    EXPECT_TRUE(app.runner.running);
    app.runner.stop();
    run_until_idle();
  }
  {
    SCOPED_TRACE("unsent edits");
    app.tab = Tab::ConfigEditor;
    app.config_editor.factory.text = "{\"edited\": true}";
    frame();
    ASSERT_TRUE(tab_to("\u27F3  Extract from device"));
    press(ImGuiKey_Enter);
    frame();
    ASSERT_TRUE(app.config_editor.question);
    ASSERT_NE(item(focus()), nullptr);
    EXPECT_EQ(item(focus())->label, "Keep editing");
    press(ImGuiKey_Enter);
    EXPECT_FALSE(app.config_editor.question) << "Enter answered";
    EXPECT_FALSE(app.runner.running) << "nothing was started";
    EXPECT_EQ(app.config_editor.factory.text, "{\"edited\": true}");
  }
}

// The log reached with Tab and entered with Enter takes the arrows for its selection; the
// focus stays on it until Tab moves on.
TEST_F(Keyboard, TheLogTakesTheArrowsOnceEntered) {
  for (int i = 0; i < 50; ++i) app.log.append_line("line " + std::to_string(i));
  frame();
  const auto log_id = [&]() -> ImGuiID {  // the last control without a label of its own
    ImGuiID last = 0;
    for (const auto& i : h.items())
      if (i.kind == item_hooks::Kind::Item && i.label.empty()) last = i.id;
    return last;
  };
  for (int i = 0; i < 40 && focus() != log_id(); ++i) press(ImGuiKey_Tab);
  ASSERT_EQ(focus(), log_id());
  EXPECT_TRUE(focus_frame_drawn());
  press(ImGuiKey_Enter);
  EXPECT_TRUE(app.log_view.focused());
  press(ImGuiKey_Home, true);  // the caret to the start of the log
  press(ImGuiKey_DownArrow, false, true);
  press(ImGuiKey_DownArrow, false, true);
  EXPECT_EQ(focus(), log_id()) << "the arrows moved the focus away from the log";
  EXPECT_EQ(app.log_view.selected_text(app.log), "line 0\nline 1\n");
  press(ImGuiKey_Tab);
  EXPECT_NE(focus(), log_id());
  EXPECT_FALSE(app.log_view.focused()) << "the log gives up the keys with the focus";
}

}  // namespace
}  // namespace vexlo::test
