// "Changes" in the Config Editor: the toggle that shows the active document's changes in
// place of the editor, the line beside "Validate and Upload" that counts them, and the text
// they are counted against, which loads, extractions and uploads set. Real frames of the
// whole window, keys typed into the real editor, real tools.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config_editor_tab.h"
#include "app/dist_fixture.h"

namespace vexlo::test {
namespace {

constexpr const char* kExtract = "\u27F3  Extract from device";
constexpr const char* kLoad = "\U0001F4C2  Load from file\u2026";
constexpr const char* kUpload = "\u25B6  Validate and Upload";
constexpr const char* kNoChanges = "No changes since this document was last loaded, extracted or uploaded.";

class ConfigChanges : public DistFixture {
 protected:
  ConfigEditorState& state() { return app.config_editor; }
  void show_tab() {
    app.tab = Tab::ConfigEditor;
    frame();
  }
  void load(const std::string& name, const std::string& bytes) {
    test::write_bytes(dir() / name, bytes);
    dialogs->answer(dir() / name);
    ASSERT_TRUE(click(kLoad));
    finish_file_work();
  }
  // Clicks into the editor, goes to the start of line `line` (1-based) and types `text`,
  // then Enter when `enter`.
  void type_at_line(int line, const std::string& text, bool enter = false) {
    const auto draw = [&](ui::Frame& f) { app.update(f); };
    ImVec2 at;
    for (const auto& item : h.items())
      if (item.label.empty() && item.max.y - item.min.y > 100) {
        at = item.center();
        break;
      }
    ASSERT_GT(at.y, 0) << "no editor field drawn";
    h.click(at, draw);
    h.chord(ImGuiKey_Home, true, false, draw);
    for (int k = 1; k < line; ++k) h.chord(ImGuiKey_DownArrow, false, false, draw);
    h.type(text);
    frame();
    if (enter) h.chord(ImGuiKey_Enter, false, false, draw);
  }
  // Frames until the toolkit's clock has gone past the quiet time after an edit.
  void settle() {
    const double until = ImGui::GetTime() + kChangesSettle + 0.05;
    while (ImGui::GetTime() < until) frame();
  }
  std::string summary() const {
    for (const auto& item : h.items())
      if (item.label.rfind("factory_config.json: ", 0) == 0) return item.label;
    return "(no summary drawn)";
  }
  // The texts drawn inside the changes view, in order.
  std::vector<std::string> view_texts() const {
    std::vector<std::string> out;
    const auto* toggle = find("Changes");
    const auto* group = find("Upload to device");
    if (!toggle || !group) return out;
    for (const auto& item : h.items())
      if (item.kind == item_hooks::Kind::Text && !item.hover && item.min.y > toggle->max.y && item.max.y < group->min.y)
        out.push_back(item.label);
    return out;
  }
};

// A CRLF document loaded, one line edited in the editor: counted once the typing has
// settled, shown with both line numbers, coloured, and without any line end change.
TEST_F(ConfigChanges, ToggleShowsTheActiveDocumentsChanges) {
  show_tab();
  load("factory_config.json", "{\r\n  \"a\": 1,\r\n  \"b\": \"\u00e9t\u00e9\"\r\n}\r\n");
  frame();
  EXPECT_EQ(summary(), "factory_config.json: no changes, current_config.json: no changes");
  ASSERT_TRUE(click("Changes"));
  EXPECT_TRUE(state().show_changes);
  EXPECT_EQ(view_texts(), std::vector<std::string>{kNoChanges});
  ASSERT_TRUE(click("Changes"));

  type_at_line(2, "  \"z\": 0,", true);  // a new line before line 2: Enter keeps CRLF
  ASSERT_EQ(state().factory.text.rfind("{\r\n  \"z\": 0,\r\n  \"a\"", 0), 0u) << state().factory.text;
  type_at_line(3, "x");  // and an edit of the line that was line 2
  EXPECT_EQ(summary(), "factory_config.json: no changes, current_config.json: no changes")
      << "worked out while the operator is still typing";
  ASSERT_TRUE(h.last_frame().repaint_after);
  EXPECT_LE(h.last_frame().repaint_after->count(), 300) << "the frame that counts them must come without input";
  settle();
  EXPECT_EQ(summary(), "factory_config.json: 2 lines changed, current_config.json: no changes");

  ASSERT_TRUE(click("Changes"));
  frame();  // glyphs met for the first time are in the atlas from the next frame on
  EXPECT_FALSE(h.last_frame().glyphs_missing());
  const std::vector<std::string> rows = view_texts();
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "1 1",
                      "  {",
                      "2  ",
                      "-   \"a\": 1,",
                      "  2",
                      "+   \"z\": 0,",
                      "  3",
                      "+ x  \"a\": 1,",
                      "3 4",
                      "    \"b\": \"\u00e9t\u00e9\"",
                      "4 5",
                      "  }",
                  }));
  const auto* removed = find("-   \"a\": 1,");
  const auto* added = find("+ x  \"a\": 1,");
  ASSERT_TRUE(removed && added);
  EXPECT_EQ(removed->color, ui::kRed);
  EXPECT_EQ(added->color, ui::kGreen);
  EXPECT_EQ(find("    \"b\": \"\u00e9t\u00e9\"")->color, ui::default_text_color());

  // The other document shows its own changes; the toggle stays on.
  ASSERT_TRUE(click("current_config.json"));
  EXPECT_EQ(view_texts(), std::vector<std::string>{kNoChanges});
  ASSERT_TRUE(click("factory_config.json"));
  EXPECT_EQ(view_texts().size(), rows.size());
  // Off: the editor is back with the edits in it.
  ASSERT_TRUE(click("Changes"));
  EXPECT_TRUE(view_texts().empty());
  EXPECT_EQ(state().factory.text, "{\r\n  \"z\": 0,\r\nx  \"a\": 1,\r\n  \"b\": \"\u00e9t\u00e9\"\r\n}\r\n");
}

