#include "log/log_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexlo {
namespace {

// The text and the line index must describe the same lines, whatever was appended.
void expect_consistent(const LogText& log, const std::vector<std::string>& lines) {
  std::string joined;
  for (const auto& l : lines) joined += l + "\n";
  ASSERT_EQ(log.text(), joined);
  ASSERT_EQ(log.line_count(), lines.size());
  std::size_t offset = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log.line(i), lines[i]);
    EXPECT_EQ(log.line_start(i), offset);
    EXPECT_EQ(log.line_of_offset(offset), i);
    EXPECT_EQ(log.line_of_offset(offset + lines[i].size()), i);  // its line feed
    offset += lines[i].size() + 1;
  }
  EXPECT_EQ(log.line_start(lines.size()), log.text().size());
}

TEST(LogText, AppendsLinesAndIndexesThem) {
  LogText log;
  EXPECT_TRUE(log.empty());
  expect_consistent(log, {});

  log.append_line("$ update_firmware.exe --silent");
  log.append_line("");
  log.append_line("! ", "Failed to connect to ESP32");
  log.append_line("! ", "");
  log.append_line("", "");
  log.append_line("progress 10%\rprogress 20%\r");
  log.append_line("--- update_firmware.exe exited with code -1 ---");
  expect_consistent(log, {"$ update_firmware.exe --silent", "", "! Failed to connect to ESP32", "! ", "",
                          "progress 10%\rprogress 20%\r", "--- update_firmware.exe exited with code -1 ---"});
}

TEST(LogText, LineFeedsInsideAnAppendStillStartLines) {
  LogText log;
  log.append_line("first\nsecond");
  log.append_line("! ", "x\n\ny");
  expect_consistent(log, {"first", "second", "! x", "", "y"});
}

TEST(LogText, HugeLineBetweenShortOnes) {
  const std::string huge(100000, 'x');
  LogText log;
  log.append_line("before");
  log.append_line(huge);
  log.append_line("after");
  expect_consistent(log, {"before", huge, "after"});
  EXPECT_EQ(log.line_of_offset(50000), 1u);
}

TEST(LogText, ClearEmptiesAndStartsANewGeneration) {
  LogText log;
  for (int i = 0; i < 1000; ++i) log.append_line("line " + std::to_string(i));
  const auto generation = log.generation();
  log.append_line("more");
  EXPECT_EQ(log.generation(), generation) << "appending is not a new generation";

  EXPECT_FALSE(log.has_tab());
  log.append_line("! ", "a\tb");
  EXPECT_TRUE(log.has_tab());
  log.append_line("no tab");
  EXPECT_TRUE(log.has_tab());

  log.clear();
  EXPECT_FALSE(log.has_tab());
  EXPECT_NE(log.generation(), generation);
  EXPECT_TRUE(log.empty());
  expect_consistent(log, {});

  log.append_line("again");
  expect_consistent(log, {"again"});
}

}  // namespace
}  // namespace vexlo

namespace vexlo {
namespace {

// Views skip reading blocks whose every line fits a row: the summaries must be right at
// block edges, for appends that hold several lines, and again after a clear.
TEST(LogText, BlocksKnowTheirLongestLineAndTabs) {
  LogText log;
  for (std::size_t i = 0; i + 1 < LogText::kBlockLines; ++i) log.append_line(std::string(i % 7, 'a'));
  // One append, two lines, one each side of the block edge.
  log.append_line("a\tb\nthe longest line of the second block");
  log.append_line("short");
  ASSERT_EQ(log.block_count(), 2u);
  EXPECT_EQ(log.block_widest(0), 6u);
  EXPECT_TRUE(log.block_has_tab(0));
  EXPECT_EQ(log.block_widest(1), std::string("the longest line of the second block").size());
  EXPECT_FALSE(log.block_has_tab(1));
  EXPECT_EQ(log.line(LogText::kBlockLines - 1), "a\tb");
  EXPECT_EQ(log.line(LogText::kBlockLines + 1), "short");

  log.clear();
  EXPECT_EQ(log.block_count(), 0u);
  log.append_line("x");
  EXPECT_EQ(log.block_widest(0), 1u);
  EXPECT_FALSE(log.block_has_tab(0));
}

// The text grows in place over many steps and a few moves to larger reservations; every
// byte and line stays where the index says.
TEST(LogText, GrowsThroughManyMegabytesIntact) {
  LogText log;
  std::string line;
  for (int i = 0; i < 200000; ++i) {
    line = "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 50), '.');
    log.append_line(line);
  }
  EXPECT_GT(log.text().size(), 4u << 20) << "past the first reservation";
  for (const int i : {0, 1, 4095, 65536, 199999}) {
    line = "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 50), '.');
    EXPECT_EQ(log.line(static_cast<std::size_t>(i)), line);
    EXPECT_EQ(log.line_of_offset(log.line_start(static_cast<std::size_t>(i)) + 2), static_cast<std::size_t>(i));
  }
  EXPECT_EQ(log.text().data()[log.text().size()], '\0') << "the text ends with a NUL";
}

}  // namespace
}  // namespace vexlo

