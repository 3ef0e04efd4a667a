// The row index on its own: no toolkit, no frames. Every answer is checked against the
// rows each line wraps into by itself (log_wrap_rows).
#include "log/log_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "log/log_layout.h"
#include "log/log_text.h"

namespace vexlo {
namespace {

// Row starts of every line at `columns`, and where each line's rows begin overall.
struct Reference {
  std::vector<std::vector<std::size_t>> rows;
  std::vector<std::uint64_t> first;
  std::uint64_t total = 0;
};

Reference reference(const LogText& log, int columns) {
  Reference ref;
  for (std::size_t i = 0; i < log.line_count(); ++i) {
    ref.first.push_back(ref.total);
    ref.rows.push_back(log_wrap_rows(log.line(i), columns));
    ref.total += ref.rows.back().size();
  }
  return ref;
}

// Asks the index about `samples` lines (all by default) and each of their rows, in an
// order that jumps about, and compares each answer with the reference.
void expect_matches(LogRows& index, const LogText& log, const Reference& ref, std::size_t samples = ~std::size_t{0}) {
  ASSERT_EQ(index.total_rows(), ref.total);
  const std::size_t n = log.line_count();
  for (std::size_t step = 0; step < std::min(n, samples); ++step) {
    const std::size_t line = (step * 7919) % n;  // a prime stride visits every line once
    SCOPED_TRACE("line " + std::to_string(line));
    ASSERT_EQ(index.line_first_row(log, line), ref.first[line]);
    ASSERT_EQ(index.rows_in_line(log, line), ref.rows[line].size());
    ASSERT_EQ(index.rows_of(log, line), ref.rows[line]);
    const std::uint64_t last = ref.first[line] + ref.rows[line].size() - 1;
    ASSERT_EQ(index.line_of_row(log, ref.first[line]), line);
    ASSERT_EQ(index.line_of_row(log, last), line);
    const std::size_t lb = log.line_start(line);
    for (std::size_t k = 0; k < ref.rows[line].size(); ++k) {
      const LogRows::Span span = index.row_span(log, ref.first[line] + k);
      ASSERT_EQ(span.line, line);
      const std::size_t begin = k == 0 ? lb + log_hidden_prefix(log.line(line)) : lb + ref.rows[line][k];
      const std::size_t end = k + 1 < ref.rows[line].size() ? lb + ref.rows[line][k + 1] : lb + log.line(line).size();
      ASSERT_EQ(span.begin, begin) << "row " << k;
      ASSERT_EQ(span.end, end) << "row " << k;
      ASSERT_EQ(index.row_of_offset(log, span.begin), ref.first[line] + k);
    }
  }
}

// Lines of every kind the index treats apart: short ones (one row whatever they hold),
// long ones that wrap, long ones with tabs, carriage-return redraws, wide characters,
// bytes that are not UTF-8 and empty lines; in blocks where none wraps, too.
void fill(LogText& log, std::size_t lines) {
  for (std::size_t i = 0; i < lines; ++i) {
    const std::size_t block = i / LogText::kBlockLines;
    const std::string n = std::to_string(i);
    if (block % 3 == 1) {
      log.append_line("plain " + n);  // a block of short lines only
      continue;
    }
    switch (i % 9) {
      case 0: log.append_line(""); break;
      case 1: log.append_line("word " + std::string(i % 200, 'x') + " tail " + n); break;
      case 2: log.append_line(std::string(i % 23, '\t') + "tabbed " + n); break;
      case 3: log.append_line("\rWriting 10 %\rWriting 100 % done, and then a long way past the edge " + n); break;
      case 4: log.append_line("\u56FA\u4EF6 \u56FA\u4EF6\u56FA\u4EF6 wide " + std::string(i % 50, 'w')); break;
      case 5: log.append_line("\xFF\xFE broken \xC3 bytes " + std::string(i % 90, 'b')); break;
      case 6: log.append_line("\x1b[32mgreen\x1b[0m " + std::string(i % 130, 'g')); break;
      default: log.append_line("line " + n); break;
    }
  }
}

TEST(LogRows, AgreesWithEachLineWrappedOnItsOwnAtEveryWidth) {
  LogText log;
  fill(log, 3 * LogText::kBlockLines + 100);
  LogRows index;
  for (int columns : {1, 9, 40, 117, 400}) {
    SCOPED_TRACE("columns " + std::to_string(columns));
    index.update(log, columns, ~std::size_t{0});
    ASSERT_TRUE(index.settled());
    expect_matches(index, log, reference(log, columns));
  }
}

TEST(LogRows, EstimatesSettleToTheExactCountsSliceBySlice) {
  LogText log;
  const std::string wide(1000, 'x');  // ten rows at 100 columns: the estimate counts them by bytes
  for (std::size_t i = 0; i < 40 * LogText::kBlockLines; ++i) log.append_line(i % 2 ? wide : "short");
  const Reference ref = reference(log, 100);
  LogRows index;
  index.update(log, 100, 0);
  ASSERT_FALSE(index.settled()) << "a budget of nothing counts nothing that wraps";
  // The tail is asked for first, as the bottom of a view does: only it becomes exact.
  index.count_last(log, 30);
  const std::size_t last = log.line_count() - 1;
  EXPECT_EQ(index.rows_in_line(log, last), ref.rows[last].size());
  int updates = 1;
  while (!index.settled()) {
    index.update(log, 100, 1 << 16);
    ASSERT_LT(++updates, 1000);
  }
  EXPECT_GT(updates, 10) << "settled in slices, not at once";
  expect_matches(index, log, ref, 500);
}

TEST(LogRows, NewLinesJoinTheCountsAndAClearStartsAfresh) {
  LogText log;
  LogRows index;
  fill(log, 500);
  index.update(log, 60, ~std::size_t{0});
  expect_matches(index, log, reference(log, 60));
  // Into the partly counted block, and on into new ones.
  fill(log, 2 * LogText::kBlockLines);
  ASSERT_FALSE(index.stale(log));
  index.update(log, 60, ~std::size_t{0});
  expect_matches(index, log, reference(log, 60));

  const std::size_t held = index.memory_bytes();
  log.clear();
  EXPECT_TRUE(index.stale(log));
  index.update(log, 60);
  EXPECT_FALSE(index.stale(log));
  EXPECT_EQ(index.total_rows(), 0u);
  EXPECT_EQ(index.lines(), 0u);
  EXPECT_LT(index.memory_bytes(), held / 4) << "a clear gives back what the counts took";
  log.append_line("again");
  index.update(log, 60);
  EXPECT_EQ(index.total_rows(), 1u);
  EXPECT_EQ(index.line_of_row(log, 5), 0u) << "rows past the end belong to the last line";
}

TEST(LogRows, AHundredThousandByteLineKeepsItsRows) {
  LogText log;
  log.append_line("before");
  log.append_line(std::string(100000, 'y'));
  log.append_line("after");
  LogRows index;
  index.update(log, 80);
  const std::vector<std::size_t> expected = log_wrap_rows(log.line(1), 80);
  ASSERT_EQ(index.rows_in_line(log, 1), expected.size());
  // The same rows come back without wrapping again (the kept vector, not a fresh one).
  const std::vector<std::size_t>* first = &index.rows_of(log, 1);
  index.rows_of(log, 0);
  index.rows_of(log, 2);
  EXPECT_EQ(&index.rows_of(log, 1), first);
  EXPECT_EQ(*first, expected);
  EXPECT_EQ(index.row_of_offset(log, log.line_start(1) + 99999), 1 + expected.size() - 1);
  EXPECT_EQ(index.line_of_row(log, 1 + expected.size()), 2u);
}

}  // namespace
}  // namespace vexlo

