// Where the log's rows are when its lines are wrapped at a width. A log may hold millions
// of lines, so rows are counted per block of lines: exactly where the view is and by an
// estimate elsewhere, corrected a slice at a time (settling) and wherever the view goes.
// No toolkit here; the view asks it in rows, the text answers in bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace vexlo {

class LogText;

class LogRows {
 public:
  // What settling may cost per update, in bytes of long lines wrapped (a line that fits
  // in a row costs kLineCost); the rest waits for the next updates.
  static constexpr std::size_t kSettleBudget = 4 << 20;
  static constexpr std::size_t kLineCost = 8;
  // Lines at least this long are wrapped a slice at a time, at most kWrapShare times the
  // update's budget (16 MB a frame: a 200 MB line takes half a second of frames, none of
  // them long): until a line is wrapped to its end, its rows past the wrapped part count
  // by an estimate, and a view draws none of them, nor anything after the line.
  static constexpr std::size_t kSliceLineBytes = 256 << 10;
  static constexpr std::size_t kWrapShare = 4;

  // Whether `log` was cleared since the last update (a new generation, or fewer lines).
  bool stale(const LogText& log) const;
  // Brings the index up to `log` wrapped at `columns`: afresh after a clear or at a new
  // width, new lines counted, then settles about `budget` bytes more.
  void update(const LogText& log, int columns, std::size_t budget = kSettleBudget);

  int columns() const { return columns_; }
  std::size_t lines() const { return lines_; }
  // Whether every row count is exact, and the line the view waits for wrapped.
  bool settled() const { return settled_ >= blocks_.size() && unwrapped_.empty() && wanted_ == kNone; }
  // Exact once settled(); until then blocks not reached count by an estimate.
  std::uint64_t total_rows() const;

  // Makes the blocks at the end exact until they hold more than `rows` rows: the bottom
  // of a view must show the right rows.
  void count_last(const LogText& log, std::uint64_t rows);

  // The rows below make the blocks they touch exact first.
  std::uint64_t line_first_row(const LogText& log, std::size_t line);
  std::uint64_t rows_in_line(const LogText& log, std::size_t line);
  // The line that holds `row` (the last line for rows past the end).
  std::size_t line_of_row(const LogText& log, std::uint64_t row);
  std::uint64_t row_of_offset(const LogText& log, std::size_t offset);
  // Row starts of `line` relative to it (the first is 0); valid until the next call.
  const std::vector<std::size_t>& rows_of(const LogText& log, std::size_t line);
  // log_hidden_prefix of `line`, and whether it holds an escape: found once for a long
  // line, which a frame would otherwise search again for each of its rows in view.
  std::size_t hidden_prefix(const LogText& log, std::size_t line);
  bool has_escape(const LogText& log, std::size_t line);

  // The first line in [from, to] whose row starts are not all known yet (a long line wrapped
  // a slice at a time); none when every line there is wrapped.
  std::optional<std::size_t> unwrapped_between(std::size_t from, std::size_t to) const;
  // Whether every row start of `line` is known: always, but for a long line not wrapped
  // to its end yet (rows_of then ends with the start of a row whose end is not known).
  bool wrapped(std::size_t line) const {
    const SlicedLine* s = find_sliced(line);
    return s == nullptr || s->done;
  }
  // Rows of `line` whose bytes are known: all of them, but for a line not wrapped to its
  // end yet. A view draws only these.
  std::uint64_t drawable_rows(const LogText& log, std::size_t line);
  // Wraps `line` first from now on, with what this update may still spend, and in the
  // updates after until it is wrapped: the view is waiting for it.
  void want(const LogText& log, std::size_t line);

  // The bytes of the log a row draws, [begin, end): the first row of a line begins after
  // its hidden prefix, the last ends before its line feed.
  struct Span {
    std::size_t line;
    std::size_t begin;
    std::size_t end;
  };
  Span row_span(const LogText& log, std::uint64_t row);

  // Bytes the counts and caches hold, counted from capacities.
  std::size_t memory_bytes() const;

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

  std::size_t lines_in_block(std::size_t b) const;
  void set_rows(std::size_t b, std::uint64_t rows, bool exact);
  // Counts block `b` afresh by an estimate, or exactly when no line of it can wrap.
  void estimate_block(const LogText& log, std::size_t b);
  // Rows of `line`; adds the bytes it had to read to `wrapped`.
  std::uint64_t wrap_line(const LogText& log, std::size_t line, bool tabs, std::size_t& wrapped);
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

  // Valid for (generation_, columns_).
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
  // What hidden_prefix and has_escape found of long lines.
  struct LongLine {
    std::size_t hidden = 0;
    bool escape = false;
  };
  const LongLine* long_line(const LogText& log, std::size_t line);
  std::unordered_map<std::size_t, LongLine> long_lines_;
  std::vector<std::size_t> scratch_rows_;
  std::size_t scratch_line_ = ~std::size_t{0};

  // A line of kSliceLineBytes or more, wrapped a slice per update: first the search for its
  // hidden prefix from its end, then its rows from there on.
  struct SlicedLine {
    std::vector<std::size_t> starts{0};  // row starts found so far, relative to the line
    std::size_t hidden = 0;
    std::size_t back = 0;  // the search for the hidden prefix has read [back, end)
    bool trailing = true;  // it is still passing the carriage returns at the end
    bool hidden_known = false;
    bool escape = false;     // an escape sequence in what was wrapped
    bool done = false;       // every row start is in `starts`
    bool counted = false;    // `rows` is exact: found by a wrap whose starts were let go
    std::uint64_t rows = 0;  // what the counts hold for the line
    std::uint64_t used = 0;
  };
  static constexpr std::size_t kNone = ~std::size_t{0};
  SlicedLine& sliced(const LogText& log, std::size_t line);
  const SlicedLine* find_sliced(std::size_t line) const;
  // Rows of a line not wrapped to its end: those found and an estimate of the rest.
  std::uint64_t estimate_rows(const SlicedLine& s, std::size_t size) const;
  // Wraps `line` on by about `budget` bytes and corrects the counts; returns what it spent.
  std::size_t wrap_slice(const LogText& log, std::size_t line, std::size_t budget);
  // Adds `delta` rows to the counts that hold `line`.
  void correct(std::size_t line, std::int64_t delta);
  // Keeps the row starts of at most kKeptSliced wrapped lines; their counts stay.
  void let_go_starts(std::size_t keep);
  void spend(const LogText& log);
  std::map<std::size_t, SlicedLine> sliced_;
  std::set<std::size_t> unwrapped_;  // sliced lines whose count is an estimate
  std::size_t wanted_ = kNone;
  std::size_t budget_left_ = 0;  // for long lines, in this update
};

}  // namespace vexlo
