// The Config Editor in the window: the extraction and loads through its buttons, the editor's
// keys, validation and upload, on real folders with real child processes. The document work
// alone, without a window, is in tests/config/config_editor_model_test.cpp.
#include "app/config_editor_tab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "app/dist_fixture.h"
#include "app/file_drop.h"
#include "imgui_internal.h"
#include "platform/legacy_text.h"
#include "platform/path_text.h"

namespace vexlo::test {
namespace {

// The tests look controls up by their whole label, so the icon and the two spaces after it are
// part of the name. A label changed in the tab has to change here too, or click() and find() no
// longer match.
constexpr const char* kExtract = "\u27F3  Extract from device";
constexpr const char* kLoad = "\U0001F4C2  Load from file\u2026";
constexpr const char* kUpload = "\u25B6  Validate and Upload";
constexpr const char* kValid = "\u2713 Valid JSON";

void write(const fs::path& path, const std::string& bytes) { test::write_bytes(path, bytes); }
std::string read(const fs::path& path) { return test::read_bytes(path); }

// Shared ground for the tests of the tab. They either call the tab's functions directly on the
// state, or show the tab and work it through clicks and keys; both ways act on the same
// ConfigEditorState inside the app.
class ConfigEditor : public DistFixture {
 protected:
  // Returns a reference into the app, so a test that assigns a field changes what the next frame
  // draws.
  ConfigEditorState& state() { return app.config_editor; }
  // The frame after the switch matters: find() and click() work on what was drawn, so the tab's
  // controls can only be reached once it has been drawn.
  void show_tab() {
    app.tab = Tab::ConfigEditor;
    frame();
  }
};

TEST_F(ConfigEditor, PickUpWaitsForTheRunnerAndForTheTab) {
  install("extract_config.exe");
  write(dir() / "extract_config.exe.files" / "factory_config_20250101_000000.json", "{\"picked\": true}");
  write(dir() / "extract_config.exe.files" / "current_config_20250101_000000.json", "{}");
  show_tab();
  ASSERT_TRUE(click(kExtract));
  ASSERT_TRUE(state().pending_extract_dir);
  const fs::path out = *state().pending_extract_dir;
  EXPECT_EQ(out.parent_path(), dir() / "extracted");
  EXPECT_EQ(out.filename().string().rfind("editor_", 0), 0u);
  EXPECT_EQ(out.filename().string().size(), 7u + 15u);
  EXPECT_EQ(state().status_message, "Extracting \u2192 " + path_display(out));

  ASSERT_TRUE(click("Firmware"));  // the pick-up waits while another tab is shown
  run_until_idle();
  app.runner.start(VEXLO_RUNNER_CHILD, {"sleep:300"}, std::nullopt);
  ASSERT_TRUE(click("Config Editor"));
  EXPECT_TRUE(state().pending_extract_dir) << "another command runs: still waiting";
  run_until_idle();
  EXPECT_FALSE(state().pending_extract_dir);
  EXPECT_EQ(state().factory.text, "{\"picked\": true}");
  EXPECT_EQ(state().status_message, "Loaded from " + path_display(out) + " (factory current)");

  const auto runs = calls("extract_config.exe");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"--method", "menu", "--output-dir", path_display(out)}));
  EXPECT_EQ(runs[0].cwd, path_display(dir()));
}

// The output folder is made before the tool is started. A start that fails therefore still leaves
// an empty folder pending, and the user gets the ordinary message about no config files.
TEST_F(ConfigEditor, ExtractionThatCannotStartStillPicksUpTheEmptyFolder) {
  fs::create_directories(dir() / "extract_config.exe");  // present, but no program
  show_tab();
  ASSERT_TRUE(click(kExtract));
  run_until_idle();
  // The name holds the time of the click, so it is read back from the disk. This works because the
  // test makes a single extraction and its folder is the first entry found.
  const fs::path out = dir() / "extracted" / fs::directory_iterator(dir() / "extracted")->path().filename();
  EXPECT_EQ(state().status_message, "Extract produced no config files in " + path_display(out));
}

TEST_F(ConfigEditor, LoadFromFileThroughTheDialog) {
  show_tab();
  write(dir() / "current.json", "[1]");
  dialogs->answer(dir() / "current.json");
  ASSERT_TRUE(click(kLoad));
  finish_file_work();
  frame();
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, "file");
  EXPECT_EQ(dialogs->shown[0].title, "Load factory or current config JSON");
  EXPECT_EQ(dialogs->shown[0].filter.name, "JSON");
  EXPECT_EQ(dialogs->shown[0].filter.extension, "json");
  EXPECT_EQ(dialogs->shown[0].folder, dir()) << "opened in the distribution's folder";
  EXPECT_EQ(state().current.text, "[1]");
  EXPECT_TRUE(find("current_config.json")->selected);

  dialogs->cancel();
  state().status_message = "unchanged";
  ASSERT_TRUE(click(kLoad));
  finish_file_work();
  EXPECT_EQ(state().status_message, "unchanged");
}

