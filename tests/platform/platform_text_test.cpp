#include <gtest/gtest.h>

#include "platform/os_error.h"
#include "platform/path_text.h"
#include "platform/utf8.h"

namespace vexlo {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(OsErrorText, IsTheSystemMessageAndTheCode) {
#ifdef _WIN32
  // The wording comes from the system (and differs under Wine); the form is ours.
  for (int code : {2, 5, 267}) {
    const std::string text = os_error_text(code);
    const std::string suffix = " (os error " + std::to_string(code) + ")";
    ASSERT_GT(text.size(), suffix.size());
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text[text.size() - suffix.size() - 1], ' ') << text;
  }
#else
  const std::vector<std::pair<int, std::string>> cases = {
      {2, "No such file or directory (os error 2)"},
      {13, "Permission denied (os error 13)"},
      {20, "Not a directory (os error 20)"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(os_error_text(code), text);
#endif
}

TEST(OsErrorText, ContextComesFirst) {
  const OsError error = os_error(2, "working directory /x");
  EXPECT_EQ(error.code, 2);
  EXPECT_EQ(error.text(), "working directory /x: " + os_error_text(2));
  EXPECT_EQ((OsError{"", 7, "Seven"}.text()), "Seven (os error 7)");
}

TEST(Utf8, ValidityByTheUnicodeTable) {
  const std::string ascii_run(16, 'a');
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"plain ASCII, long enough for the word-at-a-time path", true},
      {"\xC2\x80 \xDF\xBF", true},                       // two bytes, both ends
      {"\xE0\xA0\x80 \xEF\xBF\xBF \xED\x9F\xBF", true},  // three bytes, around the surrogates
      {"\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF", true},       // four bytes up to U+10FFFF
      {"\x80", false},                                   // lone continuation
      {"\xC0\x80", false},                               // overlong NUL
      {"\xC1\xBF", false},                               // overlong
      {"\xE0\x9F\xBF", false},                           // overlong three-byte
      {"\xED\xA0\x80", false},                           // surrogate
      {"\xF0\x8F\xBF\xBF", false},                       // overlong four-byte
      {"\xF4\x90\x80\x80", false},                       // past U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"\xE2\x82", false},  // cut short at the end
      {"\xE2\x82x", false},
      {ascii_run + "\xFF", false},                           // after whole words
      {ascii_run.substr(0, 7) + "\xFF" + ascii_run, false},  // inside the first word
      {ascii_run + "\xC3\xA9" + ascii_run + "\xC3", false},  // bad only at the very end
      {ascii_run + "\xC3\xA9" + ascii_run, true},
  };
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(is_valid_utf8(bytes), valid) << testing::PrintToString(bytes);
}

TEST(Utf8, LossyConversionReplacesEachMaximalBadPart) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ok \xC3\xA9", "ok \xC3\xA9"},
      {"a\xFF"
       "b",
       "a" + kFffd + "b"},
      {"\xE2\x82", kFffd},  // one truncated sequence, one replacement
      {"\xE2\x82"
       "a",
       kFffd + "a"},
      {"\xF0\x80\x80", kFffd + kFffd + kFffd},  // F0 80 is never a prefix
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},  // nor is ED A0
      {"\xF4\x8F\xBF", kFffd},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(utf8_lossy(bytes), text) << testing::PrintToString(bytes);
}

// The reader copies lines up to here in one piece and decodes the line from here on.
TEST(Utf8, ValidPrefixEndsWhereTheFirstBadSequenceStarts) {
  const std::string ascii_run(40, 'a');
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"", 0},
      {ascii_run + "\xC3\xA9", 42},
      {ascii_run + "\xFF", 40},
      {ascii_run.substr(0, 5) + "\xFF" + ascii_run, 5},  // inside the first 32-byte step
      {ascii_run + ascii_run + "\xC3\xA9" + ascii_run.substr(0, 30) + "\xFF", 112},
      {ascii_run + "\xC3\xA9\xE2\x82", 42},  // a cut sequence starts at its lead byte
      {"\xE2\x82\xAC\n\xE2\x82\n", 4},       // and ends before the LF that cuts it
      {"\xF0\x9F\x98\x80\xED\xA0\x80", 4},   // a surrogate
      {"ab\x80", 2},
  };
  for (const auto& [bytes, length] : cases)
    EXPECT_EQ(utf8_valid_prefix_length(bytes), length) << testing::PrintToString(bytes);
}

// Only the start of a character that more bytes would complete counts as cut; bytes that
// can never become one are text of their own (another encoding, or noise).
TEST(Utf8, IncompleteTailIsAPrefixOfOneCharacter) {
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"", 0},
      {"ok", 0},
      {"ok \xC3\xA9", 0},  // complete
      {"ok \xC3", 1},
      {"ok \xE2\x82", 2},
      {"ok \xF0\x9F\x98", 3},
      {"\xE2", 1},
      {"ok \xF0\x9F\x98\x80", 0},
      {"ok \xC0", 0},  // never a lead
      {"ok \xFF", 0},
      {"ok \xE0\x80", 0},              // overlong from its second byte
      {"ok \xED\xA0", 0},              // a surrogate
      {"ok \xF4\x90", 0},              // past U+10FFFF
      {"ok \x80\x80\x80", 0},          // continuation bytes without a lead
      {"ok \xF0\x80\x80\x80\x80", 0},  // more than a character's worth
      {"caf\xE9", 1},                  // a Latin-1 letter can look like a start
  };
  for (const auto& [bytes, tail] : cases) EXPECT_EQ(utf8_incomplete_tail(bytes), tail) << testing::PrintToString(bytes);
}

