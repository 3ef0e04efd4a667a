#include "log/log_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "log/log_layout.h"
#include "log/log_text.h"

namespace vexlo {
namespace {

// Lines at least this long keep their row starts: finding a row of a 100 000-byte line
// must not mean wrapping it again in every frame it is visible.
constexpr std::size_t kKeepRowsBytes = 1024;
// At most this many long lines keep their row starts at a time.
constexpr std::size_t kKeptLongLines = 256;
// Blocks whose per-line rows are kept: what is in view and around it.
constexpr std::size_t kCachedBlocks = 16;
// Lines wrapped in slices whose row starts are kept once wrapped (8 bytes a row: 15 MB for
// a 200 MB line); the others keep their counts and are wrapped again when next in view.
constexpr std::size_t kKeptSliced = 8;
// Searching for a carriage return costs this many bytes for one of wrapping.
constexpr std::size_t kScanPerWrapByte = 8;

// The last carriage return in [p, p + n), or null.
const char* last_cr(const char* p, std::size_t n) {
#if defined(__GLIBC__)
  return static_cast<const char*>(::memrchr(p, '\r', n));
#else
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  for (; n >= 8; n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p + n - 8, 8);
    w ^= kOnes * '\r';
    if (((w - kOnes) & ~w & kHighs) != 0) break;
  }
  while (n > 0)
    if (p[--n] == '\r') return p + n;
  return nullptr;
#endif
}

const std::vector<std::size_t> kOneRow{0};

}  // namespace

LogRows::SlicedLine& LogRows::sliced(const LogText& log, std::size_t line) {
  const auto [it, added] = sliced_.try_emplace(line);
  SlicedLine& s = it->second;
  if (added) {
    s.back = log.line(line).size();
    s.rows = estimate_rows(s, s.back);
    unwrapped_.insert(line);
  }
  return s;
}

const LogRows::SlicedLine* LogRows::find_sliced(std::size_t line) const {
  const auto it = sliced_.find(line);
  return it == sliced_.end() ? nullptr : &it->second;
}

std::uint64_t LogRows::estimate_rows(const SlicedLine& s, std::size_t size) const {
  const auto cols = static_cast<double>(columns_);
  if (!s.hidden_known)
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(static_cast<double>(size) / cols)));
  // The rest at the bytes per row of the rows found so far (or a full row each, before).
  const std::size_t found = s.starts.size() - 1;
  const std::size_t from = std::max(s.starts.back(), s.hidden);
  const double per_row =
      found > 0 && from > s.hidden ? static_cast<double>(from - s.hidden) / static_cast<double>(found) : cols;
  const auto rest = static_cast<std::uint64_t>(std::ceil(static_cast<double>(size - from) / per_row));
  return found + std::max<std::uint64_t>(1, rest);
}