// Edits that were not uploaded are never replaced, nor the window closed over them, without
// a question; "Keep editing" leaves everything as it was, and with no such edits nothing asks.
TEST_F(ConfigEditor, UnsentEditsAreNeverDroppedWithoutAQuestion) {
  constexpr const char* kReplace = "Replace";
  constexpr const char* kKeep = "Keep editing";
  constexpr const char* kCloseAnyway = "Close anyway";
  const std::string factory_question = "factory_config.json has edits that were not uploaded. Replace them?";
  install("extract_config.exe");
  install("upload_filesystem.exe");
  write(dir() / "factory.json", "{\"f\": 1}");
  write(dir() / "current.json", "{\"c\": 2}");
  show_tab();

  // Nothing edited: the load, the extraction and the close go ahead at once.
  dialogs->answer(dir() / "factory.json");
  ASSERT_TRUE(click(kLoad));
  finish_file_work();
  EXPECT_EQ(state().factory.text, "{\"f\": 1}");
  EXPECT_TRUE(app.may_close_now());
  ASSERT_TRUE(click(kExtract));
  EXPECT_EQ(find(kReplace), nullptr);
  run_until_idle();
  EXPECT_EQ(calls("extract_config.exe").size(), 1u);

  // An edit, then the extraction: asked first, with the tool not started.
  state().factory.text = "{\"f\": 10}";
  ASSERT_TRUE(click(kExtract));
  frame();
  EXPECT_NE(find(factory_question), nullptr);
  EXPECT_EQ(calls("extract_config.exe").size(), 1u) << "started before the answer";
  ASSERT_TRUE(click(kKeep));
  frame();
  EXPECT_EQ(find(factory_question), nullptr);
  EXPECT_EQ(state().factory.text, "{\"f\": 10}");
  EXPECT_FALSE(state().pending_extract_dir);
  EXPECT_FALSE(app.runner.running);

  next_second();
  ASSERT_TRUE(click(kExtract));
  frame();
  ASSERT_TRUE(click(kReplace));
  EXPECT_TRUE(app.runner.running);
  EXPECT_TRUE(state().pending_extract_dir);
  run_until_idle();
  EXPECT_EQ(calls("extract_config.exe").size(), 2u);
  // The recording tool leaves no files, so nothing was picked up: the edit is still there.
  state().replace(ConfigDoc::Factory, "{\"f\": 1}");

  // A load asks only about the document it goes into, and only once the file is picked.
  state().current.text += " ";
  dialogs->answer(dir() / "factory.json");
  ASSERT_TRUE(click(kLoad));
  finish_file_work();
  EXPECT_EQ(find(kReplace), nullptr) << "factory_config.json has no edits";
  EXPECT_EQ(state().factory.text, "{\"f\": 1}");
  dialogs->answer(dir() / "current.json");
  ASSERT_TRUE(click(kLoad));
  finish_file_work();
  frame();
  EXPECT_NE(find("current_config.json has edits that were not uploaded. Replace them?"), nullptr);
  EXPECT_NE(state().current.text, "{\"c\": 2}");
  ASSERT_TRUE(click(kReplace));
  finish_file_work();
  EXPECT_EQ(state().current.text, "{\"c\": 2}");
  EXPECT_EQ(state().status_message, "Loaded current from " + path_display(dir() / "current.json"));

  // Both edited: both named. An upload sends them: nothing unsent afterwards.
  state().factory.text = "{\"f\": 3}";
  state().current.text = "{\"c\": 4}";
  ASSERT_TRUE(click(kExtract));
  frame();
  EXPECT_NE(find("factory_config.json and current_config.json have edits that were not uploaded. Replace them?"),
            nullptr);
  ASSERT_TRUE(click(kKeep));
  ASSERT_TRUE(click(kUpload));
  run_until_idle();
  EXPECT_FALSE(state().has_unsent_edits(ConfigDoc::Factory));
  EXPECT_FALSE(state().has_unsent_edits(ConfigDoc::Current));
  EXPECT_TRUE(app.may_close_now());

  // An edit taken back is no edit.
  state().factory.text += "x";
  state().factory.text.pop_back();
  EXPECT_TRUE(app.may_close_now());

  // Closing over an edit: asked, whichever tab is shown; "Close anyway" lets the window go.
  state().factory.text = "{}";
  app.tab = Tab::Firmware;
  EXPECT_FALSE(app.may_close_now());
  frame();
  frame();  // the box is measured in its first frame and shown from the next
  EXPECT_NE(find("factory_config.json has edits that were not uploaded. Close anyway?"), nullptr);
  EXPECT_EQ(find(kReplace), nullptr);
  ASSERT_TRUE(click(kKeep));
  EXPECT_FALSE(app.close_confirmed());
  EXPECT_EQ(state().factory.text, "{}");
  EXPECT_FALSE(app.may_close_now());
  frame();
  frame();
  ASSERT_TRUE(click(kCloseAnyway));
  EXPECT_TRUE(app.close_confirmed());
  EXPECT_TRUE(app.may_close_now());
}

TEST_F(ConfigEditor, ValidateShowsTheActiveDocumentsResultOnly) {
  state().factory.text = "{\"a\": 1}";
  state().current.text = "{\"a\": 1,}";
  show_tab();
  ASSERT_TRUE(click("Validate"));
  ASSERT_NE(find(kValid), nullptr);
  EXPECT_EQ(find(kValid)->color, ui::kGreen);
  EXPECT_GT(find(kValid)->min.x, find("Validate")->max.x) << "the indicator is at the far right";

  ASSERT_TRUE(click("current_config.json"));
  EXPECT_EQ(find(kValid), nullptr) << "a switch runs no check";
  ASSERT_TRUE(click("Validate"));
  const std::string bad = "\u2717 line 1: trailing comma at line 1 column 9";
  ASSERT_NE(find(bad), nullptr);
  EXPECT_EQ(find(bad)->color, ui::kRed);
  ASSERT_TRUE(click("factory_config.json"));
  EXPECT_NE(find(kValid), nullptr);

  state().factory.text = "   \u3000\n";
  ASSERT_TRUE(click("Validate"));
  EXPECT_NE(find("\u2717 empty"), nullptr);
}

