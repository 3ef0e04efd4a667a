// The log pane's text view: read-only, monospace, wrapped at its width, stuck to the
// bottom while at the end, with mouse selection and copy. A frame costs what is
// visible, not what is stored: the row index (log_rows.h) is asked only about the rows in
// view, and corrects its estimates a slice per frame.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imgui.h"
#include "log/log_find.h"
#include "log/log_layout.h"
#include "log/log_rows.h"

namespace vexlo {

class LogText;

class LogView {
 public:
  // Draws the view at the cursor, as wide as the space left and between 20 rows and the
  // height left, and handles its input. `str_id` names the item; `mono` may be null
  // (the current font is used). Never changes `log`.
  // `live`, when not empty, is drawn dimmed as one more row after the last line: the part
  // of a line that is still being written.
  // `top_room`: a band at the view's top that something else is drawn over (the verdict of
  // a job); the rows start below it. The view keeps its place and size, and at least one
  // row of its own: the band may be given less than asked (see frame_top).
  void draw(const char* str_id, const LogText& log, ImFont* mono, std::string_view live = {}, float top_room = 0);

  // Selected byte range of the log text, begin <= end.
  std::size_t selection_begin() const { return anchor_ < caret_ ? anchor_ : caret_; }
  std::size_t selection_end() const { return anchor_ < caret_ ? caret_ : anchor_; }
  // The selection as drawn (see log_drawn_text).
  std::string selected_text(const LogText& log) const;

  // Row-based scroll state as of the last draw: the row and line at the top as drawn.
  std::uint64_t first_visible_row() const { return top_row_; }
  std::size_t first_visible_line() const { return top_line_; }
  bool stuck_to_bottom() const { return stick_; }
  // Exact once settled(); until then blocks the view has not reached count by an estimate.
  std::uint64_t total_rows() const { return rows_.total_rows(); }
  // With the live row, when there is one.
  std::uint64_t shown_rows() const { return total_rows() + live_rows_; }
  int columns() const { return rows_.columns(); }
  int visible_rows() const { return visible_rows_; }
  bool focused() const { return focused_; }
  // Screen rectangle of the text (inside the frame's padding) and the size of one cell.
  ImVec2 text_min() const { return text_min_; }
  ImVec2 text_max() const { return text_max_; }
  ImVec2 cell_size() const { return cell_; }
  // Where the view's own frame began in the last draw: below the band `top_room` took.
  float frame_top() const { return frame_top_; }

  // Puts `row` at the top; at or past the last page it sticks to the bottom again.
  void scroll_to_row(std::uint64_t row);

  // Opens the find bar above the view, the keys in its field: what Ctrl+F and "Find…" do.
  void open_find();
  // Closes the find bar and gives back what finding took.
  void close_find();
  bool find_open() const { return find_open_; }
  // What counting matches may take of a frame; at least one block of lines is counted
  // whatever it is (zero: a block a frame).
  void set_find_slice(std::chrono::microseconds slice) { find_slice_ = slice; }
  // Height the find bar took above the view in the last frame, 0 while it is closed.
  float find_bar_height() const { return bar_height_; }

  // "Show times" in the menu: each line's arrival time in a column before it, and in what
  // Copy gives (and Save log, which asks show_times()). Off at the start.
  bool show_times() const { return show_times_; }
  void set_show_times(bool on) { show_times_ = on; }

  // True once after the operator chose "Save log…" in the menu.
  bool take_save_request() { return std::exchange(save_requested_, false); }
  // Once after a copy the clipboard could not take (larger than the frame's clipboard_limit):
  // what the status bar says instead.
  std::optional<std::string> take_copy_refusal() { return std::exchange(copy_refusal_, std::nullopt); }

  // Bytes the wrap caches hold, counted from capacities.
  std::size_t memory_bytes() const { return rows_.memory_bytes() + find_memory_bytes(); }
  // Of which finding holds.
  std::size_t find_memory_bytes() const { return find_.memory_bytes() + in_view_.capacity() * sizeof(LogMatch); }

  // What correcting row counts may take per frame, in bytes wrapped (long lines take
  // LogRows::kWrapShare times as much); the default keeps a frame short.
  void set_settle_budget(std::size_t bytes) { settle_budget_ = bytes; }

  // Whether every row count is exact. While not, each draw corrects a slice more and asks
  // the frame loop for another frame.
  bool settled() const { return rows_.settled(); }

 private:
  struct Layout;  // where this frame draws, found by layout()
  class GlyphWriter;