std::size_t LogRows::wrap_slice(const LogText& log, std::size_t line, std::size_t budget) {
  const auto it = sliced_.find(line);
  if (it == sliced_.end() || it->second.done) return 0;
  SlicedLine& s = it->second;
  const std::string_view text = log.line(line);
  const char* const p = text.data();
  const std::size_t n = text.size();
  std::size_t spent = 0;
  // Where the drawn text starts: after the last carriage return with text behind it, the
  // line read backwards from its end (see log_hidden_prefix).
  while (!s.hidden_known && spent < budget) {
    if (s.trailing) {
      const std::size_t stop = s.back - std::min(s.back, budget - spent);
      const std::size_t was = s.back;
      while (s.back > stop && p[s.back - 1] == '\r') --s.back;
      spent += was - s.back + 1;
      if (s.back == stop && s.back > 0) continue;  // more of them, maybe
      s.trailing = false;
      continue;
    }
    const std::size_t chunk = std::min(s.back, (budget - spent) * kScanPerWrapByte);
    spent += chunk / kScanPerWrapByte + 1;
    if (const char* cr = last_cr(p + s.back - chunk, chunk)) {
      s.hidden = static_cast<std::size_t>(cr - p) + 1;
      s.hidden_known = true;
    } else {
      s.back -= chunk;
      s.hidden_known = s.back == 0;  // none: the whole line is drawn
    }
  }
  if (s.hidden_known) {
    std::size_t at = s.starts.back();
    const std::size_t from = std::max(at, s.hidden);
    while (spent < budget) {
      const std::size_t next = log_next_row(p, n, at, columns_, s.hidden);
      spent += next - std::max(at, s.hidden) + 1;
      if (next >= n) {
        s.done = true;
        break;
      }
      s.starts.push_back(next);
      at = next;
    }
    // Room for the rows to come, as far as they can be told: growing by doubling would copy
    // megabytes of starts in one frame now and then.
    if (!s.done && s.starts.size() > 1 && s.starts.capacity() < s.starts.size() * 2) {
      const std::uint64_t expected = estimate_rows(s, n);
      if (expected > s.starts.capacity()) s.starts.reserve(static_cast<std::size_t>(expected + expected / 8 + 64));
    }
    const std::size_t to = s.done ? n : std::max(at, from);
    if (!s.escape && to > from) s.escape = std::memchr(p + from, 0x1B, to - from) != nullptr;
  }
  if (!s.counted) {
    const std::uint64_t rows = s.done ? s.starts.size() : estimate_rows(s, n);
    if (rows != s.rows) {
      correct(line, static_cast<std::int64_t>(rows) - static_cast<std::int64_t>(s.rows));
      s.rows = rows;
    }
  }
  if (s.done) {
    s.counted = true;
    unwrapped_.erase(line);
    s.used = ++use_clock_;
    let_go_starts(line);
  }
  return spent;
}

void LogRows::correct(std::size_t line, std::int64_t delta) {
  const std::size_t b = line / LogText::kBlockLines;
  const std::size_t i = line % LogText::kBlockLines;
  // Only counts that took the line in hold its old rows; the others take the new ones when
  // they get to it.
  if (b < blocks_.size() && blocks_[b].exact && i < blocks_[b].lines) {
    blocks_[b].rows = static_cast<std::uint64_t>(static_cast<std::int64_t>(blocks_[b].rows) + delta);
    prefix_valid_ = std::min(prefix_valid_, b);
  }
  for (LineRows& entry : line_rows_)
    if (entry.block == b)
      for (std::size_t j = i; j < entry.ends.size(); ++j)
        entry.ends[j] = static_cast<std::uint64_t>(static_cast<std::int64_t>(entry.ends[j]) + delta);
}

void LogRows::let_go_starts(std::size_t keep) {
  std::size_t kept = 0;
  SlicedLine* oldest = nullptr;
  for (auto& [line, s] : sliced_) {
    if (!s.done || s.starts.size() <= 1) continue;
    ++kept;
    if (line != keep && line != wanted_ && (oldest == nullptr || s.used < oldest->used)) oldest = &s;
  }
  if (kept <= kKeptSliced || oldest == nullptr) return;
  std::vector<std::size_t>(1, 0).swap(oldest->starts);
  oldest->done = false;  // wrapped again when next in view; its count stays
  oldest->escape = false;
}

std::optional<std::size_t> LogRows::unwrapped_between(std::size_t from, std::size_t to) const {
  for (auto it = sliced_.lower_bound(from); it != sliced_.end() && it->first <= to; ++it)
    if (!it->second.done) return it->first;
  return std::nullopt;
}

std::uint64_t LogRows::drawable_rows(const LogText& log, std::size_t line) {
  const SlicedLine* s = find_sliced(line);
  if (s == nullptr || s->done) return rows_in_line(log, line);
  return s->hidden_known ? s->starts.size() - 1 : 0;
}

bool LogRows::stale(const LogText& log) const { return log.generation() != generation_ || log.line_count() < lines_; }