// A document that starts with a byte-order mark: a line says so, and when the check fails
// on it the message stays and the line offers to take it off, as one step of the editor's
// undo.
TEST_F(ConfigEditor, ByteOrderMarkIsShownAndRemovedAsAnUndoableEdit) {
  constexpr const char* kRemove = "Remove the byte-order mark";
  const std::string json = "{\n  \"a\": 1\n}\n";
  write(dir() / "factory_config.json", std::string(kByteOrderMark) + json);
  dialogs->answer(dir() / "factory_config.json");
  show_tab();
  ASSERT_TRUE(click(kLoad));
  finish_file_work();
  frame();
  ASSERT_EQ(state().factory.text, std::string(kByteOrderMark) + json) << "loaded byte for byte";
  const auto note = [&]() -> std::string {
    for (const std::string& label : h.labels())
      if (label.rfind("The document starts with a byte-order mark", 0) == 0) return label;
    return "";
  };
  EXPECT_EQ(note(), "The document starts with a byte-order mark (U+FEFF), which the editor shows as nothing.");
  EXPECT_EQ(find(kRemove), nullptr) << "offered only when the check fails on it";

  ASSERT_TRUE(click("Validate"));
  const std::string message = "\u2717 line 1: expected value at line 1 column 1";
  ASSERT_NE(find(message), nullptr) << "the message stays";
  EXPECT_EQ(note(), "The document starts with a byte-order mark (U+FEFF), which JSON does not allow.");
  ASSERT_NE(find(kRemove), nullptr);
  EXPECT_GT(find(kRemove)->min.y, find(message)->max.y - 0.5f) << "the line is under the message";

  ASSERT_TRUE(click(kRemove));
  for (int i = 0; i < 4 && starts_with_bom(state().factory.text); ++i) frame();
  frame();
  EXPECT_EQ(state().factory.text, json);
  EXPECT_EQ(note(), "");
  EXPECT_EQ(state().validation(ConfigDoc::Factory).kind, ValidationResult::NotChecked) << "an edit like any other";

  // Undone in the editor, which has the keyboard: the mark is back.
  const auto draw = [&](ui::Frame& f) { app.update(f); };
  ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the editor has the keyboard";
  h.chord(ImGuiKey_Z, true, false, draw);
  frame();
  EXPECT_EQ(state().factory.text, std::string(kByteOrderMark) + json);
  h.chord(ImGuiKey_Y, true, false, draw);
  frame();
  EXPECT_EQ(state().factory.text, json) << "and redone";
  ASSERT_TRUE(click("Validate"));
  EXPECT_NE(find(kValid), nullptr);
}

// Keys in the editor: typing clears only this document's result; Tab inserts a tab;
// Shift+Tab takes one step off the line's start; Enter adds a bare line feed.
TEST_F(ConfigEditor, EditorKeys) {
  state().factory.text = "{\"k\": \"v\"}";
  state().current.validation = ValidationResult::valid();
  show_tab();
  ASSERT_TRUE(click("Validate"));
  ASSERT_NE(find(kValid), nullptr);

  const auto field = [&] {
    for (const auto& item : h.items())
      if (item.label.empty() && item.max.y - item.min.y > 100) return item.center();
    ADD_FAILURE() << "no editor field drawn";
    return ImVec2();
  };
  const auto draw = [&](ui::Frame& f) { app.update(f); };
  h.click(field(), draw);
  h.chord(ImGuiKey_End, true, false, draw);  // Ctrl+End: the end of the text
  h.type("x");
  frame();
  frame();  // the indicator row is drawn before the editor: it shows the change a frame later
  EXPECT_EQ(state().factory.text, "{\"k\": \"v\"}x");
  EXPECT_EQ(state().factory.validation, ValidationResult{});
  EXPECT_EQ(state().current.validation, ValidationResult::valid()) << "the other document keeps its result";
  EXPECT_EQ(find(kValid), nullptr);

  h.chord(ImGuiKey_Backspace, false, false, draw);
  for (int i = 0; i < 3; ++i) h.chord(ImGuiKey_LeftArrow, false, false, draw);  // inside the string "v"
  h.chord(ImGuiKey_Tab, false, false, draw);
  EXPECT_EQ(state().factory.text, "{\"k\": \"\tv\"}");
  EXPECT_TRUE(app.config_editor.factory.validation == ValidationResult{});
  EXPECT_EQ(validate_json(state().factory.text).message,
            "line 1: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8");

  h.chord(ImGuiKey_Enter, false, false, draw);
  EXPECT_EQ(state().factory.text, "{\"k\": \"\t\nv\"}") << "no indentation after Enter";

  // Shift+Tab on the line the cursor is in, for each kind of line start.
  const struct {
    const char* before;
    const char* after;
  } starts[] = {
      {"a\n\t    b", "a\n    b"},  // a tab goes first, the spaces stay
      {"a\n      b", "a\n  b"},    // four of six spaces
      {"a\n  b", "a\n  b"},        // two spaces: nothing
      {"a\nb", "a\nb"},
  };
  for (const auto& s : starts) {
    SCOPED_TRACE(s.before);
    state().replace(ConfigDoc::Factory, s.before);
    frame();
    h.click(field(), draw);
    h.chord(ImGuiKey_End, true, false, draw);
    h.chord(ImGuiKey_Tab, false, true, draw);
    EXPECT_EQ(state().factory.text, s.after);
  }
}