// Long unchanged runs fold to three lines of context on each side of a change; a line
// whose only change is its end says so.
TEST_F(ConfigChanges, UnchangedRunsFoldAndLineEndChangesAreNamed) {
  std::string text;
  for (int k = 1; k <= 20; ++k) text += "line " + std::to_string(k) + "\n";
  show_tab();
  load("settings.json", text);
  state().show_changes = true;
  type_at_line(10, "");  // the editor is not drawn while the view is: nothing to type into
  EXPECT_EQ(state().factory.text, text);

  state().show_changes = false;
  frame();
  type_at_line(10, "#");
  type_at_line(21, "\r");  // the field lets no lone "\r" in: the text stays LF
  settle();
  state().show_changes = true;
  frame();
  EXPECT_EQ(view_texts(), (std::vector<std::string>{
                              "\u2026 6 unchanged lines",
                              " 7  7",
                              "  line 7",
                              " 8  8",
                              "  line 8",
                              " 9  9",
                              "  line 9",
                              "10   ",
                              "- line 10",
                              "   10",
                              "+ #line 10",
                              "11 11",
                              "  line 11",
                              "12 12",
                              "  line 12",
                              "13 13",
                              "  line 13",
                              "\u2026 7 unchanged lines",
                          }));

  // A CRLF line that came back with LF (changed outside the editor, which keeps line ends):
  // removed and added with the same text, the ends named. The view alone has drawn the
  // document: the characters new to the atlas are added for it.
  const ImFont* mono = h.fonts().mono;
  ASSERT_EQ(mono->FindGlyphNoFallback(0x6E29), nullptr) << "\u6E29 must be new to the atlas for this test";
  state().replace(ConfigDoc::Factory, "a\r\n\u6E29\u5BA4\r\n");
  state().factory.text = "a\n\u6E29\u5BA4\r\n";
  ++state().factory.revision;
  frame();
  frame();
  EXPECT_EQ(view_texts(), (std::vector<std::string>{"1  ", "- a", "  (line end CRLF)", "  1", "+ a", "  (line end LF)",
                                                    "2 2", "  \u6E29\u5BA4"}));
  EXPECT_EQ(summary(), "factory_config.json: 1 line changed (only its line end), current_config.json: no changes");
  EXPECT_NE(h.fonts().mono->FindGlyphNoFallback(0x6E29), nullptr);
  EXPECT_NE(h.fonts().mono->FindGlyphNoFallback(0x5BA4), nullptr);
  EXPECT_FALSE(h.last_frame().glyphs_missing());
}

// What the changes are counted against: the text last loaded, extracted or uploaded, for
// each document on its own. The line names only the documents an upload would send.
TEST_F(ConfigChanges, BaselineIsTheTextLastLoadedExtractedOrUploaded) {
  for (const fs::path& tool : {fs::path(VEXLO_SIM_UPLOAD), fs::path(VEXLO_SIM_EXTRACT)})
    fs::copy_file(tool, dir() / tool.filename());
  show_tab();
  load("factory_a.json", "{\n  \"f\": 1\n}\n");
  load("current_a.json", "{\n  \"c\": 1\n}\n");
  ASSERT_TRUE(click("factory_config.json"));
  type_at_line(2, " ");
  settle();
  EXPECT_EQ(summary(), "factory_config.json: 1 line changed, current_config.json: no changes");

  // Uploaded: counted against what was sent, once the tool has said it reached the device.
  ASSERT_TRUE(click(kUpload));
  run_until_idle();
  ASSERT_NE(app.log.text().find("--- upload_filesystem.exe exited with code 0 ---"), std::string::npos)
      << app.log.text();
  EXPECT_EQ(summary(), "factory_config.json: no changes, current_config.json: no changes");
  const std::string uploaded = state().factory.text;

  // Loaded: against the file.
  ASSERT_TRUE(click("current_config.json"));
  type_at_line(1, "[1, ");
  type_at_line(3, "]");
  settle();
  EXPECT_EQ(summary(), "factory_config.json: no changes, current_config.json: 2 lines changed");
  state().include_current = false;
  frame();
  EXPECT_EQ(summary(), "factory_config.json: no changes") << "current_config.json is not sent";
  state().include_current = true;
  test::write_bytes(dir() / "current_b.json", "{\n  \"c\": 2\n}\n");
  dialogs->answer(dir() / "current_b.json");
  ASSERT_TRUE(click(kLoad));
  finish_file_work();
  frame();
  ASSERT_TRUE(click("Replace"));  // the edits were not uploaded: asked first
  finish_file_work();
  EXPECT_EQ(h.last_frame().repaint_after, std::chrono::milliseconds(0)) << "the answer's load is drawn next";
  frame();
  EXPECT_EQ(summary(), "factory_config.json: no changes, current_config.json: no changes");

  // Extracted: against what the device gave back (the upload above), whatever was loaded
  // since.
  ASSERT_TRUE(click("factory_config.json"));
  type_at_line(1, "\n");
  settle();
  EXPECT_EQ(summary(), "factory_config.json: 1 line changed, current_config.json: no changes");
  ASSERT_TRUE(click(kExtract));
  frame();
  ASSERT_TRUE(click("Replace"));
  run_until_idle();
  ASSERT_EQ(state().factory.text, uploaded) << app.log.text();
  EXPECT_EQ(state().current.text, "{\n  \"c\": 1\n}\n");
  EXPECT_EQ(summary(), "factory_config.json: no changes, current_config.json: no changes");
}

}  // namespace
}  // namespace vexlo::test
