/*
 * Checks how a log's text is cut into rows and shown, first by calling log_wrap_rows directly and
 * then through a LogView drawn in headless ImGui frames. The fixture holds the log, the view and
 * the text of the live row; its input helpers queue mouse or key events and run frames, since the
 * view takes input and new lines in when it is drawn. Results come from the view's own state, the
 * clipboard and the draw data left by the last frame, so a test that changes the log or the
 * display size draws before it looks. Mouse positions are computed from the last frame's layout,
 * which means a frame must have run first. Further fixtures build logs too big to wrap in one
 * frame and compare the settled view with a plain count made by log_wrap_rows.
 */
#include "ui/log_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "imgui.h"
#include "log/log_text.h"
#include "platform/file_ops.h"
#include "platform/local_time.h"
#include "support/ui_harness.h"

namespace vexlo {
namespace {

// `starts` holds the byte offset at which each row begins, not a cell number, so the two differ as
// soon as a character takes several bytes or no cell. An empty line still has one row, starting at
// 0.
struct WrapCase {
  const char* name;
  std::string line;
  int columns;
  std::vector<std::size_t> starts;
};

TEST(LogWrap, RowStarts) {
  const std::vector<WrapCase> cases = {
      {"empty", "", 4, {0}},
      {"fits exactly", "abcd", 4, {0}},
      {"hard breaks without a space", "abcdefghij", 4, {0, 4, 8}},
      {"breaks after the last space", "aaaa bbbb", 5, {0, 5}},
      {"word moves to the next row", "aa bb cc dd", 6, {0, 6}},
      {"space at the edge hangs", "aaaaa   bbbb", 5, {0, 8}},
      {"trailing spaces add no row", "abcde   ", 5, {0}},
      {"long word after a space", "a bcdefgh", 4, {0, 2, 6}},
      {"carriage returns take no cell", "ab\r\rcd\r", 4, {0}},
      {"tab takes four cells", "a\tb", 4, {0, 1, 2}},
      {"tab wider than the row stands alone", "\t\t", 2, {0, 1}},
      {"one cell per code point", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 5, {0}},
      {"multi-byte code points wrap whole", "\xC3\xA9\xC3\xA9\xC3\xA9\xE2\x96\xB6\xF0\x9F\x98\x80", 2, {0, 4, 9}},
      {"invalid bytes one cell each", "\xFF\xC3\x28\x80", 2, {0, 2}},
      {"wide characters two cells each", "\u56FA\u4EF6ab", 5, {0, 7}},
      {"a wide character does not split over the edge", "a\u56FAb\uD55C", 2, {0, 1, 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(log_wrap_rows(c.line, c.columns), c.starts);
  }
}

TEST(LogWrap, SpacelessLineFillsEveryRow) {
  const std::string line(100000, 'x');
  for (int columns : {1, 7, 80, 117, 100000, 200000}) {
    SCOPED_TRACE(columns);
    const auto starts = log_wrap_rows(line, columns);
    // Division rounded up: 100000 characters in 7 columns make (100000 + 6) / 7 = 14286 rows, the
    // last holding 5 characters. With 200000 columns the same formula gives 1.
    const auto expected = (line.size() + static_cast<std::size_t>(columns) - 1) / static_cast<std::size_t>(columns);
    ASSERT_EQ(starts.size(), expected);
    // ASSERT rather than EXPECT, so that one wrong offset ends the test instead of printing up to
    // 100000 failures.
    for (std::size_t i = 0; i < starts.size(); ++i) ASSERT_EQ(starts[i], i * static_cast<std::size_t>(columns));
  }
}

// Real frames of the headless harness (real fonts): the view below a button, in a
// window filling the display, fed with synthetic mouse and keyboard input.
class LogViewTest : public ::testing::Test {
 protected:
  LogViewTest() : h_(ImVec2(640, 480)) {}

  void frame() { h_.frame(draw_); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // A long pause, so that the next click is never taken for a double click.
  void pause() {
    // ImGui adds DeltaTime to its clock at each new frame, so one frame of a full second outlasts
    // its double-click time. The usual step is put back afterwards, or later clicks of a double
    // click would be a second apart as well.
    ImGui::GetIO().DeltaTime = 1.0f;
    frame();
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
  }

  // Just right of the left edge of cell `cell`, half-way down the `row`-th row on screen.
  ImVec2 at(int row, float cell) const {
    // The half pixel puts the point inside the cell and not on its border, where rounding could
    // pick the neighbour. `cell` may be fractional: a value just below a whole number aims at the
    // right-hand part of a cell.
    const ImVec2 c = view_.cell_size();
    return ImVec2(view_.text_min().x + cell * c.x + 0.5f, view_.text_min().y + (row + 0.5f) * c.y);
  }
  void move(ImVec2 pos) {
    h_.move_mouse(pos);
    frame();
  }
  void press() {
    h_.mouse_button(0, true);
    frame();
  }
  void release() {
    h_.mouse_button(0, false);
    frame();
  }
  // Takes three frames: the move, the press and the release are each seen by the view in a frame
  // of their own. Two calls at one place without pause() between them count as a double click, and
  // three as a triple click; the word and line selection tests build on that.
  void click(ImVec2 pos, bool shift = false) {
    h_.modifiers(false, shift);
    move(pos);
    press();
    release();
    h_.modifiers(false, false);
  }
  // Passes through the midpoint so that the view sees the button held over two separate motions,
  // as with a real drag, before the release.
  void drag(ImVec2 from, ImVec2 to) {
    move(from);
    press();
    move(ImVec2((from.x + to.x) / 2, (from.y + to.y) / 2));
    move(to);
    release();
  }
  void key(ImGuiKey k, bool ctrl = false) { h_.chord(k, ctrl, false, draw_); }
  void wheel(float notches) {
    h_.wheel(notches);
    frame();
  }
  void append_lines(int n, const char* stem = "line ") {
    for (int i = 0; i < n; ++i) log_.append_line(stem + std::to_string(count_++));
  }
  // The top row when the last log row is at the bottom. The subtraction is unsigned and would wrap
  // round if the log had fewer rows than the view shows, so call it with a log at least as tall as
  // the view. The live row is not counted.
  std::uint64_t last_top() const { return view_.total_rows() - static_cast<std::uint64_t>(view_.visible_rows()); }

  // The colour of each glyph the last frame drew in the view's text area, in order.
  std::vector<ImU32> glyph_colors() const {
    std::vector<ImU32> out;
    // Untextured shapes carry the UV of the atlas's white pixel, while a glyph's vertices carry
    // the UV of its own picture. This is how text is told from selection bars, frames and the
    // scroll bar.
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    const ImVec2 lo = view_.text_min(), hi = view_.text_max();
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
      const ImDrawList* list = data->CmdLists[l];
      // A glyph is four vertices in a row and its first one stands for it, which gives one colour
      // per glyph. Blank characters such as spaces add no vertices and so no entry; expected lists
      // must leave them out.
      for (int i = 0; i + 3 < list->VtxBuffer.Size; i += 4) {
        const ImDrawVert& v = list->VtxBuffer[i];
        if (v.uv.x == white.x && v.uv.y == white.y) {
          // Together with the loop's own step of 4 this moves on by one vertex, so the scan meets
          // the next glyph at its first vertex whatever number of vertices the shape before it
          // had.
          i -= 3;  // shapes are not always quads: step one vertex at a time
        } else if (v.pos.x >= lo.x - 2 && v.pos.x <= hi.x && v.pos.y >= lo.y - 2 && v.pos.y <= hi.y) {
          out.push_back(v.col);
        }
      }
    }
    return out;
  }

  // Text of the line still being written, handed to the view at each draw as its live row. It is
  // kept apart from log_, so log_.clear() leaves it alone; a test has to empty it itself.
  std::string live_;
  testing::UiHarness h_;
  // The lambda holds `this` and reads the members when a frame runs, not when it is built. It can
  // therefore use log_ and view_, which are declared and constructed after it, as long as no frame
  // is drawn in the constructor.
  const testing::DrawFn draw_ = [this](ui::Frame&) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("main", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    button_min_ = ImGui::GetCursorScreenPos();
    ImGui::Button("elsewhere");
    view_.draw("##log", log_, h_.fonts().mono, live_);
    // GetItemRectMin and GetItemRectMax describe the item submitted last, so they have to follow
    // the view's draw directly. A widget added in between would make the layout tests measure that
    // widget.
    view_min_ = ImGui::GetItemRectMin();
    view_max_ = ImGui::GetItemRectMax();
    cursor_ = ImGui::GetMouseCursor();
    ImGui::End();
  };
  LogText log_;
  LogView view_;
  int count_ = 0;
  ImVec2 button_min_, view_min_, view_max_;
  ImGuiMouseCursor cursor_ = ImGuiMouseCursor_Arrow;
};

TEST_F(LogViewTest, TwentyRowsHighGrowingWithTheTextUpToTheSpaceLeft) {
  append_lines(3);
  frame();
  const ImVec2 cell = view_.cell_size();
  const ImGuiStyle& style = ImGui::GetStyle();
  // Three lines are in the log, yet the view keeps the height of twenty rows; the frame adds its
  // padding above and below them.
  EXPECT_EQ(view_.visible_rows(), 20);
  EXPECT_FLOAT_EQ(view_max_.y - view_min_.y, 20 * cell.y + 2 * style.FramePadding.y);
  EXPECT_FLOAT_EQ(view_.text_min().x - view_min_.x, style.FramePadding.x);
  EXPECT_FLOAT_EQ(view_.text_min().y - view_min_.y, style.FramePadding.y);

  append_lines(22);  // 25 rows: taller than 20, still room below
  frame();
  EXPECT_FLOAT_EQ(view_max_.y - view_min_.y, 25 * cell.y + 2 * style.FramePadding.y);

  append_lines(1000);
  frame();
  const float bottom = ImGui::GetIO().DisplaySize.y - style.WindowPadding.y;
  EXPECT_NEAR(view_max_.y, bottom, 0.5f) << "never taller than the space left";
  EXPECT_LT(view_.visible_rows(), 1000);

  // Too small for the usual layout on purpose: the view keeps two rows and a width of at least 64
  // pixels even if that reaches past the display.
  ImGui::GetIO().DisplaySize = ImVec2(40, 50);
  frames(2);
  EXPECT_FLOAT_EQ(view_max_.y - view_min_.y, 2 * cell.y + 2 * style.FramePadding.y) << "two rows, however short";
  EXPECT_GE(view_max_.x - view_min_.x, 64.0f);
}

// A glyph that reaches below its row (an underscore) on the bottom row is drawn whole: the
// clip runs to the frame's edge, not to the text's inner margin.
TEST_F(LogViewTest, TheBottomRowsUnderscoresAreNotClippedAway) {
  append_lines(30, "a_b_c ");  // taller than the least rows: the view grows and ends on the last row
  frame();
  // The text area ends with its last row, so one cell height up from text_max is where that row
  // begins. It holds because 30 lines make the view end exactly on a whole row.
  const float last_row_top = view_.text_max().y - view_.cell_size().y;
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  const ImDrawData* data = ImGui::GetDrawData();
  int glyphs_on_last_row = 0;
  float lowest = 0, clip_bottom = 0;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      for (unsigned e = 0; e < cmd.ElemCount; ++e) {
        // Goes through the draw commands and not the vertex buffer alone, because the clip
        // rectangle belongs to a command. Corners shared by a glyph's two triangles are met twice,
        // so the count below is good only for telling none from some.
        const ImDrawVert& v = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + e]];
        if (v.uv.x == white.x && v.uv.y == white.y) continue;
        if (v.pos.y < last_row_top || v.pos.x > view_.text_max().x || v.pos.y > view_max_.y) continue;
        ++glyphs_on_last_row;
        // Keeps the clip of the very command that drew the lowest vertex; another command's clip
        // would say nothing about whether this glyph is cut. ClipRect.w is the bottom edge.
        if (v.pos.y > lowest) {
          lowest = v.pos.y;
          clip_bottom = cmd.ClipRect.w;
        }
      }
    }
  }
  ASSERT_GT(glyphs_on_last_row, 0);
  EXPECT_GT(lowest, view_.text_max().y) << "the underscore reaches into the margin below the text";
  EXPECT_GE(clip_bottom, lowest) << "and is not cut off there";
}

