#include "log/log_text.h"

#include <algorithm>
#include <limits>
#include <new>
#include <string>

#include "platform/virtual_memory.h"

namespace vexlo {

void ReservedBytes::release() {
  if (base_ != nullptr) vm::release(base_, reserved_);
  base_ = nullptr;
  reserved_ = committed_ = discarded_ = 0;
}

std::size_t ReservedBytes::discard(std::size_t bytes, std::size_t at_most) {
  const std::size_t page = vm::page_size();
  const std::size_t whole = std::min(bytes, committed_) / page * page;
  if (whole <= discarded_) return 0;
  const std::size_t step = std::min(whole - discarded_, at_most / page * page);
  if (step > 0) vm::decommit(base_ + discarded_, step);
  discarded_ += step;
  return whole - discarded_;
}

bool ReservedBytes::grow(std::size_t bytes, std::size_t used, std::size_t from) {
  const std::size_t page = vm::page_size();
  const auto round_up = [page](std::size_t n) { return (n + page - 1) / page * page; };
  const std::size_t live = committed_ - std::min(committed_, from);
  const std::size_t want = round_up(std::max(bytes, committed_ + live / 16));
  if (want <= reserved_) {
    if (!vm::commit(base_ + committed_, want - committed_)) throw std::bad_alloc();
    committed_ = want;
    return false;
  }
  move(want, used, from);
  return true;
}

void ReservedBytes::move(std::size_t bytes, std::size_t used, std::size_t from) {
  const std::size_t page = vm::page_size();
  const auto round_up = [page](std::size_t n) { return (n + page - 1) / page * page; };
  // Only the bytes in use move over, to the new reservation's start.
  const std::size_t fresh_want = round_up(bytes - from / page * page);
  const std::size_t reserve = round_up(std::max({fresh_want * 4, std::size_t{1} << 20, at_least_}));
  auto* fresh = static_cast<char*>(vm::reserve(reserve));
  if (fresh == nullptr) throw std::bad_alloc();
  if (!vm::commit(fresh, fresh_want)) {
    vm::release(fresh, reserve);
    throw std::bad_alloc();
  }
  if (used > from) std::memcpy(fresh, base_ + from, used - from);
  release();
  base_ = fresh;
  reserved_ = reserve;
  committed_ = fresh_want;
}

void LogText::append_line(std::string_view text, LineKind kind) { append_line({}, text, kind); }

void LogText::append_line(std::string_view prefix, std::string_view text, LineKind kind) {
  const std::size_t from = text_.size();
  const std::size_t lines_before = starts_.size();
  char* at = text_.extend(prefix.size() + text.size() + 1);
  if (!prefix.empty()) std::memcpy(at, prefix.data(), prefix.size());
  if (!text.empty()) std::memcpy(at + prefix.size(), text.data(), text.size());
  at[prefix.size() + text.size()] = '\n';
  index_from(from, kind);
  // A log that grows large gets room in its address space for many ceilings' worth of
  // lines, so that neither the text nor the index has to move while they pass through:
  // a move of a gigabyte would hold up a frame for most of a second.
  constexpr std::size_t kRoomyFrom = 8 << 20;
  if (!roomy_ && footprint() > std::min(kRoomyFrom, ceiling_ / 4)) {
    roomy_ = true;
    if constexpr (sizeof(std::size_t) >= 8) {
      const std::size_t room = std::min(ceiling_, std::size_t{4} << 30) * 16;
      text_.reserve_at_least(room);
      starts_.reserve_at_least(room);
      times_.reserve_at_least(room);
    }
  }
  const std::size_t appended = text_.size() - from + (starts_.size() - lines_before) * kLineBytes;
  if (footprint() > ceiling_) drop_oldest();
  if (giving_back_) give_back(2 * appended);
}

void LogText::give_back(std::size_t appended) {
  give_back_quota_ = appended == SIZE_MAX ? SIZE_MAX : give_back_quota_ + appended;
  if (give_back_quota_ < kGiveBackStep) return;
  const std::size_t quota = std::exchange(give_back_quota_, 0);
  const std::size_t left = text_.give_back(quota) + starts_.give_back(quota) + times_.give_back(quota);
  giving_back_ = left > 0;
}

std::size_t LogText::default_ceiling() {
  constexpr std::size_t kMost = std::size_t{2} << 30;
  const std::size_t memory = vm::physical_memory();
  return memory == 0 ? kMost : std::min(kMost, memory / 4);
}

// Keeps the newest lines that fill fifteen sixteenths of the ceiling: lines go by whole
// blocks, at a cost that follows what goes (its memory given back) and not what stays, so
// a drop is a sixteenth of the ceiling at a time, one per as many new lines.
void LogText::drop_oldest() {
  const std::size_t n = starts_.size();
  if (n < 2) return;  // the newest line stays, however long
  const std::size_t size = text_.size();
  const std::size_t target = ceiling_ - ceiling_ / 16;
  const auto kept_footprint = [&](std::size_t k) { return size - line_start(k) + (n - k) * kLineBytes; };
  // The first line kept: the earliest whose lines from it on fit, and never the last.
  std::size_t lo = 1, hi = n - 1;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (kept_footprint(mid) <= target) hi = mid;
    else lo = mid + 1;
  }
  if (!drop_blocks(lo)) compact(lo);
  ++generation_;
}