namespace vexlo {
namespace {

// Past its ceiling the log keeps its newest lines, after one line that counts what went;
// the counts add up over several drops, the kinds of the lines kept stay theirs, and the
// index describes the text after each drop.
TEST(LogTextCeiling, OldestLinesGiveWayToOneLineCountingThem) {
  LogText log;
  log.set_ceiling(4096);
  std::vector<std::string> all;
  std::uint64_t generation = log.generation();
  int drops = 0;
  for (int i = 0; i < 2000; ++i) {
    std::string line = "line " + std::to_string(i) + (i % 7 == 0 ? "\twith a tab" : "");
    log.append_line(line, i % 5 == 0 ? LineKind::Stderr : LineKind::Plain);
    all.push_back(std::move(line));
    if (log.generation() != generation) {
      generation = log.generation();
      ++drops;
    }
    ASSERT_LE(log.text().size() + log.line_count() * 4, 4096u) << "after line " << i;
  }
  EXPECT_GT(drops, 2);
  const std::size_t kept = log.line_count() - 1;
  ASSERT_EQ(log.dropped_lines() + kept, all.size());
  std::size_t dropped_bytes = 0;
  for (std::size_t i = 0; i < log.dropped_lines(); ++i) dropped_bytes += all[i].size() + 1;
  EXPECT_EQ(log.dropped_bytes(), dropped_bytes);
  std::string note = "(";  // piece by piece: GCC 12 at -O3 warns wrongly about "(" + std::string
  note += std::to_string(log.dropped_lines());
  note += " earlier lines, ";
  note += std::to_string(dropped_bytes);
  note += " bytes, were not kept: the log keeps at most 0 MB)";
  EXPECT_EQ(log.line(0), note);
  std::vector<std::string> expected{std::string(log.line(0))};
  expected.insert(expected.end(), all.end() - static_cast<std::ptrdiff_t>(kept), all.end());
  expect_consistent(log, expected);
  EXPECT_EQ(log.kind(0), LineKind::Plain);
  for (std::size_t i = 1; i < log.line_count(); ++i) {
    const std::size_t original = log.dropped_lines() + i - 1;
    ASSERT_EQ(log.kind(i), original % 5 == 0 ? LineKind::Stderr : LineKind::Plain) << i;
  }
  EXPECT_TRUE(log.has_tab());

  // A line larger than the ceiling stays whole, as the only one beside the count.
  log.append_line(std::string(10000, 'L'));
  ASSERT_EQ(log.line_count(), 2u);
  EXPECT_EQ(log.line(1), std::string(10000, 'L'));
  EXPECT_FALSE(log.has_tab());

  log.clear();
  EXPECT_EQ(log.dropped_lines(), 0u);
  EXPECT_EQ(log.dropped_bytes(), 0u);
}

// Many lines past a ceiling: they give way by whole blocks, the kept lines staying where
// they are. The same holds: the newest lines in order after the note, their kinds, each
// block's summary covering its lines, and the memory of what went given back.
TEST(LogTextCeiling, ManyLinesGiveWayByBlocksAndTheirMemoryGoesBack) {
  constexpr std::size_t kCeiling = 1 << 20;
  LogText log;
  log.set_ceiling(kCeiling);
  std::vector<std::string> all;
  std::size_t most_memory = 0;
  for (int i = 0; i < 400000; ++i) {
    std::string line = "n";  // piece by piece: GCC 12 at -O3 warns wrongly about "n" + std::string
    line += std::to_string(i);
    if (i % 13 == 0) line += "\twide " + std::string(static_cast<std::size_t>(i % 200), '-');
    log.append_line(line, i % 3 == 0 ? LineKind::Stderr : LineKind::Plain);
    all.push_back(std::move(line));
    ASSERT_LE(log.text().size() + log.line_count() * 4, kCeiling) << "after line " << i;
    most_memory = std::max(most_memory, log.memory_bytes());
  }
  EXPECT_LT(most_memory, 4 * kCeiling) << "the memory of the lines that went stays taken";
  const std::size_t kept = log.line_count() - 1;
  ASSERT_GT(log.dropped_lines(), 100000u);
  ASSERT_EQ(log.dropped_lines() + kept, all.size());
  std::size_t dropped_bytes = 0;
  for (std::size_t i = 0; i < log.dropped_lines(); ++i) dropped_bytes += all[i].size() + 1;
  EXPECT_EQ(log.dropped_bytes(), dropped_bytes);
  std::vector<std::string> expected{std::string(log.line(0))};
  EXPECT_EQ(expected[0].substr(1, std::to_string(log.dropped_lines()).size()), std::to_string(log.dropped_lines()));
  expected.insert(expected.end(), all.end() - static_cast<std::ptrdiff_t>(kept), all.end());
  expect_consistent(log, expected);
  EXPECT_EQ(log.kind(0), LineKind::Plain);
  for (std::size_t i = 1; i < log.line_count(); ++i) {
    const std::size_t original = log.dropped_lines() + i - 1;
    ASSERT_EQ(log.kind(i), original % 3 == 0 ? LineKind::Stderr : LineKind::Plain) << i;
  }
  ASSERT_EQ(log.block_count(), (log.line_count() + LogText::kBlockLines - 1) / LogText::kBlockLines);
  for (std::size_t b = 0; b < log.block_count(); ++b) {
    std::size_t widest = 0;
    bool tab = false;
    for (std::size_t i = b * LogText::kBlockLines; i < std::min(log.line_count(), (b + 1) * LogText::kBlockLines);
         ++i) {
      widest = std::max(widest, log.line(i).size());
      tab = tab || log.line(i).find('\t') != std::string_view::npos;
    }
    ASSERT_GE(log.block_widest(b), widest) << "block " << b;
    ASSERT_TRUE(log.block_has_tab(b) || !tab) << "block " << b;
  }
}

TEST(LogTextCeiling, DefaultIsAQuarterOfTheMemoryAtMostTwoGigabytes) {
  const std::size_t ceiling = LogText().ceiling();
  EXPECT_EQ(ceiling, LogText::default_ceiling());
  EXPECT_LE(ceiling, std::size_t{2} << 30);
  EXPECT_GE(ceiling, std::size_t{64} << 20);
}

}  // namespace
}  // namespace vexlo

