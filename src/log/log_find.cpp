#include "log/log_find.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "log/log_layout.h"
#include "log/log_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexlo {
namespace {

constexpr std::size_t kBlock = LogText::kBlockLines;
// The most bytes counted in one step between looks at the clock.
constexpr std::size_t kStepBytes = std::size_t{1} << 20;
// The drawn text of lines up to this long is kept for the next line's search.
constexpr std::size_t kKeptScratch = 64 * 1024;

// Counting alone: a one-byte needle's matches are then counted sixteen places at a time.
struct Counter {
  std::uint64_t n = 0;
  void operator()(std::size_t, std::size_t) { ++n; }
};

// The first carriage return or escape in [p, end), or end: the lines that hold one are
// the only ones whose drawn text differs from their bytes.
const char* find_special(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i esc = _mm_set1_epi8(0x1B);
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, esc))));
    if (mask != 0) return p + __builtin_ctz(mask);
  }
#endif
  for (; p < end; ++p)
    if (*p == '\r' || *p == 0x1B) return p;
  return end;
}

}  // namespace

void LogFind::start(std::string_view needle, bool match_case) {
  needle_.assign(needle);
  match_case_ = match_case;
  for (int c = 0; c < 256; ++c)
    fold_[c] = static_cast<unsigned char>(!match_case && c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  pattern_.clear();
  for (const char c : needle) pattern_.push_back(static_cast<char>(fold_[static_cast<unsigned char>(c)]));
  searchable_ = !pattern_.empty() && pattern_.find_first_of("\n\r\x1b") == std::string::npos;
  generation_ = ~std::uint64_t{0};
  lines_ = 0;
  counts_.clear();
  total_ = 0;
}

bool LogFind::stale(const LogText& log) const { return log.generation() != generation_ || log.line_count() < lines_; }

bool LogFind::done(const LogText& log) const { return !stale(log) && lines_ == log.line_count(); }

double LogFind::progress(const LogText& log) const {
  if (log.empty() || stale(log)) return done(log) ? 1.0 : 0.0;
  return static_cast<double>(log.line_start(lines_)) / static_cast<double>(log.text().size());
}

bool LogFind::advance(const LogText& log, Clock::time_point deadline) {
  if (stale(log)) {
    generation_ = log.generation();
    lines_ = 0;
    std::vector<std::uint64_t>().swap(counts_);  // a clear gives back what a long log took
    total_ = 0;
  }
  const std::size_t n = log.line_count();
  counts_.resize(log.block_count());
  while (lines_ < n) {
    const std::size_t block = lines_ / kBlock;
    std::size_t end = std::min(n, (block + 1) * kBlock);
    // A block of long lines is counted a part at a time (at least a line), so that a
    // slice still ends near its deadline.
    const std::size_t byte_limit = log.line_start(lines_) + kStepBytes;
    if (log.line_start(end) > byte_limit) {
      std::size_t lo = lines_ + 1;
      std::size_t hi = end;
      while (lo < hi) {
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (log.line_start(mid) <= byte_limit) lo = mid;
        else hi = mid - 1;
      }
      end = lo;
    }
    Counter found;
    if (searchable_) scan(log, lines_, end, found);
    counts_[block] += found.n;
    total_ += found.n;
    lines_ = end;
    if (Clock::now() >= deadline) break;
  }
  return lines_ == n;
}

std::size_t LogFind::counted_end(std::size_t block) const { return std::min(lines_, (block + 1) * kBlock); }

bool LogFind::matches_at(const char* p) const {
  for (std::size_t j = 0; j < pattern_.size(); ++j)
    if (fold_[static_cast<unsigned char>(p[j])] != static_cast<unsigned char>(pattern_[j])) return false;
  return true;
}

// Lines without a carriage return or an escape are drawn as they are: their bytes are
// searched directly, many lines at a time. The others are searched in their drawn text.
template <class OnMatch>
void LogFind::scan(const LogText& log, std::size_t first_line, std::size_t end_line, OnMatch&& on_match) const {
  if (!searchable_ || first_line >= end_line) return;
  const char* const text = log.text().data();
  std::size_t p = log.line_start(first_line);
  const std::size_t end = log.line_start(end_line);
  for (std::size_t line = first_line; p < end;) {
    const auto special = static_cast<std::size_t>(find_special(text + p, text + end) - text);
    if (special == end) {
      scan_raw(text, p, end, on_match);
      break;
    }
    // The line that holds it, among those not passed yet.
    std::size_t hi = end_line;
    while (hi - line > 1) {
      const std::size_t mid = line + (hi - line) / 2;
      if (log.line_start(mid) <= special) line = mid;
      else hi = mid;
    }
    scan_raw(text, p, log.line_start(line), on_match);
    scan_drawn(log, line, on_match);
    p = log.line_start(++line);
  }
}

// The pattern holds no line feed, so a match found in bytes of whole lines never spans two.
template <class OnMatch>
void LogFind::scan_raw(const char* text, std::size_t begin, std::size_t end, OnMatch& on_match) const {
  const std::size_t m = pattern_.size();
  if (end - begin < m) return;
  const std::size_t last = end - m;  // the last place a match can begin
  std::size_t i = begin;
  std::size_t free_from = begin;  // matches do not overlap
  const auto first = static_cast<unsigned char>(pattern_.front());
  const auto last_byte = static_cast<unsigned char>(pattern_.back());
#if defined(__SSE2__)
  // Sixteen places at a time: those whose first and last bytes fit are compared whole.
  const auto other_case = [&](unsigned char c) {
    return static_cast<char>(!match_case_ && c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
  };
  const __m128i f1 = _mm_set1_epi8(static_cast<char>(first));
  const __m128i f2 = _mm_set1_epi8(other_case(first));
  const __m128i l1 = _mm_set1_epi8(static_cast<char>(last_byte));
  const __m128i l2 = _mm_set1_epi8(other_case(last_byte));
  for (; i + 15 <= last; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + m - 1));
    const __m128i hit = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(a, f1), _mm_cmpeq_epi8(a, f2)),
                                      _mm_or_si128(_mm_cmpeq_epi8(b, l1), _mm_cmpeq_epi8(b, l2)));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if constexpr (std::is_same_v<OnMatch, Counter>) {
      if (m == 1) {
        on_match.n += static_cast<unsigned>(__builtin_popcount(mask));
        continue;
      }
    }
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      // The first and the last byte already match: a needle of two is found.
      if (at >= free_from && (m <= 2 || matches_at(text + at))) {
        on_match(at, at + m);
        free_from = at + m;
      }
    }
  }
