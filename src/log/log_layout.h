// How the log's text is laid out: which bytes are drawn, how many cells each takes, where
// rows break and what colour the escape codes give. No toolkit here: the row index and the
// search work from it without a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "log/wide_chars.h"
#include "platform/utf8.h"

namespace vexlo {

class LogText;

// Cells a code point takes: a carriage return none (progress redraws keep it inside a
// line), an escape sequence (read as one unit, U+001B) none, a tab four, a wide (East
// Asian) character two, anything else one.
inline int log_cell_width(char32_t cp) {
  return cp == U'\r' || cp == U'\x1b' ? 0 : cp == U'\t' ? 4 : is_wide_char(cp) ? 2 : 1;
}

// The length of the terminal escape sequence at `p` (which holds ESC): a CSI sequence up
// to its final byte, an OSC string up to BEL or ESC \, otherwise ESC and one byte.
std::size_t log_escape_length(const char* p, const char* end);

// One drawn unit at `p` (p < end): a code point, or a whole escape sequence (as U+001B).
// A byte that does not start a well-formed sequence is a U+FFFD of its own. Returns its bytes.
inline std::size_t log_unit(const char* p, const char* end, char32_t* cp) {
  const auto c = static_cast<unsigned char>(*p);
  if (c < 0x80) {
    if (c == 0x1B) {
      *cp = U'\x1b';
      return log_escape_length(p, end);
    }
    *cp = c;
    return 1;
  }
  const Utf8Sequence s = utf8_decode(p, end);
  *cp = s.code_point;
  return s.valid ? s.length : 1;
}

// Where a line's drawn text starts: after its last carriage return that has text behind
// it, as a terminal shows a progress line that redraws itself; 0 without one.
std::size_t log_hidden_prefix(std::string_view line);

// Appends what is drawn of [p, end), a part of one line at or after its hidden prefix:
// everything but escape sequences and carriage returns, a NUL as U+FFFD (as it is drawn).
void log_append_drawn(std::string& out, const char* p, const char* end);

// What the view draws of the log's bytes [begin, end): each line from its drawn start,
// without escape sequences and carriage returns. Copy and "Save log…" both give this.
// `with_times`: each line whose start is in the range begins with its arrival time and two
// spaces, as the view draws them while "Show times" is on.
std::string log_drawn_text(const LogText& log, std::size_t begin, std::size_t end, bool with_times = false);

// Arrival times as the log shows them, "12:03:44.512" in local time. The zone is asked once
// per second of times met, so a million lines cost a million copies, not a million lookups.
class LogClock {
 public:
  static constexpr int kCells = 12;
  std::string_view text(std::int64_t unix_ms);

 private:
  std::int64_t second_ = INT64_MIN;
  char text_[32] = {};
};

// Cells the units of [p, end) take.
int log_cells(const char* p, const char* end);

// The offset in [p, end) of `base` at `x` cells from p: the nearest boundary between
// units, or with `under` the start of the unit under x.
std::size_t log_offset_at(const char* base, std::size_t p, std::size_t end, float x, bool under);

// Where the row of `s` (n bytes) that starts at `start` ends and the next begins; n when
// the rest fits. `hidden` is the line's hidden prefix, which takes no cells.
std::size_t log_next_row(const char* s, std::size_t n, std::size_t start, int columns, std::size_t hidden);

// Wraps `line` at `columns` cells, calling on_break(offset) where each row after the
// first starts; returns the number of rows.
template <class OnBreak>
std::size_t log_wrap(std::string_view line, int columns, OnBreak&& on_break) {
  std::size_t rows = 1;
  const std::size_t hidden = log_hidden_prefix(line);
  for (std::size_t at = log_next_row(line.data(), line.size(), 0, columns, hidden); at < line.size();
       at = log_next_row(line.data(), line.size(), at, columns, hidden)) {
    on_break(at);
    ++rows;
  }
  return rows;
}

// Where the rows of `line` wrapped at `columns` cells start (byte offsets, the first is 0).
// Breaks after the last space of a row when it has one, otherwise at the edge.
std::vector<std::size_t> log_wrap_rows(std::string_view line, int columns);

// Double-click takes the run of one class: blanks (0), word characters (1: bytes of
// non-ASCII code points count as such, so a sequence is never split) or punctuation (2).
int log_char_class(char c);

// A colour packed as the toolkit packs its own: red in the low byte, alpha in the high one.
using LogColor = std::uint32_t;
constexpr LogColor log_rgb(int r, int g, int b) {
  return static_cast<LogColor>(r) | static_cast<LogColor>(g) << 8 | static_cast<LogColor>(b) << 16 | 0xFF000000u;
}

// Applies the escape sequence [p, p + len) to the drawing colour: SGR foreground colours
// and resets (back to `base`); every other sequence changes nothing.
void log_apply_escape(const char* p, std::size_t len, LogColor base, LogColor& color);

}  // namespace vexlo