TEST_F(LogViewTest, WrapsLongLinesAtItsWidth) {
  std::string words;
  while (words.size() < 1000) words += "word" + std::to_string(words.size()) + " ";
  log_.append_line("short");
  log_.append_line(words);
  log_.append_line("tail");
  // At four cells each the 40 tabs need 160 cells. A wrap that took a line with fewer bytes than
  // columns for a single row would be caught here.
  const std::string tabs(40, '\t');  // fewer bytes than columns, more cells
  log_.append_line(tabs);
  frame();
  ASSERT_GT(view_.columns(), 20);
  ASSERT_LT(static_cast<int>(tabs.size()), view_.columns());
  // The small addend absorbs float error: a width that divides to 79.9999 cells counts as 80
  // columns, not 79.
  EXPECT_EQ(view_.columns(),
            static_cast<int>(std::floor((view_.text_max().x - view_.text_min().x) / view_.cell_size().x + 1e-3f)));
  const auto starts = log_wrap_rows(words, view_.columns());
  const auto tab_rows = log_wrap_rows(tabs, view_.columns()).size();
  ASSERT_GT(tab_rows, 1u);
  ASSERT_EQ(view_.total_rows(), 2 + starts.size() + tab_rows);

  // Each row on screen begins where the wrap says: a click left of it lands there.
  for (std::size_t r = 0; r < starts.size(); ++r) {
    SCOPED_TRACE(r);
    // Row 0 on screen is "short", hence r + 1. This mapping needs the whole log in view without
    // scrolling. The x just left of the text must select the row's first byte and not fall outside
    // the view.
    click(ImVec2(view_.text_min().x - 1, at(static_cast<int>(r) + 1, 0).y));
    EXPECT_EQ(view_.selection_begin(), log_.line_start(1) + starts[r]);
    pause();
  }
}

