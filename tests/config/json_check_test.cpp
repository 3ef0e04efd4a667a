/*
 * Pins down what validate_json reports for a JSON text: valid, blank, or the exact message with
 * the line and byte column of the first fault. Most tests are tables of rows that go through
 * expect_messages to check, which folds a ValidationResult into one string, empty for a valid
 * text. Others build texts in loops, so that the byte that matters falls at many offsets, or
 * compute the expected column from the pieces they join. One test calls find_json_error directly
 * to see the parts of an error before they become a message. The tests share no state, save that
 * the locale test changes the process-wide locale and must put it back.
 */
#include "config/json_check.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <utility>
#include <vector>

#include "config/cut_short_texts.h"

namespace vexlo {
namespace {

// One table row. Both members own their bytes, so rows may be joined from temporary strings.
struct Case {
  // May hold a NUL byte, but only if the row gives the length: std::string("\"\0\"", 3) keeps all
  // three bytes, while the bare literal would end at the NUL.
  std::string text;
  std::string message;  // empty: the text is valid
};

// Returns "" for a valid text and the message for anything else, so one string comparison tests
// verdict and wording together. It uses EXPECT and not ASSERT because GoogleTest's ASSERT macros
// need a function that returns void.
std::string check(std::string_view text) {
  const ValidationResult result = validate_json(text);
  // NotChecked carries no verdict, so it fails here even when a caller would be content with the
  // message.
  EXPECT_NE(result.kind, ValidationResult::NotChecked);
  if (result.kind == ValidationResult::Valid) {
    EXPECT_EQ(result.message, "");
    return "";
  }
  // Without this, a fault reported with no message would return "" and pass for a valid text.
  EXPECT_NE(result.message, "");
  return result.message;
}

// A failing row does not stop the loop, so one run shows every wrong row. The text is printed
// because the reported line is the same for all rows.
void expect_messages(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(check(c.text), c.message) << "text: " << c.text;
}

// Gives an empty string when times is zero or less.
std::string repeat(std::string_view part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

// The rows the Config Editor's acceptance is judged by, each message exactly.
TEST(ValidateJson, AgreedExamplesComeOutExactly) {
  expect_messages({
      {"[1\n", "line 2: EOF while parsing a list at line 2 column 0"},
      {"\"a\nb\"", "line 2: control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"[1,\r\n2,,3]", "line 2: expected value at line 2 column 3"},
      {"{\"a\":1,}", "line 1: trailing comma at line 1 column 8"},
      {"[1 2]", "line 1: expected `,` or `]` at line 1 column 4"},
      {"tru", "line 1: EOF while parsing a value at line 1 column 3"},
      {"trux", "line 1: expected ident at line 1 column 4"},
      {"{\"a\"", "line 1: EOF while parsing an object at line 1 column 4"},
      {"{1:2}", "line 1: key must be a string at line 1 column 2"},
      {"01", "line 1: invalid number at line 1 column 2"},
      {"1e400", "line 1: number out of range at line 1 column 5"},
      {"\"\\u12G4\"", "line 1: invalid escape at line 1 column 6"},
      {"\"\\uD800\"", "line 1: unexpected end of hex escape at line 1 column 8"},
      {"\"\\uDC00\"", "line 1: lone leading surrogate in hex escape at line 1 column 7"},
      {"[\"\xC3\xA9\",x]", "line 1: expected value at line 1 column 7"},
      {"\xEF\xBB\xBF{}", "line 1: expected value at line 1 column 1"},
  });
  // A number or a \u escape cut short by the end of the text is the end of the text.
  for (const test::CutShortText& c : test::kCutShortTexts) EXPECT_EQ(check(c.text), c.message) << "text: " << c.text;
}

// Every description, with the byte each one stops on.
TEST(ValidateJson, EachDescriptionWhereItBelongs) {
  expect_messages({
      {"[", "line 1: EOF while parsing a list at line 1 column 1"},
      {"[1", "line 1: EOF while parsing a list at line 1 column 2"},
      {"{", "line 1: EOF while parsing an object at line 1 column 1"},
      {"{\"a\":1", "line 1: EOF while parsing an object at line 1 column 6"},
      {"\"abc", "line 1: EOF while parsing a string at line 1 column 4"},
      {"{\"ab", "line 1: EOF while parsing a string at line 1 column 4"},
      {"\"ab\\", "line 1: EOF while parsing a string at line 1 column 4"},
      {"\"\\u12", "line 1: EOF while parsing a string at line 1 column 5"},
      {"\"\xC3", "line 1: EOF while parsing a string at line 1 column 2"},
      {"[1,", "line 1: EOF while parsing a value at line 1 column 3"},
      {"{\"a\":", "line 1: EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1, ", "line 1: EOF while parsing a value at line 1 column 8"},
      {"nul", "line 1: EOF while parsing a value at line 1 column 3"},
      {"[fals", "line 1: EOF while parsing a value at line 1 column 5"},
      {"{\"a\" 1}", "line 1: expected `:` at line 1 column 6"},
      {"{\"a\",1}", "line 1: expected `:` at line 1 column 5"},
      {"[1:2]", "line 1: expected `,` or `]` at line 1 column 3"},
      {"[1}", "line 1: expected `,` or `]` at line 1 column 3"},
      {"[\"a\" \"b\"]", "line 1: expected `,` or `]` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "line 1: expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1]", "line 1: expected `,` or `}` at line 1 column 7"},
      {"nulL", "line 1: expected ident at line 1 column 4"},
      {"[tru]", "line 1: expected ident at line 1 column 5"},
      {"fAlse", "line 1: expected ident at line 1 column 2"},
      {"[+1]", "line 1: expected value at line 1 column 2"},
      {"'a'", "line 1: expected value at line 1 column 1"},
      {"[,1]", "line 1: expected value at line 1 column 2"},
      {"{\"a\":}", "line 1: expected value at line 1 column 6"},
      {"NaN", "line 1: expected value at line 1 column 1"},
      {"\"\\x41\"", "line 1: invalid escape at line 1 column 3"},
      {"\"\\U0041\"", "line 1: invalid escape at line 1 column 3"},
      {"\"\\u004\"", "line 1: invalid escape at line 1 column 7"},
      {"-", "line 1: EOF while parsing a value at line 1 column 1"},
      {"-a", "line 1: invalid number at line 1 column 2"},
      {"-01", "line 1: invalid number at line 1 column 3"},
      {"[1.]", "line 1: invalid number at line 1 column 4"},
      {"1.", "line 1: EOF while parsing a value at line 1 column 2"},
      {"1.e5", "line 1: invalid number at line 1 column 3"},
      {"1e", "line 1: EOF while parsing a value at line 1 column 2"},
      {"1E+", "line 1: EOF while parsing a value at line 1 column 3"},
      {"\"\\uD83D\\uDC0", "line 1: EOF while parsing a string at line 1 column 12"},
      {"[1e-x]", "line 1: invalid number at line 1 column 5"},
      {"[-1e400]", "line 1: number out of range at line 1 column 7"},
      {"\"\xFF\"", "line 1: invalid unicode code point at line 1 column 2"},
      {"\"\xC3(\"", "line 1: invalid unicode code point at line 1 column 3"},
      {"\"\xED\xA0\x80\"", "line 1: invalid unicode code point at line 1 column 3"},
      {"\"a\tb\"",
       "line 1: control character (\\u0000-\\u001F) found while parsing a string at "
       "line 1 column 3"},
      {std::string("\"\0\"", 3),
       "line 1: control character (\\u0000-\\u001F) found while "
       "parsing a string at line 1 column 2"},
      {"{\"a\":1,2}", "line 1: key must be a string at line 1 column 8"},
      {"{,}", "line 1: key must be a string at line 1 column 2"},
      {"{}}", "line 1: trailing characters at line 1 column 3"},
      {"[1,]", "line 1: trailing comma at line 1 column 4"},
      {"{} x", "line 1: trailing characters at line 1 column 4"},
      {"1 2", "line 1: trailing characters at line 1 column 3"},
      {"\"a\"\"b\"", "line 1: trailing characters at line 1 column 4"},
      {"nulls", "line 1: trailing characters at line 1 column 5"},
      {std::string("1\0", 2), "line 1: trailing characters at line 1 column 2"},
  });
}

// Only a line feed starts a line; a CR takes up a column like any other byte.
TEST(ValidateJson, LinesCountLineFeedsOnly) {
  expect_messages({
      // CRLF documents: the CR is the last column of its line.
      {"{\r\n  \"a\": 1\r\n  \"b\": 2\r\n}", "line 3: expected `,` or `}` at line 3 column 3"},
      {"[\r\n", "line 2: EOF while parsing a list at line 2 column 0"},
      {"[1,\r", "line 1: EOF while parsing a value at line 1 column 4"},
      // A lone CR starts no line.
      {"[1,\r2,,]", "line 1: expected value at line 1 column 7"},
      // At the end of the text, with and without a final line feed.
      {"[1,\n2", "line 2: EOF while parsing a list at line 2 column 1"},
      {"{\"a\":\n", "line 2: EOF while parsing a value at line 2 column 0"},
      {"{\n\"a\": \"b\n\"}",
       "line 3: control character (\\u0000-\\u001F) found while parsing a "
       "string at line 3 column 0"},
      {"\n\n\n  x", "line 4: expected value at line 4 column 3"},
      {"[\n\xC3\xA9]", "line 2: expected value at line 2 column 1"},
  });
}

// Two notions of white space meet here: the blank test, which takes Unicode's, and the grammar,
// which takes only space, tab, line feed and carriage return.
TEST(ValidateJson, BlankIsEmptyWhateverTheUnicodeWhiteSpace) {
  // Covers one-, two- and three-byte characters, the empty text, and a mix of them.
  for (const std::string blank : {"", " ", " \t\r\n ", "\v\f", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80",
                                  "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
                                  "\xE3\x80\x80", "\n\xE3\x80\x80 \xC2\xA0\r\n"}) {
    // A blank text is not valid, yet its message is the bare word, with no line or column.
    EXPECT_EQ(check(blank), "empty") << blank;
  }
  // Once a single byte is not white space the whole text is judged by the grammar, and the fault
  // lies at the first byte the grammar refuses. In " \xC2" the space is skipped and the cut
  // sequence is reported at column 2.
  expect_messages({
      // Not White_Space: zero-width space, the byte-order mark, U+180E; nor a cut sequence.
      {"\xE2\x80\x8B", "line 1: expected value at line 1 column 1"},
      {"\xEF\xBB\xBF", "line 1: expected value at line 1 column 1"},
      {"\xE1\xA0\x8E", "line 1: expected value at line 1 column 1"},
      {" \xC2", "line 1: expected value at line 1 column 2"},
      // Unicode white space is blank only when nothing else is there: it is not JSON's.
      {"\xC2\xA0{}", "line 1: expected value at line 1 column 1"},
      {"{}\xE3\x80\x80", "line 1: trailing characters at line 1 column 3"},
      {"\v1", "line 1: expected value at line 1 column 1"},
  });
}

// Read off RFC 8259's grammar: the verdict only.
TEST(ValidateJson, AcceptsAndRejectsByTheGrammar) {
  // Among the less obvious: a key may occur twice, an integer may have more digits than any
  // built-in type holds, and DEL may stand raw in a string. \xF4\x8F\xBF\xBF is U+10FFFF, the last
  // code point. The row full of tabs and line breaks puts all four white space bytes around every
  // token.
  const std::vector<std::string> accepted = {
      "{}",
      "[]",
      "\"\"",
      " 0 ",
      "-0",
      "-0.0e-0",
      "1E+2",
      "1e-2",
      "0.5",
      "-12.75E3",
      "true",
      "false",
      "null",
      "[1,2,3]",
      "{\"a\":[{\"b\":null}],\"c\":{}}",
      "{\"a\":1,\"a\":2}",
      "{\"\":\"\"}",
      "123456789012345678901234567890",
      "\"\\u0000\"",
      "\"\x7F\"",
      "\"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF\"",
      " \t\n\r[ \t\n\r1 \t\n\r, \t\n\r{ \t\n\r\"k\" \t\n\r: \t\n\r2 \t\n\r} \t\n\r] \t\n\r",
      "[[],[[]],{\"a\":[]}]"};
  // \xC0\x80 is an overlong form of NUL, and \xF5 would begin a code point past U+10FFFF; UTF-8
  // allows neither. The form feed row differs from a blank text by the 1 after it, which brings
  // the grammar into play.
  const std::vector<std::string> rejected = {"[1,]",
                                             "{\"a\":1,}",
                                             "// c\n1",
                                             "/* c */1",
                                             "1 // c",
                                             "'a'",
                                             "{a:1}",
                                             "{'a':1}",
                                             "NaN",
                                             "Infinity",
                                             "-Infinity",
                                             "+1",
                                             ".1",
                                             "1.",
                                             "01",
                                             "0x10",
                                             "1e",
                                             "1e+",
                                             "- 1",
                                             "True",
                                             "NULL",
                                             "[1]x",
                                             "[1]]",
                                             "{\"a\"}",
                                             "{\"a\":1:2}",
                                             "[1,,2]",
                                             "[1 2]",
                                             "\"\\'\"",
                                             "\"\\a\"",
                                             "\"tab\there\"",
                                             "\"\x1F\"",
                                             "\f1",
                                             "\xC2\xA0[]",
                                             "\xEF\xBB\xBF[]",
                                             "\"\xC0\x80\"",
                                             "\"\xF5\x80\x80\x80\"",
                                             "[\"a\"\n\"b\"]",
                                             "{\"a\":1}{\"b\":2}"};
  for (const std::string& text : accepted) EXPECT_EQ(check(text), "") << text;
  // Any message will do here; the exact wording is the business of the tables.
  for (const std::string& text : rejected) EXPECT_NE(check(text), "") << text;
}

TEST(ValidateJson, EveryEscapeAndSurrogatePair) {
  expect_messages({
      {"\"\\\" \\\\ \\/ \\b \\f \\n \\r \\t\"", ""},
      {"\"\\u0041\\u00e9\\u00E9\\uFFFF\\uffff\\u0000\\u001f\"", ""},
      {"\"\\uD83D\\uDE00 \\ud83d\\ude00 \\uD800\\uDC00 \\uDBFF\\uDFFF\"", ""},
      {"{\"\\uD83D\\uDE00\":1}", ""},
      // Faults of a pair: what follows the leading half, then what the trailing half is.
      {"\"\\uD83D", "line 1: EOF while parsing a string at line 1 column 7"},
      {"\"\\uD83Dx\"", "line 1: unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD83D\\n\"", "line 1: unexpected end of hex escape at line 1 column 9"},
      {"\"\\uD83D\\", "line 1: EOF while parsing a string at line 1 column 8"},
      {"\"\\uD83D\\uDE0", "line 1: EOF while parsing a string at line 1 column 12"},
      {"\"\\uD83D\\uZ000\"", "line 1: invalid escape at line 1 column 10"},
      {"\"\\uD83D\\u0041\"", "line 1: lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD83D\\uD83D\"", "line 1: lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uDE00\\uD83D\"", "line 1: lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uDFFF\"", "line 1: lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uDBFF\"", "line 1: unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD7FF\\uE000\"", ""},
  });
}

// The opener of level 128 is itself the fault, whatever comes after it; 127 levels pass.
TEST(ValidateJson, NestingStopsAtTheHundredAndTwentyEighthLevel) {
  // Builds depth openers, the inner text, then as many closers.
  const auto open_close = [](int depth, std::string_view open, std::string_view inner, std::string_view close) {
    return repeat(open, depth) + std::string(inner) + repeat(close, depth);
  };
  EXPECT_EQ(check(open_close(127, "[", "", "]")), "");
  EXPECT_EQ(check(open_close(128, "[", "", "]")), "line 1: recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(check(open_close(127, "{\"a\":", "1", "}")), "");
  // Each {"a": takes 5 bytes, so 127 of them fill 635 columns and the next brace is at 636.
  EXPECT_EQ(check(open_close(128, "{\"a\":", "1", "}")), "line 1: recursion limit exceeded at line 1 column 636");

  // Arrays and objects in turn, one per line: the 128th opener is the first byte of line 128.
  std::string mixed;
  // Even levels are arrays and odd ones objects, so both kinds must count towards the same limit.
  for (int level = 0; level < 128; ++level) mixed += level % 2 == 0 ? "[\n" : "{\"k\":\n";
  EXPECT_EQ(check(mixed), "line 128: recursion limit exceeded at line 128 column 1");
  std::string closed = mixed.substr(0, mixed.rfind('\n', mixed.size() - 2) + 1) + "0";
  // Closes levels 126 down to 0 by the same parity as they were opened.
  for (int level = 126; level >= 0; --level) closed += level % 2 == 0 ? "]" : "}";
  EXPECT_EQ(check(closed), "");

  // Levels given back by closing can be used again; an absurd depth is no danger.
  std::string twice = "[";
  // With the outer bracket each half reaches level 127, the deepest allowed. The text holds 1 +
  // 126 + 126 = 253 openers, so a count that never went down would refuse it.
  twice += open_close(126, "[", "", "]");
  twice += ',';
  twice += open_close(126, "[", "", "]");
  twice += ']';
  EXPECT_EQ(check(twice), "");
  // The answer is the same as for 128 brackets, which shows that checking ends at the limit.
  EXPECT_EQ(check(std::string(1'000'000, '[')), "line 1: recursion limit exceeded at line 1 column 128");
}

TEST(ValidateJson, NumbersAtTheEdgeOfTheDoubleRange) {
  // 2^1024 - 2^970: halfway between the largest double and infinity, where rounding
  // starts to overflow.
  const std::string halfway =
      "1797693134862315807937289714053034150799341327100378269361737789804449682927647509466490"
      "1797758720709633028641669288791094655554785194040263065748867150582068190890200070838367"
      "6273854845817711531764475730270069855571366959622842914819860834936475292719074168444365"
      "510704342711559699508093042880177904174497792";
  // The columns below are worked out from this length, so a digit lost in the joined literal must
  // stop the test here.
  ASSERT_EQ(halfway.size(), 309u);
  std::string just_below = halfway;
  // The last digit goes from 2 to 1, which makes the integer one less than halfway and so rounds
  // to the largest double.
  just_below.back() = '1';
  const std::string out = "number out of range at line 1 column ";
  const auto out_at = [&](std::size_t column) { return "line 1: " + out + std::to_string(column); };
  // The verdict follows the value and not the way it is written. An exact tie overflows, because
  // rounding to even leaves the largest double, whose last bit is odd. "0." + halfway + "e309"
  // shifts the point back past all 309 digits, and its column is 2 + 309 + 4 = 315. Forty nines
  // overflow any integer exponent, yet must still read as huge, or as vanishing after a minus.
  // Zero stays zero under any exponent.
  expect_messages({
      {"1.7976931348623157e308", ""},
      {"-1.7976931348623157e308", ""},
      {"1.7976931348623158e308", ""},              // rounds down to the largest double
      {"1.7976931348623158079e308", ""},           // below halfway by its later digits
      {"1.79769313486231580794e308", out_at(26)},  // above it
      {"1.8e308", out_at(7)},
      {"-1e400", out_at(6)},
      {"[1e309]", out_at(6)},
      {"10e308", out_at(6)},
      {"0.1e310", out_at(7)},
      {"0.00001e313", ""},
      {"1E+308", ""},
      {"1e" + std::string(40, '9'), out_at(42)},
      {"1e-400", ""},  // rounds to zero: fine
      {"4.9e-324", ""},
      {"1e-" + std::string(40, '9'), ""},
      {"0e999999999999999999999", ""},
      {"-0.000e400", ""},
      {just_below, ""},
      {halfway, out_at(309)},
      {halfway + ".0", out_at(311)},
      {"-" + halfway + "e-0", out_at(313)},
      {"0." + halfway + "e309", out_at(2 + 309 + 4)},
      {"0.000" + just_below + "e312", ""},
      {"1" + std::string(309, '0') + "e-1", ""},  // 1e308 written long
      {"1" + std::string(309, '0'), out_at(310)},
      {"1" + std::string(308, '0'), ""},
      {"{\"a\":[1,2e400,3]}", out_at(13)},
  });
}

// The string scan looks at blocks of bytes; whatever the offset of the byte that matters,
// it must be seen at its own column.
TEST(ValidateJson, StringBytesAreSeenAtAnyOffset) {
  const std::string control = "control character (\\u0000-\\u001F) found while parsing a string at line 1 column ";
  // n is the number of plain bytes between the opening quote and the byte under test, from none to
  // 40.
  for (int n = 0; n <= 40; ++n) {
    SCOPED_TRACE(n);
    const std::string run(static_cast<std::size_t>(n), 'a');
    // Plain bytes after the one that matters, so that a block can hold it together with bytes on
    // both sides.
    const std::string tail(20, 'b');
    // The quote is column 1 and the run fills 2 to n + 1. With n = 3 the tested byte is at column
    // 5.
    const std::string col = std::to_string(n + 2);
    EXPECT_EQ(check("\"" + run + "\""), "");
    // An escaped quote must not end the string, or the tail would be trailing characters.
    EXPECT_EQ(check("\"" + run + "\\\"" + tail + "\""), "");
    // Neither a two-byte character nor DEL may be mistaken for a control or a broken sequence.
    EXPECT_EQ(check("\"" + run + "\xC3\xA9" + tail + "\x7F\""), "");
    EXPECT_EQ(check("\"" + run + "\x1F" + tail + "\""), "line 1: " + control + col);
    // The backslash stands at n + 2, but the fault is the letter after it.
    EXPECT_EQ(check("\"" + run + "\\q" + tail + "\""),
              "line 1: invalid escape at line 1 column " + std::to_string(n + 3));
    // A continuation byte with no lead byte before it.
    EXPECT_EQ(check("\"" + run + "\x80" + tail + "\""), "line 1: invalid unicode code point at line 1 column " + col);
    EXPECT_EQ(check("\"" + run), "line 1: EOF while parsing a string at line 1 column " + std::to_string(n + 1));
    // The string must end at its own quote, column n + 3 after the bracket, so that the first b is
    // the fault.
    EXPECT_EQ(check("[\"" + run + "\"" + tail + "]"),
              "line 1: expected `,` or `]` at line 1 column " + std::to_string(n + 4));
  }
}

// Digits are also taken in blocks: the first non-digit must stop the number wherever it is,
// the bytes just below '0' and just above '9' included.
TEST(ValidateJson, NumbersEndAtAnyOffset) {
  for (int n = 1; n <= 24; ++n) {
    SCOPED_TRACE(n);
    std::string digits;
    // Runs 1 to 9 and round again, so no number starts with 0 and trips the leading zero rule; n =
    // 11 gives 12345678912.
    for (int i = 0; i < n; ++i) digits += static_cast<char>('1' + i % 9);
    const std::string col = std::to_string(n + 1);
    EXPECT_EQ(check(digits), "");
    // The exponent is cut to two digits, at most 12, to keep the value well inside the double
    // range while the other two runs grow.
    EXPECT_EQ(check("[-" + digits + "." + digits + "e+" + digits.substr(0, 2) + "]"), "");
    // The slash is the byte just below '0' and the colon the one just above '9'.
    EXPECT_EQ(check(digits + "/"), "line 1: trailing characters at line 1 column " + col);
    EXPECT_EQ(check(digits + ":"), "line 1: trailing characters at line 1 column " + col);
    EXPECT_EQ(check("[" + digits + "\xFF]"), "line 1: expected `,` or `]` at line 1 column " + std::to_string(n + 2));
    // "0." and the e add three bytes, and the text ends on the e.
    EXPECT_EQ(check("0." + digits + "e"),
              "line 1: EOF while parsing a value at line 1 column " + std::to_string(n + 3));
    // Here a byte follows the e, so it is an invalid number at that byte and not the end of the
    // text: 3 bytes before the digits, n digits, the e, then the bracket at n + 5.
    EXPECT_EQ(check("[0." + digits + "e]"), "line 1: invalid number at line 1 column " + std::to_string(n + 5));
  }
}

TEST(ValidateJson, ReadsOnlyTheBytesItIsGiven) {
  // Each view is cut from a longer buffer whose next byte would change the answer: a second
  // bracket after "[1]", the missing bracket after "[1".
  const std::string buffer = "[1]]   {\"a\":\"bcdefghijklmnopqrstuvwxyz\"}";
  EXPECT_EQ(check(std::string_view(buffer).substr(0, 3)), "");
  EXPECT_EQ(check(std::string_view(buffer).substr(0, 2)), "line 1: EOF while parsing a list at line 1 column 2");
  // Starts at the brace: 6 bytes up to the opening quote of the value, then 14 letters, so the
  // text ends at column 20 inside the string.
  EXPECT_EQ(check(std::string_view(buffer).substr(7, 20)), "line 1: EOF while parsing a string at line 1 column 20");
  const std::string number = "12345";
  EXPECT_EQ(check(std::string_view(number).substr(0, 1)), "");
}

TEST(ValidateJson, ErrorPositionIsGivenApart) {
  const auto error = find_json_error("{\n  \"a\": 1\n  \"b\": 2\n}");
  // Stops the test when there is no error, since reading through an empty optional is undefined.
  ASSERT_TRUE(error.has_value());
  EXPECT_STREQ(error->description, "expected `,` or `}`");
  // Counts the bytes up to and including the faulty one: 2 on the first line, 9 on the second and
  // 3 on the third. The quote's index from zero would be 13.
  EXPECT_EQ(error->offset, 14u);
  EXPECT_EQ(error->line, 3u);
  EXPECT_EQ(error->column, 3u);
  EXPECT_EQ(error->text(), "expected `,` or `}` at line 3 column 3");
  EXPECT_FALSE(find_json_error("[true, false, null]").has_value());
}

// A decimal-comma locale must not change which numbers fit. scripts/bootstrap generates
// de_DE.UTF-8; the C runtime under Windows always has one.
TEST(ValidateJson, SameVerdictUnderADecimalCommaLocale) {
  // Passing a null pointer only asks for the current locale. The answer is copied because a later
  // setlocale call may overwrite the buffer it points to.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  const char* found = nullptr;
  // Systems spell these names differently; the first one accepted is used.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "German_Germany.1252", "German", "de-DE"}) {
    // A successful call has already switched the locale, while a failed one leaves it alone, so
    // the skip below has nothing to restore.
    if (std::setlocale(LC_ALL, name) != nullptr) {
      found = name;
      break;
    }
  }
  if (found == nullptr) GTEST_SKIP() << "no decimal-comma locale on this system";
  // Must be read while the new locale is in force; it proves that the rows really ran under a
  // decimal comma.
  const bool comma = std::localeconv()->decimal_point == std::string(",");
  // "1,5" must stop at the comma: the locale may not make it part of a number.
  expect_messages({
      {"1.7976931348623157e308", ""},
      {"[0.5, 2.5e-3, 1e-400]", ""},
      {"1.8e308", "line 1: number out of range at line 1 column 7"},
      {"1,5", "line 1: trailing characters at line 1 column 2"},
  });
  // The locale belongs to the whole process, so tests run after this one would inherit it. Failing
  // rows do not return early, so this line is still reached.
  std::setlocale(LC_ALL, before.c_str());
  EXPECT_TRUE(comma) << found;
}

}  // namespace
}  // namespace vexlo