void LogRows::update(const LogText& log, int columns, std::size_t budget) {
  const bool cleared = stale(log);
  if (cleared || columns != columns_) {
    generation_ = log.generation();
    columns_ = columns;
    if (cleared) {
      // Like the log, give back what a long session took.
      lines_ = 0;
      std::vector<RowBlock>().swap(blocks_);
      std::vector<std::uint64_t>().swap(block_end_);
      std::unordered_map<std::size_t, std::vector<std::size_t>>().swap(long_rows_);
      std::unordered_map<std::size_t, LongLine>().swap(long_lines_);
      std::vector<LineRows>().swap(line_rows_);
      std::map<std::size_t, SlicedLine>().swap(sliced_);
    }
    long_rows_.clear();
    line_rows_.clear();
    // Long lines are wrapped again; where their drawn text starts does not depend on the width.
    unwrapped_.clear();
    for (auto& [line, s] : sliced_) {
      std::vector<std::size_t>(1, 0).swap(s.starts);
      s.escape = s.done = s.counted = false;
      s.rows = estimate_rows(s, log.line(line).size());
      unwrapped_.insert(unwrapped_.end(), line);
    }
    wanted_ = kNone;
    scratch_line_ = ~std::size_t{0};
    for (std::size_t b = 0; b < blocks_.size(); ++b) estimate_block(log, b);
    prefix_valid_ = 0;
    settled_ = 0;
  }

  const std::size_t n = log.line_count();
  if (n > lines_) {
    const std::size_t from = lines_ / LogText::kBlockLines;
    lines_ = n;
    blocks_.resize(log.block_count());
    // A partly counted block that was exact stays exact: its new lines are few.
    for (std::size_t b = from; b < blocks_.size(); ++b) {
      if (blocks_[b].exact && blocks_[b].lines > 0) count_block(log, b);
      else estimate_block(log, b);
    }
    prefix_valid_ = std::min(prefix_valid_, from);
    settled_ = std::min(settled_, from);
  }
  budget_left_ = budget > SIZE_MAX / kWrapShare ? SIZE_MAX : budget * kWrapShare;
  settle(log, budget);
  spend(log);
}

void LogRows::spend(const LogText& log) {
  if (wanted_ != kNone) {
    budget_left_ -= std::min(budget_left_, wrap_slice(log, wanted_, budget_left_));
    if (const SlicedLine* s = find_sliced(wanted_); s == nullptr || s->done) wanted_ = kNone;
  }
  // Then the lines whose counts are estimates, in order.
  while (budget_left_ > 0 && !unwrapped_.empty())
    budget_left_ -= std::min(budget_left_, wrap_slice(log, *unwrapped_.begin(), budget_left_));
}

void LogRows::want(const LogText& log, std::size_t line) {
  if (find_sliced(line) == nullptr) return;
  wanted_ = line;
  spend(log);
}

void LogRows::count_last(const LogText& log, std::uint64_t rows) {
  std::uint64_t counted = 0;
  for (std::size_t b = blocks_.size(); b-- > 0 && counted <= rows;) {
    count_block(log, b);
    counted += blocks_[b].rows;
  }
}

std::uint64_t LogRows::total_rows() const {
  if (blocks_.empty()) return 0;
  block_first_row(blocks_.size());  // brings the prefix sums up to date
  return block_end_.back();
}

std::uint64_t LogRows::block_first_row(std::size_t b) const {
  if (prefix_valid_ < b) {
    block_end_.resize(blocks_.size());
    for (std::size_t i = prefix_valid_; i < blocks_.size(); ++i)
      block_end_[i] = (i > 0 ? block_end_[i - 1] : 0) + blocks_[i].rows;
    prefix_valid_ = blocks_.size();
  }
  return b == 0 ? 0 : block_end_[b - 1];
}

std::size_t LogRows::lines_in_block(std::size_t b) const {
  return std::min(LogText::kBlockLines, lines_ - b * LogText::kBlockLines);
}

bool LogRows::single_rows(const LogText& log, std::size_t b) const {
  return log.block_widest(b) <= static_cast<std::uint32_t>(columns_) && !log.block_has_tab(b);
}

void LogRows::set_rows(std::size_t b, std::uint64_t rows, bool exact) {
  RowBlock& block = blocks_[b];
  block.lines = static_cast<std::uint32_t>(lines_in_block(b));
  block.exact = exact;
  if (block.rows != rows) {
    block.rows = rows;
    prefix_valid_ = std::min(prefix_valid_, b);
  }
}

