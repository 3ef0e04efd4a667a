// The log pane's text view: read-only, monospace, wrapped at its width, stuck to the
// bottom while at the end, with mouse selection and copy. A frame costs what is
// visible, not what is stored: rows are counted per block of lines, exactly where the view
// is and by an estimate elsewhere, corrected a slice per frame and wherever the view goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/wide_chars.h"
#include "imgui.h"

namespace vexlo {

class LogText;

// Cells a code point takes: a carriage return none (progress redraws keep it inside a
// line), an escape sequence (read as one unit, U+001B) none, a tab four, a wide (East
// Asian) character two, anything else one.
inline int log_cell_width(char32_t cp) {
  return cp == U'\r' || cp == U'\x1b' ? 0 : cp == U'\t' ? 4 : is_wide_char(cp) ? 2 : 1;
}

// Decodes one code point at `p` (p < end); an invalid or cut sequence yields U+FFFD for
// one byte. Returns the bytes consumed, at least 1.
std::size_t log_decode_utf8(const char* p, const char* end, char32_t* cp);

// The length of the terminal escape sequence at `p` (which holds ESC): a CSI sequence up
// to its final byte, an OSC string up to BEL or ESC \, otherwise ESC and one byte.
std::size_t log_escape_length(const char* p, const char* end);

// Where a line's drawn text starts: after its last carriage return that has text behind
// it, as a terminal shows a progress line that redraws itself; 0 without one.
std::size_t log_hidden_prefix(std::string_view line);

// What the view draws of the log's bytes [begin, end): each line from its drawn start,
// without escape sequences and carriage returns. Copy and "Save log…" both give this.
std::string log_drawn_text(const LogText& log, std::size_t begin, std::size_t end);

// Where the rows of `line` wrapped at `columns` cells start (byte offsets, the first is 0).
// Breaks after the last space of a row when it has one, otherwise at the edge.
std::vector<std::size_t> log_wrap_rows(std::string_view line, int columns);

class LogView {
 public:
  // Draws the view at the cursor, as wide as the space left and between 20 rows and the
  // height left, and handles its input. `str_id` names the item; `mono` may be null
  // (the current font is used). Never changes `log`.
  // `live`, when not empty, is drawn dimmed as one more row after the last line: the part
  // of a line that is still being written.
  void draw(const char* str_id, const LogText& log, ImFont* mono, std::string_view live = {});

  // Selected byte range of the log text, begin <= end.
  std::size_t selection_begin() const { return anchor_ < caret_ ? anchor_ : caret_; }
  std::size_t selection_end() const { return anchor_ < caret_ ? caret_ : anchor_; }
  // The selection as drawn (see log_drawn_text).
  std::string selected_text(const LogText& log) const;

  // Row-based scroll state as of the last draw.
  std::uint64_t first_visible_row() const { return first_row_; }
  std::size_t first_visible_line() const { return first_line_; }
  bool stuck_to_bottom() const { return stick_; }
  // Exact once settled(); until then blocks the view has not reached count by an estimate.
  std::uint64_t total_rows() const;
  // With the live row, when there is one.
  std::uint64_t shown_rows() const { return total_rows() + live_rows_; }
  int columns() const { return columns_; }
  int visible_rows() const { return visible_rows_; }
  bool focused() const { return focused_; }
  // Screen rectangle of the text (inside the frame's padding) and the size of one cell.
  ImVec2 text_min() const { return text_min_; }
  ImVec2 text_max() const { return text_max_; }
  ImVec2 cell_size() const { return cell_; }

  // Puts `row` at the top; at or past the last page it sticks to the bottom again.
  void scroll_to_row(std::uint64_t row);

  // True once after the operator chose "Save log…" in the menu.
  bool take_save_request() { return std::exchange(save_requested_, false); }

  // Bytes the wrap caches hold, counted from capacities.
  std::size_t memory_bytes() const;

  // Whether every row count is exact. While not, each draw corrects a slice more and asks
  // the frame loop for another frame.
  bool settled() const { return settled_ >= blocks_.size(); }

