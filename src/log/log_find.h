// Finding a text in the log as it is drawn: in each line's final state (after its last
// carriage return with text behind it), with escape sequences and carriage returns left
// out, so that a match may run across them and across wrapped rows, but never across
// lines. Matches do not overlap (the next starts after the one before ends). Without case,
// ASCII letters match either case; other characters match as typed.
//
// A log may hold hundreds of megabytes: the matches are counted a slice at a time, per
// block of lines, and only their number per block is kept. Where a match lies is found
// again by reading the one block that holds it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

class LogText;

// A match as bytes [begin, end) of the log's text; what is drawn of them is the needle.
struct LogMatch {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const LogMatch& a, const LogMatch& b) { return a.begin == b.begin && a.end == b.end; }
};

class LogFind {
 public:
  using Clock = std::chrono::steady_clock;
  // What counting may take of one frame: the rest of the frame stays the program's.
  static constexpr std::chrono::milliseconds kFrameBudget{3};

  // Starts over with `needle`. An empty needle, or one holding a line feed, a carriage
  // return or an escape (none of which is ever drawn), finds nothing.
  void start(std::string_view needle, bool match_case);
  const std::string& needle() const { return needle_; }
  bool match_case() const { return match_case_; }

  // Counts the lines of `log` not counted yet, block by block, until `deadline`; true once
  // every line is counted. Starts over when the log was cleared.
  bool advance(const LogText& log, Clock::time_point deadline);
  // Whether every line of `log` is counted.
  bool done(const LogText& log) const;
  // Matches in the lines counted so far.
  std::uint64_t count() const { return total_; }
  // The share of the log's bytes counted, from 0 to 1.
  double progress(const LogText& log) const;

  // Appends the matches in lines [first_line, end_line) to `out`, in order; counted or not.
  // With a byte range, only those that reach into [begin, end) of the log's text.
  void matches_in(const LogText& log, std::size_t first_line, std::size_t end_line, std::vector<LogMatch>& out,
                  std::size_t begin = 0, std::size_t end = ~std::size_t{0}) const;
  // Gives back the memory a long line's search took (find closed, the log cleared); what
  // was counted stays.
  void release_scratch();
  // Bytes held, counted from capacities.
  std::size_t memory_bytes() const {
    return needle_.capacity() + pattern_.capacity() + counts_.capacity() * sizeof(std::uint64_t) + drawn_.capacity() +
           from_.capacity() * sizeof(std::size_t);
  }
  // The first counted match that begins at or after `from`, else the first of all (the
  // search goes round); nothing when none is counted.
  std::optional<LogMatch> next(const LogText& log, std::size_t from) const;
  // The last counted match that begins before `before`, else the last of all.
  std::optional<LogMatch> previous(const LogText& log, std::size_t before) const;
  // Where `match` stands among the counted ones, from 1.
  std::uint64_t ordinal(const LogText& log, const LogMatch& match) const;

 private:
  template <class OnMatch>
  void scan(const LogText& log, std::size_t first_line, std::size_t end_line, OnMatch&& on_match) const;
  template <class OnMatch>
  void scan_raw(const char* text, std::size_t begin, std::size_t end, OnMatch& on_match) const;
  template <class OnMatch>
  void scan_drawn(const LogText& log, std::size_t line, OnMatch& on_match) const;
  bool matches_at(const char* p) const;
  // Lines [block * kBlockLines, ...) that are counted.
  std::size_t counted_end(std::size_t block) const;
  bool stale(const LogText& log) const;

  std::string needle_;
  bool match_case_ = false;
  std::string pattern_;        // the needle, lower-cased when case does not matter
  unsigned char fold_[256]{};  // byte → what it is compared as
  bool searchable_ = false;

  std::uint64_t generation_ = ~std::uint64_t{0};
  std::size_t lines_ = 0;              // lines counted
  std::vector<std::uint64_t> counts_;  // matches per block of lines
  std::uint64_t total_ = 0;

  // The drawn bytes of one line and where each came from.
  mutable std::string drawn_;
  mutable std::vector<std::size_t> from_;
};

}  // namespace vexlo
