#include "log/wide_chars.h"

#include <gtest/gtest.h>

#include "log/log_layout.h"

namespace vexlo {
namespace {

// The table is the Unicode East Asian Width property (W and F), so within one block some
// pictographs are wide and their neighbours are not, as terminals draw them.
TEST(WideChars, FollowTheEastAsianWidthTable) {
  const struct {
    char32_t cp;
    bool wide;
  } cases[] = {
      {U'a', false},
      {U'\u05E7', false},
      {U'\u0E40', false},  // Latin, Hebrew, Thai
      {U'\u10FF', false},
      {U'\u1100', true},
      {U'\u115F', true},
      {U'\u1160', false},  // table edges
      {U'\u56FA', true},
      {U'\uAC00', true},
      {U'\u3000', true},
      {U'\uFF01', true},  // CJK, Hangul, fullwidth
      {U'\u9FFF', true},
      {U'\U0003FFFD', true},
      {U'\U0003FFFE', false},  // unassigned but W by default
      {U'\U0001F680', true},
      {U'\U0001F6FC', true},
      {U'\U0001F6C6', false},  // 🚀 and its block
      {U'\U0001F600', true},
      {U'\U0001F9FF', true},
      // Miscellaneous Symbols and Dingbats: the emoji-presentation ones are wide.
      {U'\u2614', true},
      {U'\u26A1', true},
      {U'\u2705', true},
      {U'\u274C', true},
      {U'\u27B0', true},
      {U'\u27BF', true},
      {U'\u2600', false},
      {U'\u2713', false},
      {U'\u2764', false},
      {U'\U0010FFFF', false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_wide_char(c.cp), c.wide) << "U+" << std::hex << static_cast<unsigned>(c.cp);
    EXPECT_EQ(log_cell_width(c.cp), c.wide ? 2 : 1) << "U+" << std::hex << static_cast<unsigned>(c.cp);
  }
}

}  // namespace
}  // namespace vexlo