// A line that redraws itself with carriage returns is drawn as a terminal leaves it: the
// text after its last carriage return; selecting and copying go by what is drawn.
TEST_F(LogViewTest, CarriageReturnLinesDrawTheirFinalState) {
  log_.append_line("ab\rcdef");
  frame();
  // The drawn text is "cdef", so cell 3 lies before "f"; the Shift click at cell 0 extends back to
  // "c". The bytes "ab\r" in front take offsets 0 to 2, which puts the selection's start at 3.
  click(at(0, 3));
  click(at(0, 0), true);
  EXPECT_EQ(view_.selected_text(log_), "cde");
  EXPECT_EQ(view_.selection_begin(), 3u) << "the selection starts at the drawn text";

  // Compares whole frames by their vertex count: if hidden text were drawn as well, its glyphs
  // would add four vertices each.
  const auto vertices = [&] {
    frame();
    return ImGui::GetDrawData()->TotalVtxCount;
  };
  log_.clear();
  log_.append_line("cd");
  const int without = vertices();
  log_.clear();
  // The closing "\r" has nothing after it and so does not erase "cd". Only text that follows a
  // carriage return replaces what was before it.
  log_.append_line("ab\r\r\rcd\r");
  EXPECT_EQ(vertices(), without) << "only \"cd\" is drawn";

  // A progress line many times wider in bytes than in cells stays one row.
  std::string progress;
  // Makes 60 digits with a carriage return each, 120 bytes, of which only the last digit, 9,
  // remains drawn.
  for (int i = 0; i < 60; ++i) progress += std::to_string(i % 10) + "\r";
  log_.clear();
  log_.append_line(progress);
  frame();
  ASSERT_GT(progress.size(), static_cast<std::size_t>(view_.columns()));
  EXPECT_EQ(view_.total_rows(), 1u);
}

TEST_F(LogViewTest, SticksToTheBottomUntilScrolledUpAndAgainAtTheEnd) {
  append_lines(100);
  frame();
  EXPECT_TRUE(view_.stuck_to_bottom());
  EXPECT_EQ(view_.first_visible_row(), last_top());

  append_lines(10);
  frame();
  EXPECT_EQ(view_.first_visible_row(), last_top()) << "appended text keeps it at the end";

  move(at(2, 2));
  wheel(1);
  const auto top = view_.first_visible_row();
  // One wheel notch moves three rows.
  EXPECT_EQ(top, last_top() - 3);
  EXPECT_FALSE(view_.stuck_to_bottom());
  append_lines(10);
  frame();
  EXPECT_EQ(view_.first_visible_row(), top) << "scrolled up, it stays where the user put it";

  // The view was three rows above the end and ten lines came since, so it is 13 rows away. One
  // notch down leaves 10 and must not stick; five more are worth 15 rows, which reaches the end
  // and turns following on again.
  wheel(-1);
  EXPECT_FALSE(view_.stuck_to_bottom());
  wheel(-5);
  EXPECT_TRUE(view_.stuck_to_bottom());
  append_lines(10);
  frame();
  EXPECT_EQ(view_.first_visible_row(), last_top());
}

TEST_F(LogViewTest, ScrollBarMovesByRowsAndSticksAtTheEnd) {
  append_lines(1000);
  frame();
  const float bar_x = view_max_.x - ImGui::GetStyle().ScrollbarSize / 2;
  // Four pixels below the view's top edge, where a press on the bar must go to the very first row.
  // The lines are short, one row each, so row and line numbers agree.
  move(ImVec2(bar_x, view_min_.y + 4));
  press();
  EXPECT_EQ(view_.first_visible_row(), 0u);
  EXPECT_EQ(view_.first_visible_line(), 0u);
  EXPECT_FALSE(view_.stuck_to_bottom());
  move(ImVec2(bar_x, (view_min_.y + view_max_.y) / 2));
  const auto middle = view_.first_visible_row();
  EXPECT_GT(middle, 100u);
  EXPECT_LT(middle, 900u);
  release();
  append_lines(5);
  frame();
  EXPECT_EQ(view_.first_visible_row(), middle);

  move(ImVec2(bar_x, (view_min_.y + view_max_.y) / 2));
  press();
  // The pointer leaves the view while the button is down. The drag must go on, stop at the last
  // row and switch following back on, as the wheel does.
  move(ImVec2(bar_x, view_max_.y + 50));
  release();
  EXPECT_TRUE(view_.stuck_to_bottom());
  append_lines(5);
  frame();
  EXPECT_EQ(view_.first_visible_row(), last_top());
}

