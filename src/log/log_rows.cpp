#include "log/log_rows.h"

#include <algorithm>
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

const std::vector<std::size_t> kOneRow{0};

}  // namespace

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
    }
    long_rows_.clear();
    line_rows_.clear();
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
  settle(log, budget);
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

std::uint64_t LogRows::wrap_line(const LogText& log, std::size_t line, bool tabs, std::size_t& wrapped) const {
  const std::string_view text = log.line(line);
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
  if (const LongLine* known = long_line(log, line)) return known->hidden;
  return log_hidden_prefix(log.line(line));
}

bool LogRows::has_escape(const LogText& log, std::size_t line) {
  if (const LongLine* known = long_line(log, line)) return known->escape;
  const std::string_view text = log.line(line);
  return std::memchr(text.data(), 0x1B, text.size()) != nullptr;
}

const std::vector<std::size_t>& LogRows::rows_of(const LogText& log, std::size_t line) {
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
  return line_row + k;
}

LogRows::Span LogRows::row_span(const LogText& log, std::uint64_t row) {
  const std::size_t line = line_of_row(log, row);
  const std::uint64_t line_row = line_first_row(log, line);
  const auto& rows = rows_of(log, line);
  const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(row - std::min(row, line_row), rows.size() - 1));
  const std::size_t lb = log.line_start(line);
  const std::size_t begin = k == 0 ? lb + hidden_prefix(log, line) : lb + rows[k];
  const std::size_t end = k + 1 < rows.size() ? lb + rows[k + 1] : log.line_start(line + 1) - 1;
  return {line, begin, end};
}

}  // namespace vexlo