void LogRows::estimate_block(const LogText& log, std::size_t b) {
  const std::size_t lines = lines_in_block(b);
  if (single_rows(log, b)) return set_rows(b, lines, true);
  // Every line takes a row, and the text at least one row per `columns_` bytes.
  const std::size_t first = b * LogText::kBlockLines;
  const std::size_t bytes = log.line_start(first + lines) - log.line_start(first) - lines;
  const auto cols = static_cast<std::size_t>(columns_);
  set_rows(b, std::max(lines, (bytes + cols - 1) / cols), false);
}

std::uint64_t LogRows::wrap_line(const LogText& log, std::size_t line, bool tabs, std::size_t& wrapped) {
  const std::string_view text = log.line(line);
  if (text.size() >= kSliceLineBytes) return sliced(log, line).rows;
  // Each code point but a tab takes at most one cell per byte, so a line no longer in
  // bytes than the row fits without reading it.
  if (text.size() <= static_cast<std::size_t>(columns_) &&
      (!tabs || std::memchr(text.data(), '\t', text.size()) == nullptr))
    return 1;
  wrapped += text.size();
  return log_wrap(text, columns_, [](std::size_t) {});
}

std::size_t LogRows::count_block(const LogText& log, std::size_t b) {
  const std::size_t lines = lines_in_block(b);
  if (single_rows(log, b)) {
    set_rows(b, lines, true);
    return 0;
  }
  const RowBlock& block = blocks_[b];
  // An exact block only ever grows at its end: count the lines it has not seen.
  std::size_t from = block.exact ? block.lines : 0;
  if (from == lines) return 0;
  std::uint64_t rows = block.exact ? block.rows : 0;
  std::size_t wrapped = 0;
  const bool tabs = log.block_has_tab(b);
  const std::size_t first = b * LogText::kBlockLines;
  for (std::size_t i = from; i < lines; ++i) rows += wrap_line(log, first + i, tabs, wrapped);
  set_rows(b, rows, true);
  return wrapped + (lines - from) * kLineCost;
}

const LogRows::LineRows& LogRows::line_rows(const LogText& log, std::size_t b) {
  LineRows* entry = nullptr;
  for (LineRows& e : line_rows_)
    if (e.block == b) entry = &e;
  if (entry == nullptr) {
    if (line_rows_.capacity() < kCachedBlocks) line_rows_.reserve(kCachedBlocks);
    if (line_rows_.size() < kCachedBlocks) {
      entry = &line_rows_.emplace_back();
    } else {
      entry = &*std::min_element(line_rows_.begin(), line_rows_.end(),
                                 [](const LineRows& x, const LineRows& y) { return x.used < y.used; });
      entry->ends.clear();
    }
    entry->block = b;
  }
  entry->used = ++use_clock_;
  const std::size_t lines = lines_in_block(b);
  if (entry->ends.size() != lines) {
    // A block only grows at its end: the lines it had keep their rows.
    std::uint64_t rows = entry->ends.empty() ? 0 : entry->ends.back();
    std::size_t wrapped = 0;
    const bool tabs = log.block_has_tab(b);
    const std::size_t first = b * LogText::kBlockLines;
    entry->ends.reserve(lines);
    for (std::size_t i = entry->ends.size(); i < lines; ++i) {
      rows += wrap_line(log, first + i, tabs, wrapped);
      entry->ends.push_back(rows);
    }
    set_rows(b, rows, true);
  }
  return *entry;
}

void LogRows::reach(const LogText& log, std::size_t b) {
  if (single_rows(log, b)) {
    if (!blocks_[b].exact || blocks_[b].lines != lines_in_block(b)) count_block(log, b);
  } else {
    line_rows(log, b);
  }
}