std::string LogText::note_line() const {
  // Appended piece by piece: GCC 12 at -O3 warns wrongly about "(" + std::string(...).
  std::string note = "(";
  note += std::to_string(dropped_lines_);
  note += " earlier lines, ";
  note += std::to_string(dropped_bytes_);
  note += " bytes, were not kept: ";
  if (why_.empty()) {
    note += "the log keeps at most ";
    note += std::to_string(ceiling_ >> 20);
    note += " MB";
  } else {
    note += why_;
  }
  note += ")";
  return note;
}

void LogText::give_way(std::size_t bytes, std::string why) {
  ceiling_ = bytes;
  why_ = std::move(why);
  // Lines go by whole blocks first, which may keep more than fits: then the rest go one by one.
  while (footprint() > ceiling_ && line_count() > (dropped_lines_ > 0 ? 2u : 1u)) {
    const std::size_t before = footprint();
    drop_oldest();
    if (footprint() >= before) break;
  }
  // No lines may come after these (the log of a run that ended): the memory goes back now.
  give_back(SIZE_MAX);
}

// The line before the first kept one becomes the note, on a block's first line: the text
// and the index of the kept lines stay in place, the memory of what went before them goes
// back, and the blocks' summaries stay aligned (that of the note's block may now claim a
// longer line or a tab than it holds, which only costs a view a closer look).
bool LogText::drop_blocks(std::size_t first_kept) {
  const std::size_t note_index = (first_kept - 1) / kBlockLines * kBlockLines;
  if (note_index == 0) return false;
  // After the first time, line 0 is the note; it is not counted.
  const std::size_t noted = dropped_lines_ > 0 ? 1 : 0;
  const std::size_t kept_from = line_start(note_index + 1);
  std::size_t dropped_lines = dropped_lines_ + note_index + 1 - noted;
  std::size_t dropped_bytes = dropped_bytes_ + kept_from - line_start(noted);
  std::swap(dropped_lines, dropped_lines_);
  std::swap(dropped_bytes, dropped_bytes_);
  const std::string note = note_line();
  if (note.size() + 1 > kept_from) {
    dropped_lines_ = dropped_lines;
    dropped_bytes_ = dropped_bytes;
    return false;
  }
  const std::size_t note_at = kept_from - note.size() - 1;
  char* const text = text_.mutable_data();
  std::memcpy(text + note_at, note.data(), note.size());
  text[note_at + note.size()] = '\n';

  const std::uint64_t note_position = note_at + text_base_;
  const std::uint64_t kept_position = kept_from + text_base_;
  const std::size_t note_number = line_base_ + note_index;
  // The 4 GiB marks around the note: those it passes now count for it, those between it
  // and the first kept line for that one.
  for (std::size_t k = 0; k < high_.size(); ++k) {
    const std::uint64_t mark = std::uint64_t{k + 1} << 32;
    if (mark <= note_position) high_[k] = std::min(high_[k], note_number);
    else if (mark <= kept_position) high_[k] = std::max(high_[k], note_number + 1);
  }
  starts_.mutable_data()[note_index] = static_cast<std::uint32_t>(note_position);

  text_.drop_front(note_at, true);
  text_base_ += note_at;
  starts_.drop_front(note_index, true);
  times_.drop_front(note_index, true);
  giving_back_ = true;
  line_base_ += note_index;
  blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(note_index / kBlockLines));
  mark_from_ = static_cast<std::size_t>(
      std::lower_bound(marks_.begin() + static_cast<std::ptrdiff_t>(mark_from_), marks_.end(), line_base_ + 1,
                       [](const auto& mark, std::size_t l) { return mark.first < l; }) -
      marks_.begin());
  if (mark_from_ > marks_.size() / 2) {
    marks_.erase(marks_.begin(), marks_.begin() + static_cast<std::ptrdiff_t>(mark_from_));
    mark_from_ = 0;
  }
  return true;
}