// Page Down and Page Up move the cursor one screen of the editor's area per press, the view
// with it, Shift with them selects; Ctrl+Shift+Z redoes as Ctrl+Y does.
TEST_F(ConfigEditor, PageKeysMoveOneScreenAndCtrlShiftZRedoes) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "\"line " + std::to_string(i) + "\"\n";
  state().replace(ConfigDoc::Factory, text);
  show_tab();
  frame();
  const auto draw = [&](ui::Frame& f) { app.update(f); };
  for (const auto& item : h.items())
    if (item.label.empty() && item.max.y - item.min.y > 100) {
      h.click(ImVec2(item.center().x, item.min.y + 4), draw);
      break;
    }
  ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the editor has the keyboard";
  h.chord(ImGuiKey_Home, true, false, draw);
  const ImGuiWindow* area = nullptr;
  for (const ImGuiWindow* w : GImGui->Windows)
    if (w->Active && std::string_view(w->Name).find("editor_scroll") != std::string_view::npos && !area) area = w;
  ASSERT_NE(area, nullptr);
  const float line_h = h.fonts().mono->FontSize;
  const int page = static_cast<int>((area->Size.y - 2 * ImGui::GetStyle().FramePadding.y) / line_h);
  ASSERT_GT(page, 4);
  ASSERT_LT(page, 100);
  const auto edit = [] { return ImGui::GetInputTextState(GImGui->ActiveId); };
  // The cursor's line, and whether the view shows it.
  const auto row = [&] {
    const ImGuiInputTextState* e = edit();
    return static_cast<int>(std::count(e->TextW.Data, e->TextW.Data + e->Stb.cursor, static_cast<ImWchar>('\n')));
  };
  const auto in_view = [&] {
    const float y = ImGui::GetStyle().FramePadding.y + static_cast<float>(row()) * line_h;
    return y >= area->Scroll.y - 1 && y + line_h <= area->Scroll.y + area->Size.y + 1;
  };
  h.chord(ImGuiKey_PageDown, false, false, draw);
  frame();
  EXPECT_EQ(row(), page);
  EXPECT_TRUE(in_view());
  h.chord(ImGuiKey_PageDown, false, false, draw);
  frame();
  EXPECT_EQ(row(), 2 * page);
  EXPECT_TRUE(in_view());
  EXPECT_GT(area->Scroll.y, static_cast<float>(page) * line_h * 0.9f) << "the view went along";
  h.chord(ImGuiKey_PageUp, false, false, draw);
  frame();
  EXPECT_EQ(row(), page);
  EXPECT_TRUE(in_view());
  h.chord(ImGuiKey_PageDown, false, true, draw);
  EXPECT_EQ(row(), 2 * page);
  ASSERT_TRUE(edit()->HasSelection()) << "Shift+Page Down selects";
  EXPECT_EQ(
      std::abs(edit()->Stb.select_end - edit()->Stb.select_start),
      static_cast<int>(text.find("\"line " + std::to_string(2 * page)) - text.find("\"line " + std::to_string(page))));
  EXPECT_EQ(state().factory.text, text) << "the keys only moved";

  h.chord(ImGuiKey_End, true, false, draw);
  h.type("x");
  frame();
  ASSERT_EQ(state().factory.text, text + "x");
  h.chord(ImGuiKey_Z, true, false, draw);
  EXPECT_EQ(state().factory.text, text);
  h.chord(ImGuiKey_Z, true, true, draw);
  EXPECT_EQ(state().factory.text, text + "x") << "Ctrl+Shift+Z redid the typing";
  h.chord(ImGuiKey_Z, true, false, draw);
  h.chord(ImGuiKey_Y, true, false, draw);
  EXPECT_EQ(state().factory.text, text + "x") << "as Ctrl+Y does";
}

