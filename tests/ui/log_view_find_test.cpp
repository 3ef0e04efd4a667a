// The log's find bar in real frames of the headless harness: the view under a multi-line
// text field that stands for the config editor, fed with synthetic keys and clicks.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "log/log_text.h"
#include "support/ui_harness.h"
#include "ui/log_view.h"
#include "ui/ui.h"

namespace vexlo {
namespace {

constexpr ImU32 kMatchColor = IM_COL32(215, 165, 40, 110);

class FindBarTest : public ::testing::Test {
 protected:
  FindBarTest() : h_(ImVec2(640, 480)) {}

  void frame() { h_.frame(draw_); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  void key(ImGuiKey k, bool shift = false) { h_.chord(k, false, shift, draw_); }
  void native(int code, bool ctrl = false, bool shift = false) {
    h_.modifiers(ctrl, shift);
    h_.native_key(code, true);
    frame();
    h_.native_key(code, false);
    h_.modifiers(false, false);
    frame();
  }
  void ctrl_f() { native(ui::kKeyF, true); }
  void type(const std::string& text) {
    h_.type(text);
    frames(2);
  }
  bool bar_shown() const { return h_.find("Match case") != nullptr; }
  // The count the bar shows: "2 of 5", "7 matches", "No matches", "12 found… 40 %", or "".
  std::string status() const {
    for (const std::string& label : h_.labels())
      if (label.find(" of ") != std::string::npos || label.find("match") != std::string::npos ||
          label.find("found") != std::string::npos)
        return label;
    return "";
  }
  // Rectangles of the match colour in the last frame.
  int highlights() const {
    int n = 0;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
      const ImDrawList* list = data->CmdLists[l];
      for (int i = 0; i < list->VtxBuffer.Size; ++i) n += list->VtxBuffer[i].col == kMatchColor ? 1 : 0;
    }
    return n / 4;
  }
  std::string selected() const { return view_.selected_text(log_); }