// Colour only: exit lines in green or red, standard-error lines in a soft red, SGR
// sequences as colours; the escape bytes are neither drawn nor copied, and stay stored.
TEST_F(LogViewTest, LineKindsAndColourCodesAreDrawnInColour) {
  const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
  // `colors` has one entry per drawn glyph, so "! e" lists two for three characters. "\x1b[m"
  // without a number resets like "\x1b[0m", but to the colour of the line's kind and not to the
  // default text colour. In the last case the literal is split before "c" because C++ would read
  // that letter as a further hex digit of "\x07".
  const struct {
    const char* name;
    std::string line;
    LineKind kind;
    std::vector<ImU32> colors;
    std::string drawn;
  } cases[] = {
      {"plain", "ab", LineKind::Plain, {text, text}, "ab"},
      {"exit 0", "ok", LineKind::ExitOk, {ui::kGreen, ui::kGreen}, "ok"},
      {"exit 1", "no", LineKind::ExitFailed, {ui::kRed, ui::kRed}, "no"},
      {"stderr", "! e", LineKind::Stderr, {IM_COL32(235, 150, 150, 255), IM_COL32(235, 150, 150, 255)}, "! e"},
      {"SGR red and reset", "x\x1b[31my\x1b[0mz", LineKind::Plain, {text, IM_COL32(230, 90, 90, 255), text}, "xyz"},
      {"256 colours, bold ignored", "\x1b[1;38;5;196mR", LineKind::Plain, {IM_COL32(255, 0, 0, 255)}, "R"},
      {"true colour", "\x1b[38;2;1;2;3mT\x1b[39mU", LineKind::Plain, {IM_COL32(1, 2, 3, 255), text}, "TU"},
      {"reset goes back to the line's colour",
       "\x1b[32mg\x1b[mr",
       LineKind::ExitFailed,
       {IM_COL32(80, 200, 120, 255), ui::kRed},
       "gr"},
      {"other sequences are dropped",
       "a\x1b[2Kb\x1b]0;title\x07"
       "c\x1b(Bd",
       LineKind::Plain,
       {text, text, text, text},
       "abcd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    log_.append_line(c.line, c.kind);
    frame();
    EXPECT_EQ(glyph_colors(), c.colors);
    // Gives the view the keyboard; without focus it would ignore the Ctrl+A that follows.
    click(at(0, 0));
    h_.chord(ImGuiKey_A, true, false, draw_);
    EXPECT_EQ(view_.selected_text(log_), c.drawn + "\n");
    EXPECT_EQ(log_.text(), c.line + "\n") << "the stored log keeps the bytes";
    pause();
  }
}

TEST_F(LogViewTest, LiveRowShowsTheFinalStateOfTheOpenLineDimmed) {
  append_lines(3);
  live_ = "Writing at 0x00010000... (5 %)\rWriting at 0x00014000... (10 %)";
  frame();
  EXPECT_EQ(view_.shown_rows(), 4u);
  EXPECT_EQ(view_.total_rows(), 3u) << "the live row is not part of the log";
  const std::vector<ImU32> colors = glyph_colors();
  const std::size_t drawn = std::string("Writing at 0x00014000... (10 %)").size() - 4;  // spaces draw nothing
  ASSERT_GE(colors.size(), drawn);
  for (std::size_t i = colors.size() - drawn; i < colors.size(); ++i)
    EXPECT_EQ(colors[i], ImGui::GetColorU32(ImGuiCol_TextDisabled));
  EXPECT_EQ(colors.size(), 3 * 5 + drawn) << "three log lines of five glyphs, then only the last progress state";

  append_lines(40);
  // The view first settles at the bottom without a live row, so that the row appearing afterwards
  // has to push the view down by one to be seen.
  live_.clear();
  frame();
  EXPECT_TRUE(view_.stuck_to_bottom());
  live_ = "50 %";
  frame();
  // shown_rows counts the live row and total_rows does not, so this equation holds only if the
  // live row is the last one in view.
  EXPECT_EQ(view_.first_visible_row() + static_cast<std::uint64_t>(view_.visible_rows()), view_.shown_rows())
      << "at the bottom, the live row is in view";
}

TEST_F(LogViewTest, KeyboardSelectionWithShiftAndTheMovementKeys) {
  log_.append_line("hello");
  log_.append_line("wo\x1b[1mrld");
  log_.append_line("ab\rcd");
  frame();
  click(at(0, 1));
  const auto shift = [&](ImGuiKey k) { h_.chord(k, false, true, draw_); };
  shift(ImGuiKey_RightArrow);
  shift(ImGuiKey_RightArrow);
  EXPECT_EQ(view_.selected_text(log_), "el");
  // The moving end stands at column 3 after "hel". One row down, column 3 is after "wor", with the
  // escape's bytes inside the range but neither counted as cells nor copied.
  shift(ImGuiKey_DownArrow);
  EXPECT_EQ(view_.selected_text(log_), "ello\nwor") << "down keeps the column; the escape takes none";
  shift(ImGuiKey_End);
  EXPECT_EQ(view_.selected_text(log_), "ello\nworld");
  // From the end of "world" the first step crosses the line break and lands on the "c", past the
  // hidden "ab\r"; the second one takes in "c".
  shift(ImGuiKey_RightArrow);
  shift(ImGuiKey_RightArrow);
  EXPECT_EQ(view_.selected_text(log_), "ello\nworld\nc") << "right skips what is not drawn";
  shift(ImGuiKey_Home);
  EXPECT_EQ(view_.selected_text(log_), "ello\nworld\n");
  h_.chord(ImGuiKey_LeftArrow, false, false, draw_);
  EXPECT_EQ(view_.selection_begin(), view_.selection_end()) << "without Shift the selection collapses";
  // Left from the start of the third line goes to the end of the second. The offset is counted in
  // stored bytes, so the escape's four are part of it: 6 + 9 = 15.
  EXPECT_EQ(view_.selection_begin(), log_.line_start(1) + std::string("wo\x1b[1mrld").size());
  // The collapsed caret at column 5 becomes the new anchor. Going up to the first row ends after
  // "hello", so just the line break and "world" are covered.
  shift(ImGuiKey_PageUp);
  EXPECT_EQ(view_.selected_text(log_), "\nworld") << "a page up, to the first row, in the same column";
}

TEST_F(LogViewTest, DragSelectsAndCtrlCCopiesTheExactBytes) {
  log_.append_line("alpha beta");
  log_.append_line("! gamma delta");
  frame();
  move(at(0, 2));
  EXPECT_EQ(cursor_, ImGuiMouseCursor_TextInput);
  drag(at(0, 6), at(1, 7));
  EXPECT_EQ(view_.selected_text(log_), "beta\n! gamma");
  EXPECT_EQ(view_.selection_begin(), 6u);
  key(ImGuiKey_C, true);
  // The clipboard gets the platform's line ends while selected_text keeps plain "\n", so the
  // expected text goes through the same conversion.
  EXPECT_EQ(h_.clipboard, files::with_native_line_ends("beta\n! gamma"));

  // Dragging backwards selects the same way.
  pause();
  drag(at(1, 7), at(0, 6));
  key(ImGuiKey_C, true);
  EXPECT_EQ(h_.clipboard, files::with_native_line_ends("beta\n! gamma"));
}

TEST_F(LogViewTest, DoubleClickSelectsAWordAndShiftClickExtends) {
  log_.append_line("--- upload_filesystem.exe exited with code 2 ---");
  frame();
  click(at(0, 8));
  // The second click falls on the same spot within the double-click time. The word runs from cell
  // 4 to 21: the underscore belongs to it, the dot before "exe" ends it.
  click(at(0, 8));
  EXPECT_EQ(view_.selected_text(log_), "upload_filesystem");
  pause();
  click(at(0, 34));
  click(at(0, 34));
  EXPECT_EQ(view_.selected_text(log_), "with");

  pause();
  click(at(0, 4));
  click(at(0, 25), true);
  EXPECT_EQ(view_.selected_text(log_), "upload_filesystem.exe");
  // Cell 0 lies before the anchor at cell 4, so the selection flips to the other side and covers
  // the four characters "--- ", dropping what the earlier Shift click had taken.
  click(at(0, 0), true);
  EXPECT_EQ(view_.selected_text(log_), "--- ") << "the anchor stays at the first click";
}

TEST_F(LogViewTest, TripleClickSelectsTheWholeLine) {
  log_.append_line("first line");
  log_.append_line("A fatal error occurred: Failed to connect to ESP32");
  frame();
  // Three plain clicks without a pause. The selection takes the line break along, unlike a drag to
  // the end of the line.
  for (int i = 0; i < 3; ++i) click(at(1, 9));
  EXPECT_EQ(view_.selected_text(log_), "A fatal error occurred: Failed to connect to ESP32\n");
}

TEST_F(LogViewTest, RightClickMenuCopiesAndSelectsAll) {
  log_.append_line("alpha beta");
  log_.append_line("gamma");
  frame();
  auto right_click = [&](ImVec2 pos) {
    move(pos);
    h_.mouse_button(1, true);
    frame();
    h_.mouse_button(1, false);
    frame();
    frame();  // the menu is drawn from the frame after it opened
  };

  right_click(at(0, 1));
  ASSERT_NE(h_.find("Copy"), nullptr);
  EXPECT_FALSE(h_.find("Copy")->enabled) << "nothing selected yet";
  ASSERT_TRUE(h_.click_item("Select all", draw_));
  EXPECT_EQ(view_.selected_text(log_), log_.text());
  frame();
  EXPECT_EQ(h_.find("Copy"), nullptr) << "the menu closes after a choice";

  pause();
  drag(at(0, 6), at(0, 10));
  // Pressed inside the selected word: opening the menu must leave the selection as it is, or Copy
  // would have nothing to copy.
  right_click(at(0, 7));
  ASSERT_NE(h_.find("Copy"), nullptr);
  EXPECT_TRUE(h_.find("Copy")->enabled);
  ASSERT_TRUE(h_.click_item("Copy", draw_));
  EXPECT_EQ(h_.clipboard, "beta");
  EXPECT_EQ(log_.text(), "alpha beta\ngamma\n");
}

TEST_F(LogViewTest, CtrlASelectsAllAndCopyNeedsTheViewFocused) {
  append_lines(3);
  frame();
  key(ImGuiKey_A, true);
  EXPECT_EQ(view_.selection_end(), 0u) << "not focused before it is clicked";

  click(at(0, 0));
  key(ImGuiKey_A, true);
  EXPECT_EQ(view_.selected_text(log_), log_.text());
  key(ImGuiKey_C, true);
  EXPECT_EQ(h_.clipboard, files::with_native_line_ends("line 0\nline 1\nline 2\n"));

  h_.clipboard.clear();
  // A click on the button above the view moves the focus away. The selection was made before, so
  // the empty clipboard shows that focus alone decides who gets Ctrl+C.
  click(ImVec2(button_min_.x + 4, button_min_.y + 4));
  EXPECT_FALSE(view_.focused());
  key(ImGuiKey_C, true);
  EXPECT_EQ(h_.clipboard, "") << "a click elsewhere took the keyboard away";
}

TEST_F(LogViewTest, KeystrokesNeverChangeTheLog) {
  append_lines(3);
  frame();
  drag(at(0, 0), at(1, 3));
  // An own copy of the bytes, so that the check below compares with the text from before the keys
  // and not with the log itself.
  const std::string text(log_.text());
  const auto begin = view_.selection_begin();
  const auto end = view_.selection_end();
  // Gives Ctrl+V something to paste; with an empty clipboard an accepted paste would go unnoticed.
  h_.clipboard = "pasted";

  ImGui::GetIO().AddInputCharacter('x');
  ImGui::GetIO().AddInputCharacter(0x1F600);
  frame();
  for (ImGuiKey k : {ImGuiKey_Backspace, ImGuiKey_Delete, ImGuiKey_Enter}) key(k);
  key(ImGuiKey_V, true);
  key(ImGuiKey_X, true);
  EXPECT_EQ(log_.text(), text);
  EXPECT_EQ(view_.selection_begin(), begin);
  EXPECT_EQ(view_.selection_end(), end);
}

TEST_F(LogViewTest, ClearDropsTheSelection) {
  append_lines(50);
  frame();
  click(at(0, 0));
  key(ImGuiKey_A, true);
  move(at(2, 2));
  wheel(2);
  ASSERT_GT(view_.selection_end(), 0u);
  ASSERT_FALSE(view_.stuck_to_bottom());

  log_.clear();
  frame();
  EXPECT_EQ(view_.selection_begin(), 0u);
  EXPECT_EQ(view_.selection_end(), 0u);
  EXPECT_EQ(view_.total_rows(), 0u);
  EXPECT_TRUE(view_.stuck_to_bottom());

  // Cleared and refilled between two frames: the old range must not cover the new text.
  key(ImGuiKey_A, true);
  append_lines(40);
  frame();
  key(ImGuiKey_A, true);
  ASSERT_GT(view_.selection_end(), 0u);
  log_.clear();
  append_lines(60);
  frame();
  EXPECT_EQ(view_.selected_text(log_), "");
  EXPECT_TRUE(view_.stuck_to_bottom());
  EXPECT_EQ(view_.first_visible_row(), last_top());
}

// A long line whose colour changes inside rows, shown from rows in its middle: each drawn
// glyph has the colour the escapes before it give, reached from the top of the view, from
// where an earlier frame got to, and back above that.
TEST_F(LogViewTest, ColoursOfALongLineHoldFromWhicheverRowItIsShown) {
  // Runs of 17 and 23 glyphs change colour inside rows, and each row start falls at a different
  // place in the pattern. A view that began a row with the line's base colour, or with the last
  // colour it happened to use, would differ from the expected list.
  std::string line;
  for (int i = 0; i < 300; ++i) line += "\x1b[31m" + std::string(17, 'r') + "\x1b[32m" + std::string(23, 'g');
  log_.append_line("top");
  log_.append_line(line);
  frame();
  const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
  const std::vector<std::size_t> starts = log_wrap_rows(line, view_.columns());
  ASSERT_GT(starts.size(), 120u);
  // The colour of every glyph of the line, in order, from its first byte.
  std::vector<ImU32> colours;
  std::vector<std::size_t> first_glyph_of_row;
  LogColor colour = text;
  for (std::size_t q = 0, row = 0; q < line.size();) {
    // Notes how many glyphs come before each row's first byte, which turns a row number into an
    // index into `colours`. It must run before the unit at q is added, as that unit already
    // belongs to the new row.
    while (row < starts.size() && starts[row] <= q) {
      first_glyph_of_row.push_back(colours.size());
      ++row;
    }
    char32_t cp;
    // A whole escape sequence comes back as one unit with the code point ESC, and its length takes
    // q past all its bytes. It changes the running colour and adds no glyph.
    const std::size_t len = log_unit(line.data() + q, line.data() + line.size(), &cp);
    if (cp == U'\x1b') log_apply_escape(line.data() + q, len, text, colour);
    else colours.push_back(colour);
    q += len;
  }
  // One entry past the last row, so that first_glyph_of_row[top + rows] is valid when the view
  // reaches the end of the line.
  first_glyph_of_row.push_back(colours.size());
  // Row 70 is shown twice, then an earlier row and then a later one. Colours carried over from a
  // previous frame must also be right when the view goes back above the place where that frame got
  // to.
  for (const std::uint64_t top : {70u, 70u, 20u, 100u}) {
    SCOPED_TRACE(top);
    view_.scroll_to_row(top + 1);  // row 0 is "top"
    frames(2);
    const std::size_t rows = std::min<std::size_t>(static_cast<std::size_t>(view_.visible_rows()), starts.size() - top);
    const std::vector<ImU32> expected(colours.begin() + static_cast<std::ptrdiff_t>(first_glyph_of_row[top]),
                                      colours.begin() + static_cast<std::ptrdiff_t>(first_glyph_of_row[top + rows]));
    std::vector<ImU32> drawn = glyph_colors();
    ASSERT_GE(drawn.size(), expected.size());
    // Compares from the first drawn glyph on; anything drawn after the expected rows is left out.
    drawn.resize(expected.size());
    EXPECT_EQ(drawn, expected);
  }
}

// A tool drawing a progress line while the operator clears the log: whatever the view was
// doing, it is left with the live row alone, and takes the lines that come after.
TEST_F(LogViewTest, ClearUnderALiveRowInEveryState) {
  struct Case {
    const char* name;
    std::function<void()> enter;
    std::function<void()> after;  // what the state still has to do once the log is gone
  };
  const std::vector<Case> cases = {
      {"at the bottom", [] {}, [] {}},
      {"a selection", [&] { key(ImGuiKey_A, true); }, [] {}},
      {"a find counting",
       [&] {
         // A zero slice makes the search take one block of lines a frame, so over 8 blocks it is
         // still counting when the log is cleared beneath it.
         view_.set_find_slice(std::chrono::microseconds(0));
         append_lines(8 * static_cast<int>(LogText::kBlockLines));
         frame();
         view_.open_find();
         // The bar's field needs a frame to be drawn and another to take the keyboard before typed
         // text reaches it.
         frames(2);
         h_.type("line");
         frame();
         ASSERT_NE(h_.find("Match case"), nullptr);
       },
       [&] { frames(3); }},
      {"a drag",
       [&] {
         // Leaves the button down. The log disappears in the middle of the drag, and `after` then
         // moves and releases with the view still holding on to offsets of the old text.
         move(at(0, 0));
         press();
         move(at(3, 4));
       },
       [&] {
         move(at(1, 2));
         release();
       }},
      {"scrolled up",
       [&] {
         view_.scroll_to_row(0);
         frame();
       },
       [] {}},
  };
  const std::string writing = "Writing at 0x00010000... (5 %)\rWriting at 0x00018000... (25 %)";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one view, so each begins with an empty log and no live row, drawn once to
    // let the view forget the case before.
    log_.clear();
    live_.clear();
    frame();
    append_lines(200);
    live_ = writing;
    frame();
    // Focuses the view, which the Ctrl+A of the selection case relies on.
    click(at(0, 1));
    c.enter();
    ASSERT_GT(view_.total_rows(), 0u);

    log_.clear();
    frame();
    c.after();
    EXPECT_EQ(view_.total_rows(), 0u);
    // What remains is the live row: it is shown but not part of the log, so total_rows is 0 while
    // shown_rows is 1.
    EXPECT_EQ(view_.shown_rows(), 1u);
    EXPECT_EQ(view_.selected_text(log_), "");
    EXPECT_TRUE(view_.stuck_to_bottom());
    const std::vector<ImU32> colors = glyph_colors();
    ASSERT_FALSE(colors.empty()) << "the live row is drawn";
    for (ImU32 color : colors) EXPECT_EQ(color, ImGui::GetColorU32(ImGuiCol_TextDisabled));

    // The tool goes on: its next lines show, the live row after them.
    append_lines(3);
    live_ = "Writing at 0x0001c000... (30 %)";
    frame();
    EXPECT_EQ(view_.shown_rows(), 4u);
    EXPECT_EQ(view_.first_visible_row(), 0u);
    pause();
    click(at(0, 1));
    key(ImGuiKey_A, true);
    // Select all covers the log's lines and stops before the live row, whose text is not in the
    // log yet.
    EXPECT_EQ(view_.selected_text(log_), log_drawn_text(log_, 0, log_.text().size()));
    pause();
  }
}