// "\r\n" is one line end: no key splits it, Enter gives the line end of the line it splits,
// and keys that only move leave the bytes as they were. Each case starts at the beginning
// of the text (Ctrl+Home) with the field focused.
TEST_F(ConfigEditor, LineEndsOfEveryKindStayWhole) {
  struct Step {
    ImGuiKey key = ImGuiKey_COUNT;  // or typed text
    bool ctrl = false, shift = false;
    const char* text = nullptr;
    bool click_past_first_line = false;
  };
  const auto key = [](ImGuiKey k, bool ctrl = false, bool shift = false) { return Step{k, ctrl, shift}; };
  const auto type = [](const char* t) { return Step{ImGuiKey_COUNT, false, false, t}; };
  const Step click_past_end{ImGuiKey_COUNT, false, false, nullptr, true};
  const Step end = key(ImGuiKey_End), home = key(ImGuiKey_Home), down = key(ImGuiKey_DownArrow),
             up = key(ImGuiKey_UpArrow), left = key(ImGuiKey_LeftArrow), right = key(ImGuiKey_RightArrow),
             enter = key(ImGuiKey_Enter), backspace = key(ImGuiKey_Backspace), del = key(ImGuiKey_Delete),
             undo = key(ImGuiKey_Z, true), text_end = key(ImGuiKey_End, true);
  const std::string crlf = "{\r\n  \"a\": 1\r\n}\r\n";
  const std::string lf = "{\n  \"a\": 1\n}";
  const std::string mixed = "{\r\n  \"a\": 1\n}";
  const struct {
    const char* what;
    std::string before;
    std::vector<Step> steps;
    std::string after;
  } cases[] = {
      {"End stops before the CR", crlf, {end, type("x")}, "{x\r\n  \"a\": 1\r\n}\r\n"},
      {"End on the next line", crlf, {down, end, type(",")}, "{\r\n  \"a\": 1,\r\n}\r\n"},
      {"Right from the line's end passes the whole CR LF", crlf, {end, right, type("y")}, "{\r\ny  \"a\": 1\r\n}\r\n"},
      {"Left from a line's start goes before the CR", crlf, {down, home, left, type("q")}, "{q\r\n  \"a\": 1\r\n}\r\n"},
      {"Left from the text's end", crlf, {text_end, left, type("w")}, "{\r\n  \"a\": 1\r\n}w\r\n"},
      {"Up and down keep to the line", crlf, {down, end, down, up, type("u")}, "{\r\n  \"a\": 1u\r\n}\r\n"},
      {"Backspace at a line's start takes the CR LF", crlf, {down, home, backspace}, "{  \"a\": 1\r\n}\r\n"},
      {"Backspace at a line's end takes the character", crlf, {end, backspace}, "\r\n  \"a\": 1\r\n}\r\n"},
      {"Delete at a line's end takes the CR LF", crlf, {end, del}, "{  \"a\": 1\r\n}\r\n"},
      {"Ctrl+Delete at a line's end too", crlf, {end, key(ImGuiKey_Delete, true)}, "{  \"a\": 1\r\n}\r\n"},
      {"Shift+Backspace at a line's start too",
       crlf,
       {down, home, key(ImGuiKey_Backspace, false, true)},
       "{  \"a\": 1\r\n}\r\n"},
      {"Ctrl+Backspace at a line's start takes the CR LF and the word",
       crlf,
       {down, down, home, key(ImGuiKey_Backspace, true)},
       "{\r\n  \"a\": }\r\n"},
      {"Shift+Right selects the CR LF whole",
       crlf,
       {end, key(ImGuiKey_RightArrow, false, true), type("z")},
       "{z  \"a\": 1\r\n}\r\n"},
      {"Shift+End selects up to the CR", crlf, {down, key(ImGuiKey_End, false, true), type("v")}, "{\r\nv\r\n}\r\n"},
      {"Shift+Left from a line's start selects the CR LF",
       crlf,
       {down, key(ImGuiKey_LeftArrow, false, true), del},
       "{  \"a\": 1\r\n}\r\n"},
      {"A click past a line's end, then Backspace", crlf, {click_past_end, backspace}, "\r\n  \"a\": 1\r\n}\r\n"},
      {"A click past a line's end, then typing", crlf, {click_past_end, type("c")}, "{c\r\n  \"a\": 1\r\n}\r\n"},
      {"Enter in a CR LF line", crlf, {end, enter, type("n")}, "{\r\nn\r\n  \"a\": 1\r\n}\r\n"},
      {"Enter in the middle of a CR LF line", crlf, {down, home, right, enter}, "{\r\n \r\n \"a\": 1\r\n}\r\n"},
      {"Enter after the last line end", crlf, {text_end, enter}, "{\r\n  \"a\": 1\r\n}\r\n\r\n"},
      {"Enter is undone whole", crlf, {end, enter, undo}, crlf},
      {"Backspace of a CR LF is undone whole", crlf, {down, home, backspace, undo}, crlf},
      {"A copied CR LF pastes as CR LF",
       crlf,
       {key(ImGuiKey_End, false, true), key(ImGuiKey_RightArrow, false, true), key(ImGuiKey_C, true), text_end,
        key(ImGuiKey_V, true)},
       crlf + "{\r\n"},
      {"A pasted CR LF is undone whole",
       crlf,
       {key(ImGuiKey_End, false, true), key(ImGuiKey_RightArrow, false, true), key(ImGuiKey_C, true), text_end,
        key(ImGuiKey_V, true), undo},
       crlf},
      {"Moving about changes nothing", crlf, {end, right, down, end, left, up, home, text_end, left, left}, crlf},
      {"An LF pasted stays LF",
       lf,
       {key(ImGuiKey_End, false, true), key(ImGuiKey_RightArrow, false, true), key(ImGuiKey_C, true), text_end,
        key(ImGuiKey_V, true)},
       lf + "{\n"},
      {"Enter in an LF text", lf, {end, enter, type("n")}, "{\nn\n  \"a\": 1\n}"},
      {"Enter on an LF text's last line", lf, {text_end, enter}, "{\n  \"a\": 1\n}\n"},
      {"Backspace in an LF text", lf, {down, home, backspace}, "{  \"a\": 1\n}"},
      {"Enter in an empty text", "", {enter, type("x")}, "\nx"},
      {"Enter in a one-line text", "{}", {text_end, enter}, "{}\n"},
      {"Enter in a mixed text's CR LF line", mixed, {end, enter}, "{\r\n\r\n  \"a\": 1\n}"},
      {"Enter in a mixed text's LF line", mixed, {down, end, enter}, "{\r\n  \"a\": 1\n\n}"},
      {"Enter on a mixed text's last line", mixed, {text_end, enter}, "{\r\n  \"a\": 1\n}\n"},
      {"Mixed: Delete and Backspace take each line end whole", mixed, {end, del, end, del}, "{  \"a\": 1}"},
      {"Mixed: moving about changes nothing", mixed, {end, right, end, right, left, left, up, down}, mixed},
  };
  const auto draw = [&](ui::Frame& f) { app.update(f); };
  const auto field = [&]() -> const testing::DrawnItem* {
    for (const auto& item : h.items())
      if (item.label.empty() && item.max.y - item.min.y > 100) return &item;
    ADD_FAILURE() << "no editor field drawn";
    return nullptr;
  };
  show_tab();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    state().replace(ConfigDoc::Factory, c.before);
    frame();
    ASSERT_TRUE(field());
    h.click(field()->center(), draw);
    h.chord(ImGuiKey_Home, true, false, draw);
    for (const Step& step : c.steps) {
      if (step.text) {
        h.type(step.text);
        frame();
      } else if (step.click_past_first_line) {
        const float row_y = field()->min.y + ImGui::GetStyle().FramePadding.y + h.fonts().mono->FontSize * 0.5f;
        h.click(ImVec2(field()->max.x - 20, row_y), draw);
      } else {
        h.chord(step.key, step.ctrl, step.shift, draw);
      }
    }
    frame();
    EXPECT_EQ(state().factory.text, c.after);
  }
}

TEST_F(ConfigEditor, EscapeKeepsTheEditsAndReplacedTextIsNeverOverwritten) {
  state().factory.text = "{}";
  show_tab();
  const auto draw = [&](ui::Frame& f) { app.update(f); };
  std::optional<ImVec2> editor;
  for (const auto& item : h.items())
    if (!editor && item.label.empty() && item.max.y - item.min.y > 100) editor = item.center();
  ASSERT_TRUE(editor);
  h.click(*editor, draw);
  h.chord(ImGuiKey_End, true, false, draw);
  h.type(" ");
  frame();
  h.chord(ImGuiKey_Escape, false, false, draw);
  EXPECT_EQ(state().factory.text, "{} ");

  // A load while the field has the keyboard: later typing goes into the new text.
  h.click(*editor, draw);
  write(dir() / "factory.json", "[1]");
  load_config_file(state(), dir() / "factory.json");
  finish_file_work();
  frame();
  h.chord(ImGuiKey_End, true, false, draw);
  h.type("x");
  frame();
  EXPECT_EQ(state().factory.text.substr(0, 3), "[1]");
}