 private:
  // Rows of a block of LogText::kBlockLines lines: exact once its lines were wrapped (or
  // none can wrap), an estimate before.
  struct RowBlock {
    std::uint64_t rows = 0;
    std::uint32_t lines = 0;  // lines counted so far
    bool exact = false;
  };
  // Row ends (relative to the block) of each line of a block the view has reached.
  struct LineRows {
    std::size_t block = ~std::size_t{0};
    std::vector<std::uint64_t> ends;
    std::uint64_t used = 0;
  };

  void sync(const LogText& log, int columns);
  std::size_t lines_in_block(std::size_t b) const;
  void set_rows(std::size_t b, std::uint64_t rows, bool exact);
  // Counts block `b` afresh by an estimate, or exactly when no line of it can wrap.
  void estimate_block(const LogText& log, std::size_t b);
  // Rows of `line`; adds the bytes it had to read to `wrapped`.
  std::uint64_t wrap_line(const LogText& log, std::size_t line, bool tabs, std::size_t& wrapped) const;
  // Makes block `b` exact, with its per-line rows where lines can wrap.
  void reach(const LogText& log, std::size_t b);
  // Wraps what block `b` has not counted exactly yet; returns the bytes wrapped.
  std::size_t count_block(const LogText& log, std::size_t b);
  // Exact counts for block `b` and each of its lines.
  const LineRows& line_rows(const LogText& log, std::size_t b);
  // Counts blocks exactly, from the first inexact one on, until about `budget` bytes were wrapped.
  void settle(const LogText& log, std::size_t budget);
  // Whether every line of block `b` takes one row at this width.
  bool single_rows(const LogText& log, std::size_t b) const;
  std::uint64_t block_first_row(std::size_t b) const;
  std::uint64_t line_first_row(const LogText& log, std::size_t line);
  std::uint64_t rows_in_line(const LogText& log, std::size_t line);
  std::size_t line_of_row(const LogText& log, std::uint64_t row);
  // Row starts of `line` relative to it; valid until the next call.
  const std::vector<std::size_t>& rows_of(const LogText& log, std::size_t line);
  // The byte offset at `mouse`: the nearest boundary, or with `under` the code point's start.
  std::size_t hit_test(const LogText& log, ImVec2 mouse, bool under);
  void select_word(const LogText& log, std::size_t offset);
  void select_line(const LogText& log, std::size_t offset);
  void copy_selection(const LogText& log) const;
  void clamp_scroll(const LogText& log);
  // scroll_to_row, and the line at the top found at once.
  void scroll_to(const LogText& log, std::uint64_t row);
  void handle_keys(const LogText& log);
  // Moves the caret (and with `extend` keeps the anchor) and scrolls it into view.
  void move_caret(const LogText& log, std::size_t to, bool extend);
  // The offset on `row` nearest to cell column `x`.
  std::size_t offset_on_row(const LogText& log, std::uint64_t row, float x, bool under);
  std::uint64_t row_of_offset(const LogText& log, std::size_t offset);

  // Wrap state, valid for (generation_, columns_).
  std::uint64_t generation_ = ~std::uint64_t{0};
  int columns_ = 0;
  std::size_t lines_ = 0;  // lines of the log counted
  std::vector<RowBlock> blocks_;
  // Rows of blocks 0..b inclusive; valid below prefix_valid_.
  mutable std::vector<std::uint64_t> block_end_;
  mutable std::size_t prefix_valid_ = 0;
  std::size_t settled_ = 0;  // blocks below this one are exact
  std::vector<LineRows> line_rows_;
  std::uint64_t use_clock_ = 0;
  // Row starts of lines long enough that wrapping them again each frame would show.
  std::unordered_map<std::size_t, std::vector<std::size_t>> long_rows_;
  std::vector<std::size_t> scratch_rows_;
  std::size_t scratch_line_ = ~std::size_t{0};

  // Scroll, in rows.
  std::uint64_t first_row_ = 0;
  std::size_t first_line_ = 0;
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
  bool save_requested_ = false;

  ImVec2 text_min_{}, text_max_{}, cell_{1, 1};
};

}  // namespace vexlo