TEST_F(LogViewTest, NewWidthRewrapsAndKeepsTheTopLine) {
  std::string sentence;
  while (sentence.size() < 200) sentence += "flash chunk written ";
  for (int i = 0; i < 100; ++i) log_.append_line(std::to_string(i) + " " + sentence);
  frame();
  view_.scroll_to_row(view_.total_rows() / 2);
  frame();
  const auto line = view_.first_visible_line();
  const int wide = view_.columns();

  ImGui::GetIO().DisplaySize.x = 400;
  frame();
  ASSERT_LT(view_.columns(), wide);
  EXPECT_EQ(view_.first_visible_line(), line);
  std::uint64_t rows = 0;
  // Recounts the rows line by line with the plain wrap function at the new width, independent of
  // any count the view keeps.
  for (std::size_t i = 0; i < log_.line_count(); ++i) rows += log_wrap_rows(log_.line(i), view_.columns()).size();
  EXPECT_EQ(view_.total_rows(), rows);
  const auto starts = log_wrap_rows(log_.line(line), view_.columns());
  // The second row on screen must be the second row of the kept line, which also shows that the
  // line's first row is at the top and not some row from its middle.
  click(ImVec2(view_.text_min().x, at(1, 0).y));
  EXPECT_EQ(view_.selection_begin(), log_.line_start(line) + starts[1]);

  // The only line on show, wrapped at one width and then at another.
  log_.clear();
  log_.append_line(sentence + sentence + sentence);
  frame();
  ImGui::GetIO().DisplaySize.x = 640;
  frame();
  // The same line has now been wrapped at both widths. If the view reused the row starts of the
  // narrow layout, the click would give an offset other than again[1].
  const auto again = log_wrap_rows(log_.line(0), view_.columns());
  pause();
  click(ImVec2(view_.text_min().x, at(1, 0).y));
  EXPECT_EQ(view_.selection_begin(), again[1]);
}