// While the field has the keyboard the editor does not read the document through on every
// frame; what it shows must still follow every change: the field's height follows the lines
// typed, also by edits that keep the text's length, and a replacement; a letter typed that
// the atlas lacks is added to it.
TEST_F(ConfigEditor, EditorFollowsEditsReplacementsAndNewGlyphsWhileFocused) {
  const auto lines = [](int n) {
    std::string text = "{";
    for (int i = 1; i < n; ++i) text += "\n  \"k" + std::to_string(i) + "\": 1,";
    return text;
  };
  state().factory.text = lines(30);
  show_tab();
  const auto field = [&]() -> const testing::DrawnItem* {
    for (const auto& item : h.items())
      if (item.label.empty() && item.max.y - item.min.y > 100) return &item;
    ADD_FAILURE() << "no editor field drawn";
    return nullptr;
  };
  const auto rows = [&] {
    const float line_h = h.fonts().mono->FontSize;
    return field() ? static_cast<int>(
                         (field()->max.y - field()->min.y - 2 * ImGui::GetStyle().FramePadding.y) / line_h + 0.5f)
                   : 0;
  };
  const auto draw = [&](ui::Frame& f) { app.update(f); };
  ASSERT_TRUE(field());
  EXPECT_EQ(rows(), 30);
  h.click(ImVec2(field()->center().x, field()->min.y + h.fonts().mono->FontSize), draw);
  ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the field has the keyboard";
  h.chord(ImGuiKey_Home, true, false, draw);  // Ctrl+Home: before the "{"

  for (int i = 0; i < 5; ++i) h.chord(ImGuiKey_Enter, false, false, draw);
  h.chord(ImGuiKey_Backspace, false, false, draw);
  frame();
  EXPECT_EQ(rows(), 34);

  // The "{" selected and replaced by a line feed: the same length, one line more.
  h.chord(ImGuiKey_RightArrow, false, true, draw);
  h.chord(ImGuiKey_Enter, false, false, draw);
  frame();
  EXPECT_EQ(state().factory.text.size(), lines(30).size() + 4);
  EXPECT_EQ(rows(), 35);

  // A line feed and a space replaced by a letter of two bytes that the atlas lacks.
  const ImWchar letter = 0x0142;
  const std::string typed = "\u0142";
  h.chord(ImGuiKey_RightArrow, false, true, draw);
  h.chord(ImGuiKey_RightArrow, false, true, draw);
  ASSERT_EQ(h.fonts().mono->FindGlyphNoFallback(letter), nullptr) << "the letter must be new to the atlas";
  h.type(typed);
  frame();
  EXPECT_NE(h.fonts().mono->FindGlyphNoFallback(letter), nullptr) << "noted in the frame it was typed in";
  frame();
  frame();
  EXPECT_EQ(state().factory.text, "\n\n\n\n\n" + typed + lines(30).substr(3));
  EXPECT_EQ(rows(), 34);
  EXPECT_NE(h.fonts().mono->FindGlyphNoFallback(letter), nullptr) << "the typed letter was added to the atlas";
  EXPECT_FALSE(h.last_frame().glyphs_missing());

  state().replace(ConfigDoc::Factory, lines(40));
  frame();
  EXPECT_EQ(rows(), 40);
  EXPECT_EQ(state().factory.text, lines(40));
}

TEST_F(ConfigEditor, UploadGroupStatesAndMessages) {
  show_tab();
  const std::string missing = "upload_filesystem.exe not found at " + path_display(dir() / "upload_filesystem.exe");
  EXPECT_EQ(texts_in(ui::kRed), std::vector<std::string>{missing});
  EXPECT_FALSE(enabled(kUpload));
  EXPECT_FALSE(enabled(kExtract)) << "no extract_config.exe: disabled, and no message";
  EXPECT_TRUE(enabled(kLoad));
  EXPECT_TRUE(find("Upload to device")->strong);
  EXPECT_FLOAT_EQ(find("Upload to device")->font_size, 15.0f);
  // A disabled button says under the pointer why.
  const auto hover_text = [&] {  // what is shown beside the pointer resting on the button
    h.move_mouse(find(kUpload)->center());
    frame();
    frame();
    std::string text;
    for (const auto& item : h.items())
      if (item.hover) text += item.label;
    h.move_mouse(ImVec2(1, 1));
    frame();
    return text;
  };
  EXPECT_EQ(hover_text(),
            "upload_filesystem.exe was not found beside the program.\n"
            "factory_config.json is empty: extract it from the device or load a file.\n"
            "current_config.json is empty: extract it or load a file, or untick \"Include current_config.json\".");

  install("upload_filesystem.exe");
  state().factory.text = "{}";
  state().current.text = " \n\t";
  frame();
  EXPECT_TRUE(texts_in(ui::kRed).empty());
  EXPECT_FALSE(enabled(kUpload)) << "a blank current document while it is included";
  EXPECT_EQ(hover_text(),
            "current_config.json is empty: extract it or load a file, or untick \"Include current_config.json\".");
  ASSERT_TRUE(click("Include current_config.json"));
  EXPECT_FALSE(state().include_current);
  const std::string warning =
      "\u26A0  current_config.json will NOT be uploaded. Device regenerates it from factory_config.json on next boot "
      "(+ ~10-15s first-boot delay).";
  EXPECT_EQ(texts_in(ui::kOrange), std::vector<std::string>{warning});
  EXPECT_TRUE(enabled(kUpload));
  EXPECT_EQ(hover_text(), "") << "nothing to say while it can be used";
  app.runner.running = "extract_config.exe";
  frame();
  EXPECT_FALSE(enabled(kUpload));
  EXPECT_EQ(hover_text(), "Waiting for extract_config.exe to finish.");
  app.runner.running.reset();
  state().factory.text = "\u00a0";
  frame();
  EXPECT_FALSE(enabled(kUpload)) << "a blank factory document";
  state().error_message = "shown in the group";
  frame();
  EXPECT_EQ(texts_in(ui::kRed), std::vector<std::string>{"shown in the group"});
}