#endif
  for (i = std::max(i, free_from); i <= last; ++i) {
    if (fold_[static_cast<unsigned char>(text[i])] == first &&
        fold_[static_cast<unsigned char>(text[i + m - 1])] == last_byte && matches_at(text + i)) {
      on_match(i, i + m);
      i += m - 1;
    }
  }
}

template <class OnMatch>
void LogFind::scan_drawn(const LogText& log, std::size_t line, OnMatch& on_match) const {
  const char* const text = log.text().data();
  const std::size_t lb = log.line_start(line);
  const std::size_t le = log.line_start(line + 1) - 1;
  drawn_.clear();
  from_.clear();
  for (std::size_t q = lb + log_hidden_prefix(log.line(line)); q < le;) {
    const auto stop = static_cast<std::size_t>(find_special(text + q, text + le) - text);
    drawn_.append(text + q, text + stop);
    for (; q < stop; ++q) from_.push_back(q);
    if (stop < le) q += text[stop] == 0x1B ? log_escape_length(text + stop, text + le) : 1;
  }
  const std::size_t m = pattern_.size();
  for (std::size_t i = 0; i + m <= drawn_.size(); ++i) {
    if (matches_at(drawn_.data() + i)) {
      on_match(from_[i], from_[i + m - 1] + 1);
      i += m - 1;
    }
  }
  // Nine bytes a drawn byte: what a long line took is not kept for the next.
  if (drawn_.capacity() > kKeptScratch) {
    std::string().swap(drawn_);
    std::vector<std::size_t>().swap(from_);
  }
}

void LogFind::matches_in(const LogText& log, std::size_t first_line, std::size_t end_line, std::vector<LogMatch>& out,
                         std::size_t begin, std::size_t end) const {
  scan(log, first_line, std::min(end_line, log.line_count()), [&](std::size_t b, std::size_t e) {
    if (e > begin && b < end) out.push_back({b, e});
  });
}

void LogFind::release_scratch() {
  std::string().swap(drawn_);
  std::vector<std::size_t>().swap(from_);
}

std::optional<LogMatch> LogFind::next(const LogText& log, std::size_t from) const {
  if (total_ == 0 || stale(log)) return std::nullopt;
  std::optional<LogMatch> found;
  const auto first_in = [&](std::size_t first_line, std::size_t end_line, std::size_t at_least) {
    scan(log, first_line, end_line, [&](std::size_t b, std::size_t e) {
      if (!found && b >= at_least) found = LogMatch{b, e};
    });
    return found.has_value();
  };
  const std::size_t line = log.line_of_offset(std::min(from, log.text().size()));
  const std::size_t block = line / kBlock;
  if (line < lines_ && first_in(line, counted_end(block), from)) return found;
  for (std::size_t b = block + 1; b < counts_.size(); ++b)
    if (counts_[b] > 0 && first_in(b * kBlock, counted_end(b), 0)) return found;
  for (std::size_t b = 0; b <= block && b < counts_.size(); ++b)
    if (counts_[b] > 0 && first_in(b * kBlock, counted_end(b), 0)) return found;
  return found;
}

std::optional<LogMatch> LogFind::previous(const LogText& log, std::size_t before) const {
  if (total_ == 0 || stale(log)) return std::nullopt;
  std::optional<LogMatch> found;
  const auto last_in = [&](std::size_t first_line, std::size_t end_line, std::size_t below) {
    scan(log, first_line, end_line, [&](std::size_t b, std::size_t e) {
      if (b < below) found = LogMatch{b, e};
    });
    return found.has_value();
  };
  constexpr std::size_t kAll = ~std::size_t{0};
  const std::size_t line = log.line_of_offset(std::min(before, log.text().size()));
  const std::size_t block = line / kBlock;
  if (block < counts_.size() && last_in(block * kBlock, std::min(line + 1, counted_end(block)), before)) return found;
  for (std::size_t b = std::min(block, counts_.size()); b-- > 0;)
    if (counts_[b] > 0 && last_in(b * kBlock, counted_end(b), kAll)) return found;
  for (std::size_t b = counts_.size(); b-- > block;)
    if (counts_[b] > 0 && last_in(b * kBlock, counted_end(b), kAll)) return found;
  return found;
}

std::uint64_t LogFind::ordinal(const LogText& log, const LogMatch& match) const {
  const std::size_t line = log.line_of_offset(std::min(match.begin, log.text().size()));
  const std::size_t block = line / kBlock;
  std::uint64_t n = 0;
  for (std::size_t b = 0; b < block && b < counts_.size(); ++b) n += counts_[b];
  if (line < lines_)
    scan(log, block * kBlock, line + 1, [&](std::size_t b, std::size_t) { n += b <= match.begin ? 1 : 0; });
  return n;
}

}  // namespace vexlo