// The one decoder behind the log view, the JSON check and the glyph check: a character, or
// the bad part that a replacement stands for.
TEST(Utf8, DecodeGivesTheCharacterOrTheMaximalBadPart) {
  struct Case {
    std::string bytes;
    std::size_t length;
    bool valid;
    char32_t code_point;
  };
  const std::vector<Case> cases = {
      {"a", 1, true, U'a'},
      {"\xC3\xA9x", 2, true, U'\u00E9'},
      {"\xE2\x82\xAC", 3, true, U'\u20AC'},
      {"\xF0\x9F\x9A\x80", 4, true, U'\U0001F680'},
      {"\xF4\x8F\xBF\xBF", 4, true, U'\U0010FFFF'},
      {"\x80", 1, false, U'\uFFFD'},
      {"\xC1\xBF", 1, false, U'\uFFFD'},
      {"\xE2\x82", 2, false, U'\uFFFD'},      // cut by the end
      {"\xE2\x82x", 2, false, U'\uFFFD'},     // cut by a byte that continues nothing
      {"\xE0\x9F\xBF", 1, false, U'\uFFFD'},  // overlong from the second byte
      {"\xED\xA0\x80", 1, false, U'\uFFFD'},  // a surrogate
      {"\xF0\x9F\x98", 3, false, U'\uFFFD'},
  };
  for (const Case& c : cases) {
    const Utf8Sequence s = utf8_decode(c.bytes.data(), c.bytes.data() + c.bytes.size());
    EXPECT_EQ(s.length, c.length) << testing::PrintToString(c.bytes);
    EXPECT_EQ(s.valid, c.valid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(s.code_point, c.code_point) << testing::PrintToString(c.bytes);
  }
}

// Every position of the first high byte, around the 8- and 32-byte steps, and none at all.
TEST(Utf8, SkipAsciiStopsAtTheFirstByteThatIsNotAscii) {
  for (std::size_t size : {0u, 7u, 8u, 31u, 32u, 33u, 71u}) {
    const std::string ascii(size, 'a');
    EXPECT_EQ(skip_ascii(ascii.data(), ascii.data() + size), ascii.data() + size) << size;
    EXPECT_TRUE(is_ascii(ascii));
    for (std::size_t at = 0; at < size; ++at) {
      std::string bytes = ascii;
      bytes[at] = '\x80';
      if (at + 1 < size) bytes[size - 1] = '\xFF';  // a later one does not count
      EXPECT_EQ(skip_ascii(bytes.data(), bytes.data() + size) - bytes.data(), static_cast<std::ptrdiff_t>(at)) << size;
      EXPECT_FALSE(is_ascii(bytes)) << size << " " << at;
    }
  }
}

TEST(Utf16, UnpairedSurrogatesBecomeReplacementCharacters) {
  const std::vector<std::pair<std::u16string, std::string>> cases = {
      {u"tool.exe", "tool.exe"},
      {u"\u00e9\u25b6", "\xC3\xA9\xE2\x96\xB6"},
      {std::u16string{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {std::u16string{u'a', 0xD800, u'b'}, "a" + kFffd + "b"},
      {std::u16string{0xDC00, 0xD83D}, kFffd + kFffd},
  };
  for (const auto& [units, text] : cases) {
    EXPECT_EQ(utf16_to_utf8_lossy(units), text);
    if (text.find(kFffd) == std::string::npos) {
      EXPECT_EQ(utf8_to_utf16(text), units);
    }
  }
  EXPECT_EQ(utf8_to_utf16("a\xFF"), u"a\uFFFD");
}

TEST(PathDisplay, InvalidSequencesBecomeReplacementCharacters) {
#ifdef _WIN32
  const std::filesystem::path path(std::wstring{L'C', L':', L'\\', L'a', 0xD800, L'.', L'e', L'x', L'e'});
  EXPECT_EQ(path_display(path), "C:\\a" + kFffd + ".exe");
  EXPECT_EQ(path_display(path_from_utf8("C:\\\xC3\xA9")), "C:\\\xC3\xA9");
#else
  EXPECT_EQ(path_display("/opt/tool\xFF\xFE.exe"), "/opt/tool" + kFffd + kFffd + ".exe");
  EXPECT_EQ(path_display("/opt/\xC3\xA9"), "/opt/\xC3\xA9");
#endif
}

// The staging folder deletes only exact ".json" files; a drop takes any case, as the file
// dialog's filter shows CONFIG.JSON too. Both read the extension the same way.
TEST(JsonExtension, ExactOrAnyCaseByTheSameReading) {
  const struct {
    const char* name;
    bool exact, any;
  } cases[] = {
      {"factory_config.json", true, true},
      {"A.JSON", false, true},
      {"a.Json", false, true},
      {"..json", true, true},
      {"a.b.json", true, true},
      {".json", false, false},
      {"json", false, false},
      {"a.jsonx", false, false},
      {"a.json.txt", false, false},
      {"a.jso", false, false},
      {"a_json", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    const auto path = std::filesystem::path("dir.json") / c.name;
    EXPECT_EQ(has_json_extension(path, LetterCase::Exact), c.exact) << c.name;
    EXPECT_EQ(has_json_extension(path, LetterCase::Any), c.any) << c.name;
  }
}

}  // namespace
}  // namespace vexlo