std::uint64_t LogRows::line_first_row(const LogText& log, std::size_t line) {
  const std::size_t b = line / LogText::kBlockLines;
  const std::size_t i = line % LogText::kBlockLines;
  reach(log, b);
  if (single_rows(log, b)) return block_first_row(b) + i;
  const LineRows& rows = line_rows(log, b);
  return block_first_row(b) + (i > 0 ? rows.ends[i - 1] : 0);
}

std::uint64_t LogRows::rows_in_line(const LogText& log, std::size_t line) {
  const std::size_t b = line / LogText::kBlockLines;
  if (single_rows(log, b)) return 1;
  const std::size_t i = line % LogText::kBlockLines;
  const LineRows& rows = line_rows(log, b);
  return rows.ends[i] - (i > 0 ? rows.ends[i - 1] : 0);
}

std::size_t LogRows::line_of_row(const LogText& log, std::uint64_t row) {
  if (blocks_.empty()) return 0;
  for (;;) {
    block_first_row(blocks_.size());
    std::size_t b =
        static_cast<std::size_t>(std::upper_bound(block_end_.begin(), block_end_.end(), row) - block_end_.begin());
    b = std::min(b, blocks_.size() - 1);
    // An estimate is made exact before a row inside it is trusted; the rows before the
    // block stay as they are, so the search converges.
    if (!blocks_[b].exact || blocks_[b].lines != lines_in_block(b)) {
      reach(log, b);
      continue;
    }
    const std::uint64_t first = block_first_row(b);
    const std::uint64_t rel = row > first ? row - first : 0;
    const std::size_t lines = lines_in_block(b);
    const std::size_t base = b * LogText::kBlockLines;
    if (single_rows(log, b)) return base + static_cast<std::size_t>(std::min<std::uint64_t>(rel, lines - 1));
    const std::vector<std::uint64_t>& ends = line_rows(log, b).ends;
    const auto i = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), rel) - ends.begin());
    return base + std::min(i, lines - 1);
  }
}

std::size_t LogRows::memory_bytes() const {
  std::size_t n = blocks_.capacity() * sizeof(RowBlock) + block_end_.capacity() * sizeof(std::uint64_t) +
                  line_rows_.capacity() * sizeof(LineRows) + scratch_rows_.capacity() * sizeof(std::size_t) +
                  (long_rows_.bucket_count() + long_lines_.bucket_count()) * sizeof(void*) +
                  long_lines_.size() * (sizeof(std::pair<std::size_t, LongLine>) + sizeof(void*));
  for (const LineRows& entry : line_rows_) n += entry.ends.capacity() * sizeof(std::uint64_t);
  for (const auto& entry : sliced_)
    n += sizeof(entry) + 4 * sizeof(void*) + entry.second.starts.capacity() * sizeof(std::size_t);
  n += unwrapped_.size() * (sizeof(std::size_t) + 4 * sizeof(void*));
  for (const auto& entry : long_rows_)
    n += sizeof(entry) + sizeof(void*) + entry.second.capacity() * sizeof(std::size_t);
  return n;
}

void LogRows::settle(const LogText& log, std::size_t budget) {
  std::size_t spent = 0;
  for (; settled_ < blocks_.size() && spent < budget; ++settled_)
    if (!blocks_[settled_].exact || blocks_[settled_].lines != lines_in_block(settled_))
      spent += count_block(log, settled_);
}

const LogRows::LongLine* LogRows::long_line(const LogText& log, std::size_t line) {
  const std::string_view text = log.line(line);
  if (text.size() < kKeepRowsBytes) return nullptr;
  if (const auto it = long_lines_.find(line); it != long_lines_.end()) return &it->second;
  if (long_lines_.size() >= kKeptLongLines) long_lines_.clear();
  const LongLine found{log_hidden_prefix(text), std::memchr(text.data(), 0x1B, text.size()) != nullptr};
  return &long_lines_.emplace(line, found).first->second;
}

std::size_t LogRows::hidden_prefix(const LogText& log, std::size_t line) {
  // A line being wrapped in slices is drawn only once its prefix is known; until then the
  // keys alone may ask, which is rare enough to search for it.
  if (const SlicedLine* s = find_sliced(line); s != nullptr && s->hidden_known) return s->hidden;
  if (const LongLine* known = long_line(log, line)) return known->hidden;
  return log_hidden_prefix(log.line(line));
}

