/*
 * Checks, pair by pair, that a program and its arguments are joined into the one string from which
 * a Windows program's parser gets the same arguments back.
 */
#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

TEST(WindowsCommandLine, QuotesOnlyWhatTheParserWouldSplitOrEat) {
  struct Case {
    // Quoted like an argument when it holds a space or is empty.
    std::string program;
    std::vector<std::string> args;
    std::string command_line;
  };
  // Empty text, a space, tab, line feed, vertical tab or quote forces quotes; an empty argument
  // would otherwise vanish. Inside them, n backslashes before a literal quote become 2n+1: one
  // gives three, two give five. Before the closing quote they double, so the one ending "C:\my
  // dir\" becomes two, while the unquoted share path keeps its single one.
  const std::vector<Case> cases = {
      {"C:\\fw\\update_firmware.exe", {}, "C:\\fw\\update_firmware.exe"},
      {"C:\\fw\\update_firmware.exe",
       {"--silent", "--overwrite-config"},
       "C:\\fw\\update_firmware.exe --silent --overwrite-config"},
      {"C:\\Program Files\\fw\\x.exe", {"a"}, "\"C:\\Program Files\\fw\\x.exe\" a"},
      {"", {}, "\"\""},
      {"x.exe", {""}, "x.exe \"\""},
      {"x.exe", {"", ""}, "x.exe \"\" \"\""},
      {"x.exe", {"two words"}, "x.exe \"two words\""},
      {"x.exe", {"tab\there"}, "x.exe \"tab\there\""},
      {"x.exe", {"line\nfeed", "vertical\vtab"}, "x.exe \"line\nfeed\" \"vertical\vtab\""},
      {"x.exe", {"say \"hi\""}, "x.exe \"say \\\"hi\\\"\""},
      {"x.exe", {"\""}, "x.exe \"\\\"\""},
      // Backslashes are literal unless a quote follows them.
      {"x.exe", {"C:\\dir\\file"}, "x.exe C:\\dir\\file"},
      {"x.exe", {"\\\\server\\share\\"}, "x.exe \\\\server\\share\\"},
      {"x.exe", {"C:\\my dir\\"}, "x.exe \"C:\\my dir\\\\\""},
      {"x.exe", {"two\\\\ end\\\\"}, "x.exe \"two\\\\ end\\\\\\\\\""},
      {"x.exe", {"a\\\"b"}, "x.exe \"a\\\\\\\"b\""},
      {"x.exe", {"a\\\\\"b"}, "x.exe \"a\\\\\\\\\\\"b\""},
      {"x.exe",
       {"--output-dir", "C:\\vexlo fw\\extracted\\editor_20240101T000000Z"},
       "x.exe --output-dir \"C:\\vexlo fw\\extracted\\editor_20240101T000000Z\""},
      {"x.exe", {"\xC3\xA9t\xC3\xA9"}, "x.exe \xC3\xA9t\xC3\xA9"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(windows_command_line(c.program, c.args), c.command_line) << testing::PrintToString(c.args);
}

}  // namespace
}  // namespace vexlo
