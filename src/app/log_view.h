// The log pane's text view: read-only, monospace, wrapped at its width, stuck to the
// bottom while at the end, with mouse selection and copy. A frame costs what is
// visible, not what is stored: rows are counted once per width and extended on append.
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

// What the view draws of `text` (whole lines or parts of them): each line from its drawn
// start, without escape sequences and carriage returns. Copy gives this.
std::string log_drawn_text(std::string_view text);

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
  std::uint64_t total_rows() const { return row_end_.empty() ? 0 : row_end_.back(); }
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

 private:
  void sync(const LogText& log, int columns);
  std::uint64_t line_first_row(std::size_t line) const { return line == 0 ? 0 : row_end_[line - 1]; }
  std::size_t line_of_row(std::uint64_t row) const;
  // Row starts of `line` relative to it; valid until the next call.
  const std::vector<std::size_t>& rows_of(const LogText& log, std::size_t line);
  // The byte offset at `mouse`: the nearest boundary, or with `under` the code point's start.
  std::size_t hit_test(const LogText& log, ImVec2 mouse, bool under);
  void select_word(const LogText& log, std::size_t offset);
  void select_line(const LogText& log, std::size_t offset);
  void copy_selection(const LogText& log) const;
  void clamp_scroll();
  void handle_keys(const LogText& log);
  // Moves the caret (and with `extend` keeps the anchor) and scrolls it into view.
  void move_caret(const LogText& log, std::size_t to, bool extend);
  // The offset on `row` nearest to cell column `x`.
  std::size_t offset_on_row(const LogText& log, std::uint64_t row, float x, bool under);
  std::uint64_t row_of_offset(const LogText& log, std::size_t offset);

  // Wrap cache, valid for (generation_, columns_) and the first row_end_.size() lines.
  std::uint64_t generation_ = ~std::uint64_t{0};
  int columns_ = 0;
  std::vector<std::uint64_t> row_end_;  // rows of lines 0..i, inclusive
  // Row starts of lines long enough that wrapping them again each frame would show.
  std::unordered_map<std::size_t, std::vector<std::size_t>> long_rows_;
  std::vector<std::size_t> scratch_rows_;
  std::size_t scratch_line_ = ~std::size_t{0};

  // Scroll, in rows.
  std::uint64_t first_row_ = 0;
  std::size_t first_line_ = 0;
  bool stick_ = true;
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
