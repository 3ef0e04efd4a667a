// The search core on its own: no toolkit, no frames. Matches are checked against the
// text as the view draws it (log_drawn_text), line by line.
#include "log/log_find.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "log/log_layout.h"
#include "log/log_text.h"

namespace vexlo {
namespace {

const auto kNever = LogFind::Clock::time_point::max();

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::vector<LogMatch> all_matches(const LogFind& find, const LogText& log) {
  std::vector<LogMatch> out;
  find.matches_in(log, 0, log.line_count(), out);
  return out;
}

// What each match draws, in order.
std::vector<std::string> drawn(const LogText& log, const std::vector<LogMatch>& matches) {
  std::vector<std::string> out;
  for (const LogMatch& m : matches) out.push_back(log_drawn_text(log, m.begin, m.end));
  return out;
}

struct Case {
  const char* name;
  std::vector<std::string> lines;
  std::string needle;
  bool match_case;
  std::vector<std::string> found;  // what the matches draw, in order
};

TEST(LogFind, FindsTheTextAsDrawn) {
  const std::vector<Case> cases = {
      {"either case by default",
       {"Writing at 0x1000", "writing FLASH", "WRITING"},
       "writing",
       false,
       {"Writing", "writing", "WRITING"}},
      {"case as typed when asked", {"Writing at 0x1000", "writing FLASH"}, "writing", true, {"writing"}},
      {"only a progress line's final state", {"\rWriting 10 %\rWriting 100 %"}, "Writing", false, {"Writing"}},
      {"an earlier state is not drawn", {"\rstep 10 %\rstep 20 %"}, "10 %", false, {}},
      {"carriage returns at the end take nothing", {"done\r\r"}, "done", false, {"done"}},
      {"a colour code inside a match", {"\x1b[32mgre\x1b[0men light"}, "green", false, {"green"}},
      {"colour codes are not text", {"\x1b[32mx"}, "32m", false, {}},
      {"never across lines", {"abc", "def"}, "cd", false, {}},
      {"matches do not overlap", {"aaaaa"}, "aa", false, {"aa", "aa"}},
      {"a carriage return in the needle never matches", {"a\rb", "ab"}, "a\rb", false, {}},
      {"empty needle", {"anything"}, "", false, {}},
      {"other letters match as typed", {"J\xC3\xBCrgen J\xC3\x9CRGEN"}, "j\xC3\xBCrgen", false, {"J\xC3\xBCrgen"}},
      {"the needle at both ends of a long line", {"end" + std::string(40, '.') + "END"}, "end", false, {"end", "END"}},
      {"a line feed in the needle never matches", {"ab", "cd"}, "b\nc", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogText log;
    for (const std::string& line : c.lines) log.append_line(line);
    LogFind find;
    find.start(c.needle, c.match_case);
    EXPECT_TRUE(find.advance(log, kNever));
    EXPECT_EQ(find.count(), c.found.size());
    EXPECT_EQ(drawn(log, all_matches(find, log)), c.found);
  }
}

// Lines of letters, spaces, colour codes, carriage returns and a two-byte letter, at every
// length around the sixteen bytes compared at a time, against a plain search of each
// line's drawn text.
TEST(LogFind, AgreesWithAPlainSearchOfEveryLine) {
  std::mt19937 rng(7);
  const std::vector<std::string> pieces = {"a", "A", "b", "B", " ", "ab", "\x1b[1;31m", "\x1b[0m", "\r", "\xC3\xA9"};
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 60);
  LogText log;
  for (int i = 0; i < 3000; ++i) {
    std::string line;
    for (int n = length(rng); n > 0; --n) line += pieces[piece(rng)];
    log.append_line(line);
  }
  for (const std::string needle : {"a", "ab", "aBa", "ba b", "b\xC3\xA9", "aaaaaaaaaaaaaaaaaa"}) {
    for (const bool match_case : {false, true}) {
      SCOPED_TRACE(needle + (match_case ? " (case)" : ""));
      LogFind find;
      find.start(needle, match_case);
      ASSERT_TRUE(find.advance(log, kNever));
      const std::vector<LogMatch> matches = all_matches(find, log);
      ASSERT_EQ(find.count(), matches.size());
      std::size_t m = 0;
      for (std::size_t line = 0; line < log.line_count(); ++line) {
        const std::string text = log_drawn_text(log, log.line_start(line), log.line_start(line + 1) - 1);
        const std::string hay = match_case ? text : lower(text);
        const std::string pat = match_case ? needle : lower(needle);
        for (std::size_t at = hay.find(pat); at != std::string::npos; at = hay.find(pat, at + pat.size())) {
          ASSERT_LT(m, matches.size()) << "line " << line;
          const LogMatch& got = matches[m++];
          ASSERT_EQ(log.line_of_offset(got.begin), line);
          const std::string seen = log_drawn_text(log, got.begin, got.end);
          ASSERT_EQ(match_case ? seen : lower(seen), pat) << "line " << line;
          // Where the match begins in the drawn line: the same place the plain search found.
          ASSERT_EQ(log_drawn_text(log, log.line_start(line), got.begin).size(), at) << "line " << line;
        }
      }
      EXPECT_EQ(m, matches.size());
    }
  }
}

TEST(LogFind, CountsASliceAtATimeNewLinesAsTheyComeAndStartsOverAfterAClear) {
  LogText log;
  for (std::size_t i = 0; i < 5 * LogText::kBlockLines; ++i) log.append_line(i % 2 ? "Error here" : "fine");
  LogFind find;
  find.start("error", false);
  // A deadline already past still counts one block a call, so a search always gets on.
  int calls = 1;
  while (!find.advance(log, LogFind::Clock::time_point::min())) ++calls;
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(find.count(), 5 * LogText::kBlockLines / 2);
  EXPECT_DOUBLE_EQ(find.progress(log), 1.0);

  log.append_line("another error");
  EXPECT_FALSE(find.done(log));
  EXPECT_TRUE(find.advance(log, kNever));
  EXPECT_EQ(find.count(), 5 * LogText::kBlockLines / 2 + 1);

  log.clear();
  EXPECT_FALSE(find.done(log));
  EXPECT_TRUE(find.advance(log, kNever));
  EXPECT_EQ(find.count(), 0u);
  EXPECT_FALSE(find.next(log, 0).has_value());
  log.append_line("error again");
  find.advance(log, kNever);
  EXPECT_EQ(find.count(), 1u);
}

// Lines of megabytes are counted a line a step: one block of them does not hold a slice
// long past its deadline.
TEST(LogFind, LongLinesAreCountedALineAStep) {
  LogText log;
  const std::string long_line = std::string(3u << 20, 'x') + "error";
  for (int i = 0; i < 3; ++i) log.append_line(long_line);
  log.append_line("error");
  log.append_line("no match");
  LogFind find;
  find.start("error", false);
  int calls = 1;
  while (!find.advance(log, LogFind::Clock::time_point::min())) {
    EXPECT_EQ(find.count(), static_cast<std::uint64_t>(calls));  // one long line a call
    ++calls;
  }
  EXPECT_EQ(calls, 4);  // the three long lines one by one, then the short ones together
  EXPECT_EQ(find.count(), 4u);
  const auto last = find.previous(log, log.text().size());
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(log.line_of_offset(last->begin), 3u);
}

TEST(LogFind, NextAndPreviousGoRoundAndKnowTheirPlace) {
  // Matches in the first and the third block only, and in the last line.
  LogText log;
  std::vector<std::size_t> lines;
  for (std::size_t i = 0; i < 3 * LogText::kBlockLines + 10; ++i) {
    const bool hit = i == 3 || i == 5 || i == 2 * LogText::kBlockLines + 7 || i == 3 * LogText::kBlockLines + 9;
    log.append_line(hit ? "x MARK y mark" : "nothing to see");
    if (hit) lines.push_back(i);
  }
  LogFind find;
  find.start("mark", false);
  ASSERT_TRUE(find.advance(log, kNever));
  ASSERT_EQ(find.count(), 8u);
  std::vector<LogMatch> every = all_matches(find, log);
  ASSERT_EQ(every.size(), 8u);
  for (std::size_t i = 0; i < every.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(find.ordinal(log, every[i]), i + 1);
    EXPECT_EQ(find.next(log, every[i].begin), every[i]) << "a match at the offset is the next";
    EXPECT_EQ(find.next(log, every[i].begin + 1), every[(i + 1) % 8]);
    EXPECT_EQ(find.previous(log, every[i].begin), every[(i + 7) % 8]);
  }
  EXPECT_EQ(find.next(log, log.line_start(6)), every[4]) << "over the empty block in between";
  EXPECT_EQ(find.previous(log, log.line_start(2 * LogText::kBlockLines)), every[3]);
  EXPECT_EQ(find.next(log, log.text().size()), every[0]) << "round from the end";
  EXPECT_EQ(find.previous(log, 0), every[7]) << "round from the start";
}

}  // namespace
}  // namespace vexlo