TEST_F(LogViewTest, DragPastTheBottomEdgeScrolls) {
  append_lines(300);
  frame();
  view_.scroll_to_row(0);
  frame();
  move(at(0, 0));
  press();
  // Held three rows below the view's edge. The pointer does not move again, so the scrolling has
  // to come from the frames alone; over ten of them it must add up to 30 rows or more.
  move(ImVec2(at(0, 3).x, view_max_.y + 3 * view_.cell_size().y));
  frames(10);
  release();
  const auto top = view_.first_visible_row();
  EXPECT_GE(top, 30u);
  EXPECT_FALSE(view_.stuck_to_bottom());
  EXPECT_EQ(view_.selection_begin(), 0u);
  // The selection follows to the last row in view.
  const auto last_line = static_cast<std::size_t>(top) + static_cast<std::size_t>(view_.visible_rows()) - 1;
  // Each line is a single row here, so the last row in view gives the line number directly. The
  // pointer's x is at cell 3, which is byte 3 of that line.
  EXPECT_EQ(view_.selection_end(), log_.line_start(last_line) + 3);
}

TEST_F(LogViewTest, HundredThousandCharacterLineShowsWhole) {
  std::string huge;
  for (int i = 0; i < 100000; ++i) huge += static_cast<char>('a' + i % 26);
  log_.append_line("before");
  log_.append_line(huge);
  frame();
  const auto cols = static_cast<std::size_t>(view_.columns());
  // One row for "before" and the long line's length divided by the columns, rounded up.
  EXPECT_EQ(view_.total_rows(), 1 + (huge.size() + cols - 1) / cols);
  EXPECT_TRUE(view_.stuck_to_bottom());
  EXPECT_EQ(view_.first_visible_line(), 1u);

  // From past the end of the last row up to the first row in view: the exact bytes.
  const int rows = view_.visible_rows();
  click(at(rows - 1, static_cast<float>(cols) - 0.3f));
  // The click lands right of the text or in its last cell, which selects the end of the line. The
  // log has two lines, so line_start(2) is the end of the whole text and one less is just before
  // the closing line break.
  EXPECT_EQ(view_.selection_begin(), log_.line_start(2) - 1);
  click(at(0, 0), true);
  // Row 0 of the log is "before", so the long line's own row number is one less than the view's;
  // without spaces each of its rows is exactly `cols` bytes.
  const std::size_t first = log_.line_start(1) + (static_cast<std::size_t>(view_.first_visible_row()) - 1) * cols;
  EXPECT_EQ(view_.selected_text(log_), std::string_view(huge).substr(first - log_.line_start(1)));

  // Scrolled into the middle, rows still map to the right bytes.
  view_.scroll_to_row(500);
  frame();
  pause();
  click(at(0, 0));
  EXPECT_EQ(view_.selection_begin(), log_.line_start(1) + 499 * cols);
}