// Fewer lines than a block to let go: the kept text moves to the front after the note,
// and the index is made again.
void LogText::compact(std::size_t first_kept) {
  const std::size_t noted = dropped_lines_ > 0 ? 1 : 0;
  dropped_lines_ += first_kept - noted;
  dropped_bytes_ += line_start(first_kept) - line_start(noted);
  const std::string note = note_line();

  const std::size_t size = text_.size();
  const std::size_t from = line_start(first_kept);
  const std::size_t kept = size - from;
  const std::size_t new_size = note.size() + 1 + kept;
  if (new_size > size) text_.extend(new_size - size);  // a ceiling smaller than the note
  char* const base = text_.mutable_data();
  std::memmove(base + note.size() + 1, base + from, kept);
  std::memcpy(base, note.data(), note.size());
  base[note.size()] = '\n';
  text_.truncate(new_size);

  std::vector<std::pair<std::size_t, LineKind>> marks;
  for (std::size_t i = mark_from_; i < marks_.size(); ++i)
    if (marks_[i].first >= line_base_ + first_kept)
      marks.emplace_back(marks_[i].first - first_kept + 1, marks_[i].second);
  // The kept lines keep their times, the note that of the first of them.
  std::vector<std::uint32_t> times(times_.data() + first_kept, times_.data() + times_.size());
  starts_.truncate(0);
  times_.truncate(0);
  blocks_.clear();
  high_.clear();
  has_tab_ = false;
  index_from(0, LineKind::Plain);
  if (!times.empty() && times_.size() == times.size() + 1) {
    std::uint32_t* const t = times_.mutable_data();
    t[0] = times[0];
    std::memcpy(t + 1, times.data(), times.size() * sizeof(std::uint32_t));
  }
  marks_.swap(marks);
  mark_from_ = 0;
}

LineKind LogText::kind(std::size_t line) const {
  const std::size_t number = line_base_ + line;
  const auto it = std::lower_bound(marks_.begin() + static_cast<std::ptrdiff_t>(mark_from_), marks_.end(), number,
                                   [](const auto& mark, std::size_t l) { return mark.first < l; });
  return it != marks_.end() && it->first == number ? it->second : LineKind::Plain;
}

std::uint32_t LogText::high_of(std::size_t i) const {
  return static_cast<std::uint32_t>(std::upper_bound(high_.begin(), high_.end(), line_base_ + i) - high_.begin());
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
  // Times count from the first line after a clear; lines given way to the ceiling keep it.
  if (first_line == 0 && dropped_lines_ == 0) time_base_ = now_ms_;
  constexpr std::int64_t kLatest = std::numeric_limits<std::uint32_t>::max();
  const auto arrived = static_cast<std::uint32_t>(std::clamp<std::int64_t>(now_ms_ - time_base_, 0, kLatest));
  for (;;) {
    const auto* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(last - p) + 1));
    const auto length = static_cast<std::size_t>(nl - p);
    const auto start = static_cast<std::uint64_t>(p - base) + text_base_;
    if (starts_.size() % kBlockLines == 0) blocks_.emplace_back();
    while (high_.size() < (start >> 32)) high_.push_back(line_base_ + starts_.size());
    starts_.push_back(static_cast<std::uint32_t>(start));
    times_.push_back(arrived);
    Block& block = blocks_.back();
    constexpr std::size_t kMost = std::numeric_limits<std::uint32_t>::max();
    block.widest = std::max(block.widest, static_cast<std::uint32_t>(std::min(length, kMost)));
    if (tab && !block.tab) block.tab = std::memchr(p, '\t', length) != nullptr;
    if (nl == last) break;
    p = nl + 1;
  }
  if (kind != LineKind::Plain)
    for (std::size_t line = first_line; line < starts_.size(); ++line) marks_.emplace_back(line_base_ + line, kind);
}

void LogText::clear() {
  // Give the memory back: a cleared log after a long session should not keep its peak.
  text_.release();
  starts_.release();
  times_.release();
  std::vector<std::size_t>().swap(high_);
  std::vector<Block>().swap(blocks_);
  std::vector<std::pair<std::size_t, LineKind>>().swap(marks_);
  text_base_ = line_base_ = mark_from_ = 0;
  roomy_ = false;
  giving_back_ = false;
  give_back_quota_ = 0;
  has_tab_ = false;
  dropped_lines_ = dropped_bytes_ = 0;
  ++generation_;
}

std::size_t LogText::line_of_offset(std::size_t offset) const {
  const std::size_t n = starts_.size();
  if (n == 0) return 0;
  if (high_.empty()) {
    // Every start fits in 32 bits; a position past them is in the last line.
    if (offset >= text_.size()) return n - 1;
    const std::size_t position = offset + text_base_;
    if (position > std::numeric_limits<std::uint32_t>::max()) return n - 1;
    const std::uint32_t* const s = starts_.data();
    const auto it = std::upper_bound(s, s + n, static_cast<std::uint32_t>(position));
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