  // Sizes and places the view, and brings the row index up to the log and the width;
  // false when the view is clipped away.
  bool layout(const char* str_id, const LogText& log, ImFont* mono, std::string_view live, float top_room, Layout& at);
  void scroll_bar(const LogText& log, const Layout& at);
  void scroll_by(const LogText& log, std::int64_t delta);
  void handle_mouse(const LogText& log, const Layout& at);
  // Select all and copy while the view has the keys, then the movement keys.
  void handle_focused_keys(const LogText& log, const Layout& at);
  void menu(const LogText& log, const Layout& at);
  // The rows in view; returns how many were drawn, and in `y` where the next one goes.
  int draw_rows(const LogText& log, const Layout& at, GlyphWriter& glyphs, float& y);
  // The live row as row `row` of the view, at `y`.
  void draw_live_row(std::string_view live, int row, float y, GlyphWriter& glyphs);

  // Ctrl+F, F3 and Shift+F3, and Escape for the find bar; before anything is drawn.
  void find_keys(const LogText& log);
  void draw_find_bar(const LogText& log);
  // Goes to the match the bar asked for, once the rows are known.
  void follow_find(const LogText& log);
  void select_match(const LogText& log, const LogMatch& match);
  // Highlights the matches on the row [rb, re) at `y`.
  void draw_matches(const LogText& log, std::size_t rb, std::size_t re, float y, GlyphWriter& glyphs);

  void sync(const LogText& log, int columns);
  // The byte offset at `mouse`: the nearest boundary, or with `under` the code point's start.
  std::size_t hit_test(const LogText& log, ImVec2 mouse, bool under);
  void select_word(const LogText& log, std::size_t offset);
  void select_line(const LogText& log, std::size_t offset);
  void copy_selection(const LogText& log);
  void clamp_scroll(const LogText& log);
  // scroll_to_row, and the line at the top found at once.
  void scroll_to(const LogText& log, std::uint64_t row);
  void handle_keys(const LogText& log);
  // Moves the caret (and with `extend` keeps the anchor) and scrolls it into view.
  void move_caret(const LogText& log, std::size_t to, bool extend);
  // The offset on `row` nearest to cell column `x`.
  std::size_t offset_on_row(const LogText& log, std::uint64_t row, float x, bool under);

  LogRows rows_;
  std::size_t settle_budget_ = LogRows::kSettleBudget;

  // Scroll, in rows.
  // Where the view was sent; where it is drawn from (short of it while a long line in view
  // is still being wrapped).
  std::uint64_t first_row_ = 0;
  std::size_t first_line_ = 0;
  std::uint64_t top_row_ = 0;
  std::size_t top_line_ = 0;
  bool stick_ = true;
  bool row_pending_ = false;  // first_row_ was set by scroll_to_row: find its line
  int visible_rows_ = 1;
  std::uint64_t live_rows_ = 0;
  float caret_x_ = -1;  // the column Up and Down keep to, in cells; -1 when not set
  float wheel_rows_ = 0;

  // Selection, as byte offsets into the log text.
  std::size_t anchor_ = 0;
  std::size_t caret_ = 0;
  bool dragging_ = false;
  bool focused_ = false;
  bool over_ = false;  // the mouse is over the view, as of this frame's input
  bool save_requested_ = false;
  bool show_times_ = false;
  float gutter_ = 0;  // the times' column, in pixels, as of the last layout
  std::optional<std::string> copy_refusal_;

  ImVec2 text_min_{}, text_max_{}, cell_{1, 1};
  float frame_top_ = 0;

  // The find bar.
  bool find_open_ = false;
  void release_find_memory();
  float bar_height_ = 0;
  bool focus_field_ = false;   // the field takes the keys in the next frame
  bool select_field_ = false;  // and with its text selected
  bool focus_view_ = false;    // the view does, after the bar closed
  char find_text_[256] = {};
  bool find_case_ = false;
  LogFind find_;
  std::chrono::microseconds find_slice_ = LogFind::kFrameBudget;
  int find_step_ = 0;          // +1 next, -1 previous, asked for this frame
  bool jump_pending_ = false;  // after an edit: to the first match from jump_from_, once counted
  std::size_t jump_from_ = 0;
  std::optional<LogMatch> current_;
  std::uint64_t current_ordinal_ = 0;
  // The colour the escapes of a long line give at a byte of it, from an earlier frame.
  struct ColorMark {
    std::uint64_t generation = ~std::uint64_t{0};
    std::size_t line = 0;
    std::size_t at = 0;
    std::uint32_t color = 0;
  };
  ColorMark color_mark_;
  std::vector<LogMatch> in_view_;  // matches on the lines in view, this frame
};

}  // namespace vexlo