// A line too long to wrap in one frame, between a short one and one drawn in its own colour.
class SlicedLineViewTest : public LogViewTest {
 protected:
  // The lines on either side show two things: "before" shifts the long line's rows by one, and
  // "after" may not appear until the rows above it are counted. The small budget makes the
  // wrapping last long enough to be watched.
  void SetUp() override {
    std::string words;
    while (words.size() < LogRows::kSliceLineBytes * 6) words += "abcdefghij ";
    log_.append_line("before");
    log_.append_line(words);
    log_.append_line("after", LineKind::Stderr);
    view_.set_settle_budget(1 << 14);  // a quarter of a megabyte of it a frame
  }
  bool after_drawn() const {
    const std::vector<ImU32> colors = glyph_colors();
    return std::count(colors.begin(), colors.end(), kAfterColor) > 0;
  }
  // Presses at the top left of the view: the offset there, and the row at the top then.
  std::pair<std::size_t, std::uint64_t> press_at_top() {
    move(at(0, 0));
    press();
    // Both values are read between press and release, so they belong to the same frame. The
    // release and the pause draw further frames, in which wrapping goes on and the top row may
    // move.
    const std::pair<std::size_t, std::uint64_t> got{view_.selection_begin(), view_.first_visible_row()};
    release();
    pause();
    return got;
  }
  // The colour of a standard-error line, used by "after" alone, so one glyph of this colour proves
  // that the line is drawn.
  static constexpr ImU32 kAfterColor = IM_COL32(235, 150, 150, 255);
};

TEST_F(SlicedLineViewTest, ShownAsFarAsItIsWrappedAndNothingAfterItUntilWrapped) {
  frame();
  const std::vector<std::size_t> rows = log_wrap_rows(log_.line(1), view_.columns());
  int frames = 0;
  while (!view_.settled()) {
    SCOPED_TRACE("frame " + std::to_string(frames));
    // Bounds the loop, so a view that never settles fails the test instead of hanging it.
    ASSERT_LT(++frames, 1000);
    ASSERT_TRUE(view_.stuck_to_bottom());
    ASSERT_FALSE(after_drawn()) << "the line after is drawn before the rows above it are known";
    // Pressing costs several frames of wrapping, so it is done in every fifth pass only. Row 0 is
    // excluded because it would be "before", and rows[top - 1] would be out of range.
    if (view_.first_visible_row() > 0 && frames % 5 == 0) {
      // The rows drawn are the line's own rows, wrapped as a whole line wraps.
      const auto [offset, top] = press_at_top();
      ASSERT_GT(top, 0u);
      ASSERT_EQ(offset, log_.line_start(1) + rows[top - 1]);
    } else {
      frame();
    }
  }
  // Guards the test itself: if the line were wrapped almost at once, the checks inside the loop
  // would have run on hardly any partial state.
  EXPECT_GT(frames, 10) << "the line was wrapped in a few frames: make it longer";
  EXPECT_TRUE(after_drawn());
  EXPECT_EQ(view_.total_rows(), 2 + rows.size());
  EXPECT_EQ(view_.first_visible_row(), view_.total_rows() - static_cast<std::uint64_t>(view_.visible_rows()));
}

TEST_F(SlicedLineViewTest, SentIntoItsMiddleTheViewGetsThereOnceWrapped) {
  frame();
  ASSERT_FALSE(view_.settled());
  const std::vector<std::size_t> rows = log_wrap_rows(log_.line(1), view_.columns());
  const std::uint64_t target = 1 + rows.size() / 2;
  view_.scroll_to_row(target);
  frame();
  // The target row is not known yet, so the view stops short of it but has to remember where it
  // was sent; once settled it must be there without another call.
  EXPECT_LT(view_.first_visible_row(), target) << "shown before it was wrapped";
  for (int i = 0; i < 1000 && !view_.settled(); ++i) frame();
  ASSERT_TRUE(view_.settled());
  EXPECT_EQ(view_.first_visible_row(), target);
  EXPECT_EQ(press_at_top(), std::make_pair(log_.line_start(1) + rows[target - 1], target));
  // The wheel goes on from there.
  move(at(2, 2));
  wheel(-1.0f);
  EXPECT_EQ(view_.first_visible_row(), target + 3);
}

TEST_F(SlicedLineViewTest, ANewWidthWrapsItAgainInSlices) {
  // The normal budget gets the first wrap done within a few frames. The small one is set again
  // just before the width changes, since only the second wrap is to be seen in slices.
  view_.set_settle_budget(LogRows::kSettleBudget);
  frame();
  for (int i = 0; i < 10 && !view_.settled(); ++i) frame();
  ASSERT_TRUE(view_.settled());
  ASSERT_TRUE(after_drawn());
  view_.set_settle_budget(1 << 14);
  ImGui::GetIO().DisplaySize.x = 500;
  frame();
  EXPECT_FALSE(view_.settled());
  EXPECT_FALSE(after_drawn());
  for (int i = 0; i < 1000 && !view_.settled(); ++i) frame();
  EXPECT_TRUE(after_drawn());
  EXPECT_EQ(view_.total_rows(), 2 + log_wrap_rows(log_.line(1), view_.columns()).size());
}

}  // namespace
}  // namespace vexlo

