// Texts whose end comes inside a number or a \u escape, with the message the check gives
// for each: the end of the text. Shared by the check's tests and the command-line tool's,
// which must read a file's bytes exactly as the editor holds a document.
#pragma once

#include <array>
#include <string_view>

namespace vexlo::test {

struct CutShortText {
  std::string_view text;
  std::string_view message;
};

inline constexpr std::array<CutShortText, 7> kCutShortTexts = {{
    {"-", "line 1: EOF while parsing a value at line 1 column 1"},
    {"[1e", "line 1: EOF while parsing a value at line 1 column 3"},
    {"{\"a\":-", "line 1: EOF while parsing a value at line 1 column 6"},
    {"[\"\\u\"]", "line 1: EOF while parsing a string at line 1 column 6"},
    {"[\"\\u1\"]", "line 1: EOF while parsing a string at line 1 column 7"},
    {"[\"\\u12\"]", "line 1: invalid escape at line 1 column 7"},
    {"{\"a\":1.}", "line 1: invalid number at line 1 column 8"},
}};

}  // namespace vexlo::test