// The whole round trip against the simulated device: stage and upload the sample, read
// it back into the editor, edit, check, upload, read back again.
TEST_F(ConfigEditor, RoundTripThroughTheSimulatedDevice) {
  for (const fs::path& tool : {fs::path(VEXLO_SIM_UPDATE), fs::path(VEXLO_SIM_UPLOAD), fs::path(VEXLO_SIM_EXTRACT)})
    fs::copy_file(tool, dir() / tool.filename());
  app.filesystem.upload_source_dir = fs::path(VEXLO_SAMPLE_SOURCE);
  app.tab = Tab::Filesystem;
  frame();
  ASSERT_TRUE(click("\u25B6  Upload filesystem"));
  run_until_idle();
  ASSERT_NE(app.log.text().find("--- upload_filesystem.exe exited with code 0 ---"), std::string::npos)
      << app.log.text();

  ASSERT_TRUE(click("Config Editor"));
  ASSERT_TRUE(click(kExtract));
  run_until_idle();
  EXPECT_EQ(state().factory.text, read(fs::path(VEXLO_SAMPLE_SOURCE) / "factory_config.json"));
  EXPECT_EQ(state().current.text, read(fs::path(VEXLO_SAMPLE_SOURCE) / "current_config.json"));

  state().factory.text.insert(1, "\r\n  \"edited\": \"\u00e9t\u00e9 \xF0\x9F\x98\x80\",");
  ASSERT_TRUE(click("Validate"));
  ASSERT_NE(find(kValid), nullptr) << state().factory.validation.message;
  const std::string edited = state().factory.text;
  ASSERT_TRUE(click(kUpload));
  run_until_idle();
  EXPECT_NE(app.log.text().rfind("--- upload_filesystem.exe exited with code 0 ---"), std::string::npos);

  state().factory.text.clear();  // an edit not uploaded: the extraction asks first
  next_second();
  ASSERT_TRUE(click(kExtract));
  frame();
  ASSERT_TRUE(click("Replace"));
  run_until_idle();
  EXPECT_EQ(state().factory.text, edited) << "the device holds the edited bytes";
}

// The simulated device's garbage mode writes lines that are not UTF-8 among the others:
// every one of them reaches the log in its place, decoded (Windows: code page 1252 under
// Wine; elsewhere each bad part as U+FFFD), and the run goes on as usual.
// What an upload wrote counts as sent only when upload_filesystem.exe ends with 0: an upload
// that fails (the device not in download mode), is stopped, or whose tool cannot start
// leaves the edits unsent, with the questions about them; an edit made while the upload
// runs stays unsent after it.
TEST_F(ConfigEditor, OnlyAnUploadThatSucceedsCountsAsSent) {
  const std::string both = "factory_config.json: 1 line changed, current_config.json: 1 line changed";
  fs::copy_file(VEXLO_SIM_UPLOAD, dir() / "upload_filesystem.exe");
  state().replace(ConfigDoc::Factory, "{\"f\": 1}");
  state().replace(ConfigDoc::Current, "{\"c\": 1}");
  state().factory.text = "{\"f\": 2}";
  state().current.text = "{\"c\": 2}";
  show_tab();
  const auto still_unsent = [&](const char* why) {
    SCOPED_TRACE(why);
    EXPECT_TRUE(state().has_unsent_edits(ConfigDoc::Factory));
    EXPECT_TRUE(state().has_unsent_edits(ConfigDoc::Current));
    frame();
    EXPECT_NE(find(both), nullptr) << "the summary beside the button";
    EXPECT_FALSE(app.may_close_now()) << "a close asks";
    answer_unsent_question(state(), app.runner, dir(), false, 0);
  };

  write(dir() / "device" / "fault", "no-download-mode");
  ASSERT_TRUE(click(kUpload));
  run_until_idle();
  ASSERT_NE(app.log.text().find("--- upload_filesystem.exe exited with code 1 ---"), std::string::npos)
      << app.log.text();
  EXPECT_EQ(read(dir() / "data" / "factory_config.json"), "{\"f\": 2}") << "data/ was written";
  still_unsent("the device was not in download mode");

  write(dir() / "device" / "fault", "slow");
  ASSERT_TRUE(click(kUpload));
  finish_file_work();  // data/ written: the tool runs
  ASSERT_TRUE(app.runner.running);
  app.runner.stop();
  run_until_idle();
  ASSERT_NE(app.log.text().find("Stopping upload_filesystem.exe"), std::string::npos) << app.log.text();
  still_unsent("the upload was stopped");

  fs::remove(dir() / "device" / "fault");
  write(dir() / "upload_filesystem.exe", "not a program");
  ASSERT_TRUE(click(kUpload));
  run_until_idle();
  ASSERT_NE(app.log.text().find("--- upload_filesystem.exe exited with code -1 ---"), std::string::npos)
      << app.log.text();
  still_unsent("the tool could not start");

  fs::copy_file(VEXLO_SIM_UPLOAD, dir() / "upload_filesystem.exe", fs::copy_options::overwrite_existing);
  ASSERT_TRUE(click(kUpload));
  finish_file_work();
  state().factory.text = "{\"f\": 3}";  // typed while the upload runs
  run_until_idle();
  ASSERT_NE(app.log.text().rfind("--- upload_filesystem.exe exited with code 0 ---"), std::string::npos)
      << app.log.text();
  EXPECT_EQ(state().factory.sent, "{\"f\": 2}") << "what was written counts as sent";
  EXPECT_TRUE(state().has_unsent_edits(ConfigDoc::Factory)) << "the edit made meanwhile was not sent";
  EXPECT_FALSE(state().has_unsent_edits(ConfigDoc::Current));
  state().factory.text = "{\"f\": 2}";
  EXPECT_TRUE(app.may_close_now());
}

