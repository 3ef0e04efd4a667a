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
  expect_consistent(log, {"$ update_firmware.exe --silent", "", "! Failed to connect to ESP32", "! ",
                          "", "progress 10%\rprogress 20%\r",
                          "--- update_firmware.exe exited with code -1 ---"});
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