bool LogRows::has_escape(const LogText& log, std::size_t line) {
  // Of a line being wrapped in slices, only rows wrapped so far are drawn: what matters is
  // whether an escape comes before them.
  if (const SlicedLine* s = find_sliced(line)) return s->escape || !s->hidden_known;
  if (const LongLine* known = long_line(log, line)) return known->escape;
  const std::string_view text = log.line(line);
  return std::memchr(text.data(), 0x1B, text.size()) != nullptr;
}

const std::vector<std::size_t>& LogRows::rows_of(const LogText& log, std::size_t line) {
  if (log.line(line).size() >= kSliceLineBytes) {
    SlicedLine& s = sliced(log, line);
    s.used = ++use_clock_;
    return s.starts;
  }
  if (rows_in_line(log, line) == 1) return kOneRow;
  if (const auto it = long_rows_.find(line); it != long_rows_.end()) return it->second;
  if (scratch_line_ == line) return scratch_rows_;
  const std::string_view text = log.line(line);
  if (text.size() >= kKeepRowsBytes) {
    if (long_rows_.size() >= kKeptLongLines) long_rows_.clear();
    std::vector<std::size_t> starts{0};
    log_wrap(text, columns_, [&](std::size_t at) { starts.push_back(at); });
    starts.shrink_to_fit();
    return long_rows_.emplace(line, std::move(starts)).first->second;
  }
  scratch_rows_.assign(1, 0);
  log_wrap(text, columns_, [&](std::size_t at) { scratch_rows_.push_back(at); });
  scratch_line_ = line;
  return scratch_rows_;
}

std::uint64_t LogRows::row_of_offset(const LogText& log, std::size_t offset) {
  const std::size_t line = std::min(log.line_of_offset(offset), lines_ - 1);
  const std::uint64_t line_row = line_first_row(log, line);
  const auto& rows = rows_of(log, line);
  const std::size_t rel = offset - std::min(offset, log.line_start(line));
  const auto k = static_cast<std::size_t>(std::upper_bound(rows.begin(), rows.end(), rel) - rows.begin()) - 1;
  const SlicedLine* s = find_sliced(line);
  if (s == nullptr || s->done || k + 1 < rows.size()) return line_row + k;
  // Past the rows wrapped so far: where it will about be, within the line.
  const std::size_t from = std::max(rows.back(), s->hidden);
  const double bytes_per_row = rows.size() > 1 && from > s->hidden
                                   ? static_cast<double>(from - s->hidden) / static_cast<double>(rows.size() - 1)
                                   : static_cast<double>(columns_);
  const auto ahead = static_cast<std::uint64_t>(static_cast<double>(rel - std::min(rel, from)) / bytes_per_row);
  return line_row + std::min<std::uint64_t>(k + ahead, rows_in_line(log, line) - 1);
}

LogRows::Span LogRows::row_span(const LogText& log, std::uint64_t row) {
  const std::size_t line = line_of_row(log, row);
  const std::uint64_t line_row = line_first_row(log, line);
  const auto& rows = rows_of(log, line);
  auto k = static_cast<std::size_t>(std::min<std::uint64_t>(row - std::min(row, line_row), rows.size() - 1));
  const std::size_t lb = log.line_start(line);
  if (const SlicedLine* s = find_sliced(line); s != nullptr && !s->done) {
    // The row at the edge of what was wrapped has no known end yet: the last one before it.
    if (k == 0 && !s->hidden_known) return {line, lb, lb};
    if (k + 1 == rows.size()) {
      if (k == 0) return {line, lb + s->hidden, lb + s->hidden};
      --k;
    }
  }
  const std::size_t begin = k == 0 ? lb + hidden_prefix(log, line) : lb + rows[k];
  const std::size_t end = k + 1 < rows.size() ? lb + rows[k + 1] : log.line_start(line + 1) - 1;
  return {line, begin, end};
}

}  // namespace vexlo