TEST_F(ConfigEditor, GarbageModeLinesReachTheLogDecoded) {
  for (const fs::path& tool : {fs::path(VEXLO_SIM_UPLOAD), fs::path(VEXLO_SIM_EXTRACT)})
    fs::copy_file(tool, dir() / tool.filename());
  fs::create_directories(dir() / "device");
  write(dir() / "device" / "fault", "garbage\n");
  app.filesystem.upload_source_dir = fs::path(VEXLO_SAMPLE_SOURCE);
  app.tab = Tab::Filesystem;
  frame();
  ASSERT_TRUE(click("\u25B6  Upload filesystem"));
  run_until_idle();
  ASSERT_TRUE(click("Config Editor"));
  ASSERT_TRUE(click(kExtract));
  run_until_idle();
  EXPECT_EQ(state().factory.text, read(fs::path(VEXLO_SAMPLE_SOURCE) / "factory_config.json"));

  const bool posix = legacy_code_page() == 0;
  const std::string r = "\uFFFD";
  const std::vector<std::string> expected = {
      "! Warnung: Versorgungsspannung niedrig (3,1" + (posix ? r : "\u00A0") + "V, 41" + (posix ? r : "\u00B0") + "C)",
      "Temp sensor: 41 " + (posix ? r : "\u00C2"),
      (posix ? r + r : "\u00FF\u00FE") + "rst:0x1 (POWERON_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)" +
          (posix ? r : "\u20AC"),
      "Ger" + (posix ? r : "\u00E4") + "t-Kennung: VX-3021 " + (posix ? r : "\u00B5") + "C-Rev. B",
  };
  const std::string log(app.log.text());
  for (const std::string& line : expected) EXPECT_NE(log.find("\n" + line + "\n"), std::string::npos) << line;
  EXPECT_NE(log.find("--- upload_filesystem.exe exited with code 0 ---"), std::string::npos);
  EXPECT_NE(log.find("--- extract_config.exe exited with code 0 ---"), std::string::npos) << log;
  EXPECT_FALSE(app.job.show_boot_hint);
}

}  // namespace
}  // namespace vexlo::test

namespace vexlo::test {
namespace {

// A load, the documents' writing for an upload and an extraction's pick-up run on the
// worker: the window keeps drawing and says what it does, the tab and every action that
// starts a tool stay disabled, and the documents change, the tool starts, only once the
// work has finished.
TEST_F(ConfigEditor, FileWorkRunsOnAWorkerAndTakesEffectOnceFinished) {
  install("extract_config.exe");
  install("upload_filesystem.exe");
  write(dir() / "extract_config.exe.files" / "factory_config_20250101_000000.json", "{\"extracted\": 1}");
  write(dir() / "my_factory.json", "{\"loaded\": 1}");
  show_tab();
  const auto while_held = [&](const std::string& status) {
    for (int n = 0; n < 3; ++n) {
      frame();  // a frame is drawn while the worker is held
      ASSERT_TRUE(state().file_work);
      EXPECT_NE(find(status), nullptr) << "the status bar does not say \"" << status << "\"";
      for (const char* button : {kExtract, kLoad, kUpload, "Validate"}) EXPECT_FALSE(enabled(button)) << button;
      EXPECT_FALSE(app.runner.running);
    }
  };

  {  // A load, after the question about the factory document's edits.
    state().factory.text = "{\"edited\": 1}";
    HeldWorker held(state());
    dialogs->answer(dir() / "my_factory.json");
    ASSERT_TRUE(click(kLoad));
    frame();
    ASSERT_TRUE(click("Replace"));
    while_held("Loading my_factory.json\u2026");
    EXPECT_EQ(state().factory.text, "{\"edited\": 1}") << "replaced before the file was read";
    ASSERT_TRUE(click("Filesystem"));  // the other tabs' tools wait too
    EXPECT_FALSE(enabled("\u25B6  Extract filesystem"));
    ASSERT_TRUE(click("Config Editor"));
    // A .json dropped meanwhile is refused, not queued behind it.
    drop_files(app, ui::DropZone::ConfigEditor, {dir() / "my_factory.json"});
    EXPECT_NE(app.log.text().find(
                  "Drop ignored: the Config Editor is busy loading my_factory.json; drop the file again once it has "
                  "finished."),
              std::string::npos)
        << app.log.text();
    held.release();
    run_until_idle();
    EXPECT_EQ(state().factory.text, "{\"loaded\": 1}");
    EXPECT_FALSE(state().has_unsent_edits(ConfigDoc::Factory));
    EXPECT_EQ(state().status_message, "Loaded factory from " + path_display(dir() / "my_factory.json"));
    EXPECT_TRUE(enabled(kLoad));
    EXPECT_TRUE(enabled(kExtract));
  }
  {  // The documents written for an upload: the tool starts once data/ holds them.
    state().factory.text = "{\"sent\": 1}";
    state().current.text = "{\"sent\": 2}";
    HeldWorker held(state());
    ASSERT_TRUE(click(kUpload));
    while_held("Writing data/\u2026");
    EXPECT_FALSE(fs::exists(dir() / "data" / "factory_config.json"));
    EXPECT_TRUE(calls("upload_filesystem.exe").empty()) << "the tool started before data/ was written";
    EXPECT_TRUE(state().has_unsent_edits(ConfigDoc::Factory));
    held.release();
    run_until_idle();
    EXPECT_EQ(read(dir() / "data" / "factory_config.json"), "{\"sent\": 1}");
    EXPECT_EQ(read(dir() / "data" / "current_config.json"), "{\"sent\": 2}");
    EXPECT_EQ(calls("upload_filesystem.exe").size(), 1u);
    EXPECT_FALSE(state().has_unsent_edits(ConfigDoc::Factory));
  }
  {  // An extraction's files read back once the tool has ended.
    HeldWorker held(state());
    ASSERT_TRUE(click(kExtract));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!state().file_work && std::chrono::steady_clock::now() < deadline) frame();
    while_held("Reading the extracted files\u2026");
    EXPECT_EQ(state().factory.text, "{\"sent\": 1}");
    held.release();
    run_until_idle();
    EXPECT_EQ(state().factory.text, "{\"extracted\": 1}");
    EXPECT_EQ(state().status_message.rfind("Loaded from ", 0), 0u) << state().status_message;
  }
  {  // A close while the documents are written waits for them, and starts no tool.
    state().factory.text = "{\"last\": 1}";
    HeldWorker held(state());
    ASSERT_TRUE(click(kUpload));
    app.closing = true;
    frame();
    EXPECT_NE(find("Closing when writing data/ has finished"), nullptr);
    EXPECT_TRUE(app.busy()) << "the window would close with the documents half written";
    held.release();
    run_until_idle();
    EXPECT_EQ(read(dir() / "data" / "factory_config.json"), "{\"last\": 1}");
    EXPECT_EQ(calls("upload_filesystem.exe").size(), 1u) << "the tool started for a closing window";
    EXPECT_FALSE(app.runner.running);
  }
}

}  // namespace
}  // namespace vexlo::test