namespace vexlo {
namespace {

// A log too big to count in one frame: what is in view is exact from the first frame on,
// the rest settles over the next frames, and the line at the top stays put meanwhile.
class BigLogViewTest : public LogViewTest {
 protected:
  // 40000 of the lines are over 600 bytes long, which makes more than 24 million bytes to wrap,
  // while the other lines take one row each.
  void SetUp() override {
    std::string sentence;
    while (sentence.size() < 600) sentence += "flash chunk written ";
    // Every fourth line wraps: megabytes of wrapping, more than one frame may do.
    for (int i = 0; i < 160000; ++i)
      log_.append_line(i % 4 == 0 ? std::to_string(i) + " " + sentence : "line " + std::to_string(i));
  }
  std::uint64_t rows(std::size_t line) const { return first_row_of(line + 1) - first_row_of(line); }
  // Counted here line by line, once per width.
  std::uint64_t first_row_of(std::size_t line) const {
    // prefix_[i] is the first row of line i, with one more entry for the total: lines of 9, 1 and
    // 1 rows give 0, 9, 10, 11. The table is rebuilt when the column count changes and at no other
    // time, so a test that changes the log's lines after the first call would read old numbers.
    if (prefix_columns_ != view_.columns()) {
      prefix_columns_ = view_.columns();
      prefix_.assign(1, 0);
      for (std::size_t i = 0; i < log_.line_count(); ++i)
        prefix_.push_back(prefix_.back() + log_wrap_rows(log_.line(i), prefix_columns_).size());
    }
    return prefix_[line];
  }
  std::uint64_t exact_total() const { return first_row_of(log_.line_count()); }
  void settle() {
    for (int i = 0; i < 100 && !view_.settled(); ++i) frame();
    // A failed ASSERT in a helper returns from the helper, not from the test, so the caller's next
    // checks still run on an unsettled view.
    ASSERT_TRUE(view_.settled());
  }
  // Mutable because the const row queries fill the table on first use.
  mutable int prefix_columns_ = 0;
  mutable std::vector<std::uint64_t> prefix_;
  // The line at the top when the last row is at the bottom, counted from the end.
  std::size_t bottom_top_line() const {
    std::uint64_t rows_from_end = 0;
    for (std::size_t i = log_.line_count(); i-- > 0;) {
      rows_from_end += rows(i);
      if (rows_from_end >= static_cast<std::uint64_t>(view_.visible_rows())) return i;
    }
    return 0;
  }
};

TEST_F(BigLogViewTest, TheBottomIsExactAtOnceAndTheRestSettles) {
  frame();
  // Makes sure the checks that follow run while part of the log is still uncounted.
  EXPECT_FALSE(view_.settled()) << "the whole log was counted in one frame: make it bigger";
  EXPECT_TRUE(view_.stuck_to_bottom());
  EXPECT_EQ(view_.first_visible_line(), bottom_top_line());
  // The last row in view is the last row of the last line.
  click(at(view_.visible_rows() - 1, 0));
  EXPECT_EQ(log_.line_of_offset(view_.selection_begin()), log_.line_count() - 1);

  settle();
  EXPECT_EQ(view_.total_rows(), exact_total());
  EXPECT_EQ(view_.first_visible_row(), view_.total_rows() - static_cast<std::uint64_t>(view_.visible_rows()));
}

TEST_F(BigLogViewTest, TheTopLineStaysWhileCountsAboveItAreCorrected) {
  frame();
  view_.scroll_to_row(view_.total_rows() / 2);
  frame();
  ASSERT_FALSE(view_.settled());
  const std::size_t line = view_.first_visible_line();
  click(at(0, 0));
  // A byte offset names the top row without using any row number, so it can be compared before and
  // after the counts above it are corrected.
  const std::size_t top_offset = view_.selection_begin();
  EXPECT_EQ(log_.line_of_offset(top_offset), line);

  settle();
  EXPECT_EQ(view_.total_rows(), exact_total());
  EXPECT_EQ(view_.first_visible_line(), line);
  click(at(0, 0));
  EXPECT_EQ(view_.selection_begin(), top_offset) << "the same row is at the top";
  const auto starts = log_wrap_rows(log_.line(line), view_.columns());
  // The place of the top row within its line. If the offset is no row start, find returns the end
  // and k equals starts.size(), which the ASSERT stops.
  const auto k = std::find(starts.begin(), starts.end(), top_offset - log_.line_start(line)) - starts.begin();
  ASSERT_LT(static_cast<std::size_t>(k), starts.size());
  EXPECT_EQ(view_.first_visible_row(), first_row_of(line) + static_cast<std::uint64_t>(k));

  // A jump to any row lands on the line that holds it.
  for (const std::uint64_t row : {std::uint64_t{0}, std::uint64_t{12345}, view_.total_rows() / 3}) {
    view_.scroll_to_row(row);
    frame();
    const std::size_t top = view_.first_visible_line();
    // The two checks together say that the row lies within the top line: not before its first row
    // and not after its last.
    EXPECT_LE(first_row_of(top), row);
    EXPECT_LT(row, first_row_of(top) + rows(top));
  }
}

TEST_F(BigLogViewTest, ANewWidthKeepsTheTopLineAndSettlesAgain) {
  frame();
  settle();
  view_.scroll_to_row(view_.total_rows() / 3);
  frame();
  const std::size_t line = view_.first_visible_line();
  ImGui::GetIO().DisplaySize.x = 420;
  frame();
  EXPECT_EQ(view_.first_visible_line(), line);
  settle();
  EXPECT_EQ(view_.first_visible_line(), line);
  EXPECT_EQ(view_.total_rows(), exact_total());
  // After the change of width the kept line is expected with its first row at the top, and its row
  // number must match a full count at the new width.
  EXPECT_EQ(view_.first_visible_row(), first_row_of(line));
}

}  // namespace
}  // namespace vexlo

namespace vexlo {
namespace {

// "HH:MM:SS.mmm" of `unix_ms` in local time, from the system's own conversion.
std::string local_clock(std::int64_t unix_ms) {
  // The conversion works on whole seconds, so the milliseconds are split off first: 1784118896512
  // gives 1784118896 seconds and 512. The split is meant for times after 1970, as a negative value
  // would leave a negative remainder.
  const auto t = local_time(unix_ms / 1000);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", t->hour, t->minute, t->second,
                static_cast<int>(unix_ms % 1000));
  return text;
}

TEST_F(LogViewTest, ShowTimesDrawsEachLinesArrivalBeforeItAndCopyCarriesThem) {
  constexpr std::int64_t kFirst = 1784118896512;  // 2026-07-15 12:34:56.512 UTC
  log_.set_arrival_time(kFirst);
  log_.append_line("alpha");
  // 56.512 s plus 61.489 s is 118.001 s, so the second line's time ends in 58.001. The leading
  // zeros of the milliseconds are tested this way, and the new time must leave the line already
  // appended alone.
  log_.set_arrival_time(kFirst + 61'489);  // a minute later, the next second's first millisecond
  log_.append_line("beta");
  frame();
  const float plain_left = view_.text_min().x;
  EXPECT_FALSE(view_.show_times()) << "off at the start";

  auto menu_item = [&](const char* label) {
    move(at(0, 1));
    h_.mouse_button(1, true);
    frame();
    h_.mouse_button(1, false);
    frame();
    frame();
    ASSERT_TRUE(h_.click_item(label, draw_));
    // One more frame after the choice, so that text_min already reflects the new layout when the
    // caller reads it.
    frame();
  };
  menu_item("Show times");
  ASSERT_TRUE(view_.show_times());
  // "HH:MM:SS.mmm" has 12 characters, and two blank cells follow.
  EXPECT_FLOAT_EQ(view_.text_min().x - plain_left, 14 * view_.cell_size().x)
      << "the time and two cells before each line";
  // The times' glyphs, dimmed, in the column left of the text.
  int time_glyphs = 0;
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    // Walks the vertices as glyph_colors does, but over the strip between the old and the new left
    // edge of the text. The last cell before the text is left out, so glyphs of the lines
    // themselves are not counted.
    for (int i = 0; i + 3 < list->VtxBuffer.Size; i += 4) {
      const ImDrawVert& v = list->VtxBuffer[i];
      if (v.uv.x == white.x && v.uv.y == white.y) {
        i -= 3;
      } else if (v.pos.x >= plain_left - 2 && v.pos.x < view_.text_min().x - view_.cell_size().x &&
                 v.pos.y >= view_.text_min().y - 2 && v.pos.y <= view_.text_max().y) {
        ++time_glyphs;
        EXPECT_EQ(v.col, ImGui::GetColorU32(ImGuiCol_TextDisabled));
      }
    }
  }
  EXPECT_EQ(time_glyphs, 2 * 12) << "twelve glyphs a line";

  const std::string timed = local_clock(kFirst) + "  alpha\n" + local_clock(kFirst + 61'489) + "  beta\n";
  // Checks the expected text itself: characters 9 to 11 are the milliseconds, which no time zone
  // changes.
  EXPECT_EQ(timed.substr(9, 3), "512");
  pause();
  click(at(0, 1));
  key(ImGuiKey_A, true);
  key(ImGuiKey_C, true);
  EXPECT_EQ(h_.clipboard, files::with_native_line_ends(timed));
  EXPECT_EQ(log_drawn_text(log_, 0, log_.text().size(), true), timed) << "what Save log writes while shown";
  EXPECT_EQ(log_.text(), "alpha\nbeta\n") << "the text itself has no times";

  // The same menu entry switches the times off again. Layout and copied text must both return to
  // what they were, with no times left over from the earlier copy.
  menu_item("Show times");
  EXPECT_FALSE(view_.show_times());
  EXPECT_FLOAT_EQ(view_.text_min().x, plain_left);
  pause();
  click(at(0, 1));
  key(ImGuiKey_A, true);
  key(ImGuiKey_C, true);
  EXPECT_EQ(h_.clipboard, files::with_native_line_ends("alpha\nbeta\n"));
}

}  // namespace
}  // namespace vexlo
