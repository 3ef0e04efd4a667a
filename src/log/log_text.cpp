#include "log/log_text.h"

#include <algorithm>
#include <limits>
#include <new>

#include "platform/virtual_memory.h"

namespace vexlo {

void ReservedBytes::release() {
  if (base_ != nullptr) vm::release(base_, reserved_);
  base_ = nullptr;
  reserved_ = committed_ = 0;
}

void ReservedBytes::grow(std::size_t bytes, std::size_t used) {
  const std::size_t page = vm::page_size();
  const auto round_up = [page](std::size_t n) { return (n + page - 1) / page * page; };
  const std::size_t want = round_up(std::max(bytes, committed_ + committed_ / 16));
  if (want <= reserved_) {
    if (!vm::commit(base_ + committed_, want - committed_)) throw std::bad_alloc();
    committed_ = want;
    return;
  }
  const std::size_t reserve = round_up(std::max<std::size_t>(want * 4, std::size_t{1} << 20));
  auto* fresh = static_cast<char*>(vm::reserve(reserve));
  if (fresh == nullptr) throw std::bad_alloc();
  if (!vm::commit(fresh, want)) {
    vm::release(fresh, reserve);
    throw std::bad_alloc();
  }
  if (used > 0) std::memcpy(fresh, base_, used);
  release();
  base_ = fresh;
  reserved_ = reserve;
  committed_ = want;
}

void LogText::append_line(std::string_view text, LineKind kind) { append_line({}, text, kind); }

void LogText::append_line(std::string_view prefix, std::string_view text, LineKind kind) {
  const std::size_t from = text_.size();
  char* at = text_.extend(prefix.size() + text.size() + 1);
  if (!prefix.empty()) std::memcpy(at, prefix.data(), prefix.size());
  if (!text.empty()) std::memcpy(at + prefix.size(), text.data(), text.size());
  at[prefix.size() + text.size()] = '\n';
  index_from(from, kind);
}

LineKind LogText::kind(std::size_t line) const {
  const auto it = std::lower_bound(marks_.begin(), marks_.end(), line,
                                   [](const auto& mark, std::size_t l) { return mark.first < l; });
  return it != marks_.end() && it->first == line ? it->second : LineKind::Plain;
}

std::uint32_t LogText::high_of(std::size_t i) const {
  return static_cast<std::uint32_t>(std::upper_bound(high_.begin(), high_.end(), i) - high_.begin());
}

// Every byte from `from` on is new and ends with a line feed, so a line starts at `from`
// and after each line feed but the last.
void LogText::index_from(std::size_t from, LineKind kind) {
  const std::size_t first_line = starts_.size();
  const char* const base = text_.data();
  const char* p = base + from;
  const char* const last = base + text_.size() - 1;
  const bool tab = std::memchr(p, '\t', static_cast<std::size_t>(last - p)) != nullptr;
  has_tab_ = has_tab_ || tab;
  for (;;) {
    const auto* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(last - p) + 1));
    const auto length = static_cast<std::size_t>(nl - p);
    const auto start = static_cast<std::uint64_t>(p - base);
    if (starts_.size() % kBlockLines == 0) blocks_.emplace_back();
    while (high_.size() < (start >> 32)) high_.push_back(starts_.size());
    starts_.push_back(static_cast<std::uint32_t>(start));
    Block& block = blocks_.back();
    constexpr std::size_t kMost = std::numeric_limits<std::uint32_t>::max();
    block.widest = std::max(block.widest, static_cast<std::uint32_t>(std::min(length, kMost)));
    if (tab && !block.tab) block.tab = std::memchr(p, '\t', length) != nullptr;
    if (nl == last) break;
    p = nl + 1;
  }
  if (kind != LineKind::Plain)
    for (std::size_t line = first_line; line < starts_.size(); ++line) marks_.emplace_back(line, kind);
}

void LogText::clear() {
  // Give the memory back: a cleared log after a long session should not keep its peak.
  text_.release();
  starts_.release();
  std::vector<std::size_t>().swap(high_);
  std::vector<Block>().swap(blocks_);
  std::vector<std::pair<std::size_t, LineKind>>().swap(marks_);
  has_tab_ = false;
  ++generation_;
}

std::size_t LogText::line_of_offset(std::size_t offset) const {
  const std::size_t n = starts_.size();
  if (n == 0) return 0;
  if (high_.empty()) {
    // Every start fits in 32 bits, and so does any offset inside the text.
    if (offset >= text_.size()) return n - 1;
    const std::uint32_t* const s = starts_.data();
    const auto it = std::upper_bound(s, s + n, static_cast<std::uint32_t>(offset));
    return it == s ? 0 : static_cast<std::size_t>(it - s) - 1;
  }
  // The last line that starts at or before `offset`.
  std::size_t lo = 0, hi = n;  // line_start(lo) <= offset; every line from hi on starts after
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (line_start(mid) <= offset) lo = mid;
    else hi = mid;
  }
  return lo;
}

}  // namespace vexlo