namespace vexlo {
namespace {

// Lines long enough to be wrapped a slice per update, each in one of the forms the wrap
// treats apart, between short ones.
struct LongCase {
  const char* name;
  std::string line;
};

std::vector<LongCase> long_cases() {
  const std::size_t n = LogRows::kSliceLineBytes * 3;
  std::string words, spaceless(n, 'x'), redrawn, trailing, coloured, wide;
  while (words.size() < n) words += "abcdefghij ";
  redrawn = words + "\rdrawn from here on " + words.substr(0, 5000);
  trailing = words + "\r\r\r";
  while (coloured.size() < n) coloured += "\x1b[31mred\x1b[0m plain words ";
  while (wide.size() < n) wide += "\u56FA\u4EF6 \xFF wide ";
  return {{"words", words},
          {"no space", spaceless},
          {"redrawn near its end", redrawn},
          {"carriage returns at its end", trailing},
          {"escapes", coloured},
          {"wide and broken", wide}};
}

TEST(LogRows, LongLinesAreWrappedASliceAtATimeAndAgreeOnceWrapped) {
  for (const LongCase& c : long_cases()) {
    SCOPED_TRACE(c.name);
    LogText log;
    log.append_line("before");
    log.append_line(c.line);
    log.append_line("after");
    const int columns = 70;
    const std::vector<std::size_t> expected = log_wrap_rows(log.line(1), columns);
    LogRows index;
    index.update(log, columns, 1 << 14);
    int updates = 1;
    bool partial = false;
    while (!index.settled()) {
      // The view's questions meanwhile: the rows found so far are the line's first rows,
      // every count adds up, and the rows past them are never given out as drawable.
      const std::vector<std::size_t> found = index.rows_of(log, 1);
      ASSERT_LE(found.size(), expected.size());
      ASSERT_TRUE(std::equal(found.begin(), found.end(), expected.begin()));
      ASSERT_EQ(index.total_rows(), 2 + index.rows_in_line(log, 1));
      if (!index.wrapped(1)) {
        partial = true;
        ASSERT_EQ(index.drawable_rows(log, 1), found.size() - 1) << "the last start found ends nowhere yet";
        ASSERT_EQ(index.line_of_row(log, index.line_first_row(log, 2)), 2u);
      }
      index.want(log, 1);
      index.update(log, columns, 1 << 14);
      ASSERT_LT(++updates, 100000);
    }
    EXPECT_TRUE(partial) << "wrapped at once: the line is too short to show slicing";
    expect_matches(index, log, reference(log, columns));
  }
}

TEST(LogRows, ManyLongLinesKeepTheirCountsWhenTheirRowsAreLetGo) {
  LogText log;
  std::string words;
  while (words.size() < LogRows::kSliceLineBytes + 1000) words += "flash chunk ";
  for (int i = 0; i < 12; ++i) {
    log.append_line("short " + std::to_string(i));
    log.append_line(std::to_string(i) + words);
  }
  const int columns = 90;
  const Reference ref = reference(log, columns);
  LogRows index;
  index.update(log, columns, ~std::size_t{0});
  ASSERT_TRUE(index.settled());
  ASSERT_EQ(index.total_rows(), ref.total);
  const std::size_t held = index.memory_bytes();
  // The first long lines were wrapped first and let their row starts go: they are wrapped
  // again when a view asks, and their counts never moved.
  EXPECT_FALSE(index.wrapped(1));
  EXPECT_LT(held, 12 * ref.rows[1].size() * sizeof(std::size_t)) << "every long line kept its rows";
  index.want(log, 1);
  while (!index.settled()) index.update(log, columns, 1 << 12);
  EXPECT_TRUE(index.wrapped(1));
  EXPECT_EQ(index.rows_of(log, 1), ref.rows[1]);
  EXPECT_EQ(index.total_rows(), ref.total);
  for (std::size_t line = 0; line < log.line_count(); ++line) {
    SCOPED_TRACE("line " + std::to_string(line));
    EXPECT_EQ(index.line_first_row(log, line), ref.first[line]);
    EXPECT_EQ(index.rows_in_line(log, line), ref.rows[line].size());
  }
}

}  // namespace
}  // namespace vexlo