  testing::UiHarness h_;
  const testing::DrawFn draw_ = [this](ui::Frame&) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("main", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImGui::InputTextMultiline("##editor", editor_, sizeof editor_, ImVec2(200, 40));
    editor_min_ = ImGui::GetItemRectMin();
    view_.draw("##log", log_, h_.fonts().mono);
    ImGui::End();
  };
  char editor_[64] = "{}";
  ImVec2 editor_min_;
  LogText log_;
  LogView view_;
};

TEST_F(FindBarTest, CtrlFTypingEnterF3AndEscape) {
  log_.append_line("Connecting... error: timed out");
  log_.append_line("\rErr 10 %\rERROR at 100 %");  // only the final state is drawn
  log_.append_line("\x1b[31mErr\x1b[0mor in colour");
  log_.append_line("no match here");
  log_.append_line("last error");
  frame();
  EXPECT_FALSE(bar_shown());

  ctrl_f();
  ASSERT_TRUE(bar_shown());
  type("error");
  // Typing goes to the first match at once.
  EXPECT_EQ(status(), "1 of 4");
  EXPECT_EQ(selected(), "error");

  key(ImGuiKey_Enter);
  EXPECT_EQ(status(), "2 of 4");
  EXPECT_EQ(selected(), "ERROR");
  key(ImGuiKey_Enter);
  EXPECT_EQ(status(), "3 of 4");
  EXPECT_EQ(selected(), "Error") << "a match across a colour code is copied as drawn";
  key(ImGuiKey_Enter, true);
  EXPECT_EQ(status(), "2 of 4");
  native(ui::kKeyF3);
  native(ui::kKeyF3);
  EXPECT_EQ(status(), "4 of 4");
  native(ui::kKeyF3);
  EXPECT_EQ(status(), "1 of 4") << "round past the end";
  native(ui::kKeyF3, false, true);
  EXPECT_EQ(status(), "4 of 4") << "and back past the start";
  type("x");
  EXPECT_EQ(status(), "No matches") << "the field kept the keys after Enter";

  key(ImGuiKey_Backspace);
  frame();
  EXPECT_EQ(status(), "1 of 4");
  key(ImGuiKey_Escape);
  EXPECT_FALSE(bar_shown());
  EXPECT_TRUE(view_.focused()) << "the keys go back to the log";
  h_.chord(ImGuiKey_C, true, false, draw_);
  EXPECT_EQ(h_.clipboard, "error") << "the match stays selected for Ctrl+C";
  EXPECT_EQ(log_.line_count(), 5u);

  ctrl_f();
  EXPECT_TRUE(bar_shown());
  EXPECT_EQ(status(), "1 of 4") << "opened again with the same text";
}

// Letters new to the atlas typed or pasted into the field are drawn with their glyphs, not as
// replacement marks that stay.
TEST_F(FindBarTest, LettersNewToTheAtlasTypedIntoTheFieldGetTheirGlyphs) {
  log_.append_line("caf\u00E9 Stra\u00DFe 5 \u20AC M\u00FCnchen");
  ctrl_f();
  ASSERT_TRUE(bar_shown());
  // The field is drawn with the body font; a rebuild of the atlas makes the fonts anew.
  const auto font = [&] { return h_.fonts().body; };
  for (const ImWchar c : {0x00E9, 0x00DF, 0x20AC, 0x00FC, 0x0151})
    ASSERT_EQ(font()->FindGlyphNoFallback(c), nullptr) << std::hex << c << " must be new to the atlas";
  type("\u00E9 \u00DF");
  type(" \u20AC \u00FC");
  for (const ImWchar c : {0x00E9, 0x00DF, 0x20AC, 0x00FC})
    EXPECT_NE(font()->FindGlyphNoFallback(c), nullptr) << std::hex << c;
  EXPECT_FALSE(h_.last_frame().glyphs_missing());

  // Pasted: it reaches the field without typed characters.
  h_.clipboard = "\u0151";
  h_.chord(ImGuiKey_V, true, false, draw_);
  frames(2);
  EXPECT_NE(font()->FindGlyphNoFallback(0x0151), nullptr);
  EXPECT_FALSE(h_.last_frame().glyphs_missing());
}

TEST_F(FindBarTest, CaseToggleWrappedMatchesAndHighlights) {
  frame();
  const int cols = view_.columns();
  // "Flash" from the last four cells of one row into the next: one match, two rows.
  log_.append_line(std::string(static_cast<std::size_t>(cols) - 3, '-') + "Flash" + std::string(10, '-'));
  log_.append_line("flash FLASH flash");
  ctrl_f();
  type("flash");
  EXPECT_EQ(status(), "1 of 4");
  EXPECT_EQ(selected(), "Flash");
  EXPECT_EQ(highlights(), 5) << "every match in view, the wrapped one on both rows";

  const testing::DrawnItem* box = h_.find("Match case");
  ASSERT_NE(box, nullptr);
  h_.move_mouse(box->center());
  frames(2);
  EXPECT_NE(h_.find("Off: a and A are the same letter"), nullptr) << "the hover text unticked";
  ASSERT_TRUE(h_.click_item("Match case", draw_));
  frames(2);
  EXPECT_NE(h_.find("On: a and A are different letters"), nullptr) << "the hover text ticked";
  EXPECT_EQ(h_.find("Off: a and A are the same letter"), nullptr);
  EXPECT_EQ(status(), "1 of 2");
  EXPECT_EQ(selected(), "flash");
  EXPECT_EQ(view_.selection_begin(), log_.line_start(1));
  EXPECT_EQ(highlights(), 2);

  ASSERT_TRUE(h_.click_item("\u00D7", draw_));
  frame();
  EXPECT_FALSE(bar_shown());
  EXPECT_EQ(highlights(), 0) << "no highlights once closed";
}

TEST_F(FindBarTest, NewLinesAreCountedAsTheyComeAndClearEmptiesTheCount) {
  log_.append_line("write 1 ok");
  frame();
  ctrl_f();
  type("ok");
  EXPECT_EQ(status(), "1 of 1");
  for (int i = 0; i < 3; ++i) log_.append_line("write ok, ok");
  frame();
  EXPECT_EQ(status(), "1 of 7");

  log_.clear();
  frame();
  EXPECT_EQ(status(), "No matches");
  EXPECT_EQ(selected(), "");
  log_.append_line("ok again");
  frame();
  EXPECT_EQ(status(), "1 match") << "counted, not selected: the operator did not ask";
  key(ImGuiKey_Enter);
  EXPECT_EQ(status(), "1 of 1");
}

// A match arriving with the log's lines while no input comes: Previous and Next, drawn before
// the search took the lines in, are drawn again enabled.
TEST_F(FindBarTest, AMatchThatArrivesWithoutInputEnablesPreviousAndNext) {
  log_.append_line("write 1");
  frame();
  ctrl_f();
  type("ok");
  h_.idle_frames(draw_);
  ASSERT_EQ(status(), "No matches");
  ASSERT_FALSE(h_.find("Next")->enabled);
  log_.append_line("write ok");
  frame();  // the frame the job's output woke the window for
  h_.idle_frames(draw_);
  EXPECT_EQ(status(), "1 match");
  EXPECT_TRUE(h_.find("Previous")->enabled);
  EXPECT_TRUE(h_.find("Next")->enabled);
}

// A line of millions of matches, plain and with a colour code (searched in its drawn text):
// the view keeps only the matches on its rows, and closing the bar or clearing the log
// gives back what the search took.
TEST_F(FindBarTest, MillionsOfMatchesOnOneLineCostTheRowsInViewAndCloseGivesMemoryBack) {
  log_.append_line(std::string(4 << 20, 'A'));
  log_.append_line("\x1b[31m" + std::string(1 << 20, 'A') + "\x1b[0m");
  frames(2);
  const std::size_t before = view_.find_memory_bytes();
  ASSERT_LT(before, 1024u);
  ctrl_f();
  type("A");
  for (int i = 0; i < 1000 && status().find("found") != std::string::npos; ++i) frame();
  // "5242880 matches", or "k of 5242880" once the first match is selected.
  EXPECT_NE(status().find("5242880"), std::string::npos) << status();
  EXPECT_GT(highlights(), 0);
  EXPECT_LT(view_.find_memory_bytes(), 1u << 20) << "the search holds the matches of whole lines";
  key(ImGuiKey_Escape);
  ASSERT_FALSE(bar_shown());
  EXPECT_LE(view_.find_memory_bytes(), 1024u) << "closing the bar kept the search's memory";

  key(ImGuiKey_End);  // the coloured line in view
  frames(2);
  ctrl_f();
  frames(3);
  ASSERT_TRUE(bar_shown());
  EXPECT_NE(status().find("5242880"), std::string::npos) << status();
  EXPECT_GT(highlights(), 0);
  EXPECT_LT(view_.find_memory_bytes(), 1u << 20);
  log_.clear();
  frames(2);
  EXPECT_LE(view_.find_memory_bytes(), 1024u) << "Clear log kept the search's memory";
  EXPECT_LT(view_.memory_bytes(), 64u * 1024);
}

TEST_F(FindBarTest, FindInTheMenuAndCtrlFLeavesATextFieldItsKeys) {
  log_.append_line("alpha beta");
  frame();
  // While the editor is being edited, Ctrl+F is the editor's.
  h_.click(ImVec2(editor_min_.x + 5, editor_min_.y + 5), draw_);
  frame();
  ASSERT_NE(ImGui::GetActiveID(), 0u);
  ctrl_f();
  EXPECT_FALSE(bar_shown());
  EXPECT_STREQ(editor_, "{}");

  const ImVec2 text = view_.text_min();
  EXPECT_EQ(view_.find_bar_height(), 0.0f);
  h_.move_mouse(ImVec2(text.x + 10, text.y + 5));
  h_.mouse_button(1, true);
  frame();
  h_.mouse_button(1, false);
  frames(2);
  ASSERT_TRUE(h_.click_item("Find\u2026", draw_));
  frames(2);  // drawn, then given the keys
  EXPECT_TRUE(bar_shown());
  EXPECT_GT(view_.find_bar_height(), 0.0f);
  EXPECT_FLOAT_EQ(view_.text_min().y - text.y, view_.find_bar_height())
      << "the bar's height, as the layout reserves it";
  type("beta");
  EXPECT_EQ(status(), "1 of 1");
  EXPECT_EQ(selected(), "beta");
}

TEST_F(FindBarTest, ALongSearchIsSpreadOverFramesWithItsProgress) {
  // A block of lines a frame, however fast the machine: forty frames.
  view_.set_find_slice(std::chrono::microseconds(0));
  const int lines = 40 * static_cast<int>(LogText::kBlockLines);
  for (int i = 0; i < lines; ++i) log_.append_line("chunk " + std::to_string(i) + " written at 0x1000, hash ok");
  frame();
  ctrl_f();
  h_.type("hash");
  frame();
  const std::string first = status();
  EXPECT_EQ(first.rfind("1024 found\u2026 ", 0), 0u) << first;
  EXPECT_NE(first.find(" %"), std::string::npos) << first;
  const std::string total = " of " + std::to_string(lines);
  int n = 1;
  while (status().find(total) == std::string::npos) {
    frame();
    ASSERT_LT(++n, 100) << status();
  }
  EXPECT_GE(n, 39);
  // The first match from the top of the view on: one a line, so its number is the line's.
  const std::size_t top = view_.first_visible_line();
  EXPECT_EQ(status(), std::to_string(top + 1) + total);
  EXPECT_EQ(view_.selection_begin(), log_.line_start(top) + log_.line(top).find("hash"));
  EXPECT_EQ(selected(), "hash");
}

}  // namespace
}  // namespace vexlo