namespace vexlo {
namespace {

// Each line keeps the time it arrived at, also when the oldest lines give way to the ceiling
// (by blocks, and by the compaction of a log smaller than a block) and after a clear.
// "n<number>", piece by piece: GCC 12 at -O3 warns wrongly about "n" + std::string.
std::string numbered(std::size_t i) {
  std::string text = "n";
  text += std::to_string(i);
  return text;
}

TEST(LogTextTimes, EachLineKeepsItsArrivalThroughDropsAndClear) {
  constexpr std::int64_t kStart = 1'784'118'896'000;
  for (const std::size_t ceiling : {std::size_t{4096}, std::size_t{1} << 20}) {
    SCOPED_TRACE(ceiling);
    LogText log;
    log.set_ceiling(ceiling);
    for (int i = 0; i < 200000; ++i) {
      log.set_arrival_time(kStart + i);  // a millisecond apart
      log.append_line(numbered(static_cast<std::size_t>(i)));
    }
    ASSERT_GT(log.dropped_lines(), 0u);
    for (std::size_t i = 1; i < log.line_count(); ++i) {
      const std::size_t original = log.dropped_lines() + i - 1;
      ASSERT_EQ(log.line(i), numbered(original));
      ASSERT_EQ(log.arrival_ms(i), kStart + static_cast<std::int64_t>(original)) << i;
    }
    log.clear();
    log.set_arrival_time(kStart - 5);
    log.append_line("after");
    EXPECT_EQ(log.arrival_ms(0), kStart - 5) << "a clear starts the count again";
  }
}

}  // namespace
}  // namespace vexlo

namespace vexlo {
namespace {

// Past the ceiling the memory of the lines that went goes back as the next lines come, so
// that no append pays for a sixteenth of the log at once, and never piles up; give_way,
// after which lines may never come, gives it back at once.
TEST(LogTextCeiling, MemoryOfLinesGivenWayGoesBackAsNewLinesCome) {
  constexpr std::size_t kCeiling = 16 << 20;
  LogText log;
  log.set_ceiling(kCeiling);
  const std::string line(100, 'm');
  std::size_t most = 0;
  while (log.dropped_bytes() < 8 * kCeiling) {
    log.append_line(line);
    most = std::max(most, log.memory_bytes());
  }
  EXPECT_LT(most, kCeiling + kCeiling / 4) << "the memory of lines given way piles up";
  log.give_way(kCeiling / 4, "test");
  EXPECT_LT(log.memory_bytes(), kCeiling / 4 + kCeiling / 16);
}

}  // namespace
}  // namespace vexlo
