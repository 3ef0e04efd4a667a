#include <gtest/gtest.h>

#include "runner_test_support.h"
#include "support/eventually.h"

namespace vexlo {
namespace {

using test::child_echo;
using test::kChildLabel;
using test::run_child;
using Events = std::vector<RunnerEvent>;

struct LineCase {
  const char* name;
  std::vector<std::string> args;  // actions of the child; escapes are decoded by the child
  Events lines;                   // what arrives between the echo and the exit
};

TEST(OutputStream, BytesBecomeLinesByTheLineRules) {
  const std::string long_line(100000, 'x');
  const std::string buffer_minus_one(8191, 'x');
  const std::vector<LineCase> cases = {
      {"LF and CRLF both end a line", {"out:a\\nb\\r\\nc\\n"}, {Stdout{"a"}, Stdout{"b"}, Stdout{"c"}}},
      {"only one CR goes with the LF", {"out:a\\r\\r\\n"}, {Stdout{"a\r"}}},
      {"empty lines stay", {"out:\\n\\n"}, {Stdout{""}, Stdout{""}}},
      {"an empty line on stderr stays", {"err:\\n"}, {Stderr{""}}},
      {"lone CRs do not end a line", {"out:10%\\r50%\\r100%\\rdone\\n"}, {Stdout{"10%\r50%\r100%\rdone"}}},
      {"spaces and inner CRs are kept", {"out:  a\\rb \\t\\n"}, {Stdout{"  a\rb \t"}}},
      {"last line without LF arrives", {"out:one\\ntwo"}, {Stdout{"one"}, Stdout{"two"}}},
      {"a CR ending the stream is text", {"out:tail\\r"}, {Stdout{"tail\r"}}},
      {"no output, no lines", {}, {}},
      {"line split over writes", {"out:par", "sleep:50", "out:ts\\n"}, {Stdout{"parts"}}},
      {"a line longer than the buffer", {"fill:100000", "out:\\n"}, {Stdout{long_line}}},
      {"CR and LF in different reads",
       {"fill:8191", "out:\\r", "sleep:50", "out:\\nz\\n"},
       {Stdout{buffer_minus_one}, Stdout{"z"}}},
      {"multi-byte UTF-8 passes",
       {"out:\\xC3\\xA9t\\xC3\\xA9 \\xE2\\x96\\xB6 \\xF0\\x9F\\x98\\x80\\n"},
       {Stdout{"\xC3\xA9t\xC3\xA9 \xE2\x96\xB6 \xF0\x9F\x98\x80"}}},
  };
  for (const LineCase& c : cases) {
    Events expected = {Info{child_echo(c.args)}};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    expected.push_back(Exited{kChildLabel, 0});
    EXPECT_EQ(run_child(c.args), expected) << c.name;
  }
}

// Lines that are not UTF-8 are read as text (Windows: in the ANSI code page; elsewhere each
// bad part becomes U+FFFD) and delivered in their place, on their stream; UTF-8 is never
// reread. The lines of one write are read together, so bad lines sit among good ones in one
// read (the first of them at its start); a long one and a last one without LF take the
// reader's other ways.
TEST(OutputStream, LinesInOtherEncodingsArriveDecodedInTheirPlace) {
#ifdef _WIN32
  ASSERT_EQ(legacy_code_page(), 1252u) << "the Windows texts below are those of code page 1252, Wine's for an "
                                          "English or Western European locale";
#endif
  const std::string r = "\uFFFD";
  const struct {
    const char* name;
    std::string bytes;  // escaped for the child
    std::string posix;
    std::string cp1252;
  } cases[] = {
      {"a cp1252 path", R"(cannot read C:\\Users\\J\xFCrgen\\vexlo_fw_v1.2\\data\\factory_config.json)",
       "cannot read C:\\Users\\J" + r + "rgen\\vexlo_fw_v1.2\\data\\factory_config.json",
       "cannot read C:\\Users\\J\u00FCrgen\\vexlo_fw_v1.2\\data\\factory_config.json"},
      {"a multi-byte sequence cut at the end", "Temp 41 \\xE2\\x82", "Temp 41 " + r, "Temp 41 \u00E2\u201A"},
      {"0xFF noise", "\\xFF\\xFE\\xFFrst:0x1 (POWERON_RESET)\\x80", r + r + r + "rst:0x1 (POWERON_RESET)" + r,
       "\u00FF\u00FE\u00FFrst:0x1 (POWERON_RESET)\u20AC"},
      {"an overlong encoding", "a\\xC0\\xAFb \\xE0\\x80\\xAF", "a" + r + r + "b " + r + r + r,
       "a\u00C0\u00AFb \u00E0\u20AC\u00AF"},
      {"a lone continuation byte", "\\xA9 2026 Vexlo", r + " 2026 Vexlo", "\u00A9 2026 Vexlo"},
      {"valid CJK stays as it is", "\\xE5\\x9B\\xBA\\xE4\\xBB\\xB6 \\xE2\\x9C\\x93", "\u56FA\u4EF6 \u2713",
       "\u56FA\u4EF6 \u2713"},
      {"UTF-8 beside a bad byte: the whole line is read alike", "caf\\xC3\\xA9 \\xE9", "caf\u00E9 " + r,
       "caf\u00C3\u00A9 \u00E9"},
      {"plain ASCII after", "after", "after", "after"},
  };
  std::string write = "out:";
  for (const auto& c : cases) write += c.bytes + "\\n";
  // A read with a CR in it is taken line by line: the CR goes before the line is decoded.
  const std::vector<std::string> args = {
      write,        "sleep:50",          "out:\\xB5s\\r\\n", "err:Warnung: 41\\xB0C\\n",
      "fill:20000", "out:\\xC0\\xAF\\n", "out:last \\xFF"};
  const Events events = run_child(args);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), RunnerEvent(Exited{kChildLabel, 0}));
  const bool posix = legacy_code_page() == 0;
  std::vector<std::string> out = test::lines_of<Stdout>(events);
  ASSERT_EQ(out.size(), std::size(cases) + 3);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(out[i], posix ? cases[i].posix : cases[i].cp1252) << cases[i].name;
  EXPECT_EQ(out[std::size(cases)], posix ? r + "s" : "\u00B5s") << "CRLF";
  EXPECT_EQ(out[std::size(cases) + 1], std::string(20000, 'x') + (posix ? r + r : "\u00C0\u00AF"))
      << "a long line gathered over reads";
  EXPECT_EQ(out.back(), posix ? "last " + r : "last \u00FF") << "the last line, without LF";
  EXPECT_EQ(test::lines_of<Stderr>(events),
            std::vector<std::string>{posix ? "Warnung: 41" + r + "C" : "Warnung: 41\u00B0C"});
}

#ifdef _WIN32
// A Japanese system's tools write Shift-JIS (code page 932): two bytes to most letters, one
// to half-width katakana, and a second byte that may be 0x5C, the backslash. Such a line
// is read whole, so no letter is split. Registered for Wine under a Japanese locale, from
// which Wine takes its ANSI code page; elsewhere skipped.
TEST(OutputStream, ADoubleByteCodePageIsReadWhole) {
  if (legacy_code_page() != 932) GTEST_SKIP() << "the ANSI code page is " << legacy_code_page() << ", not 932";
  const std::vector<std::string> args = {
      "out:\\x83t\\x83@"
      "\\x83C\\x83\\x8B\\x82\\xAA\\x8C\\xA9\\x82\\xC2\\x82\\xA9\\x82\\xE8\\x82\\xDC\\x82\\xB9\\x82\\xF1: "
      "C:\\x5CUsers\\x5C\\x8ER\\x93c\\x5C\\x95\\x5C\\x8E\\xA6\\x83\\x5C\\x83t\\x83g.json\\n",
      "err:\\xB4\\xD7\\xB0: 41\\x81\\x8BC\\n"};
  const Events events = run_child(args);
  EXPECT_EQ(test::lines_of<Stdout>(events),
            std::vector<std::string>{"\u30D5\u30A1\u30A4\u30EB\u304C\u898B\u3064\u304B\u308A\u307E\u305B\u3093: "
                                     "C:\\Users\\\u5C71\u7530\\\u8868\u793A\u30BD\u30D5\u30C8.json"});
  EXPECT_EQ(test::lines_of<Stderr>(events), std::vector<std::string>{"\uFF74\uFF97\uFF70: 41\u00B0C"});
}
#endif

// Megabytes on both streams at once: neither stream waits for the other, each keeps its
// order, and the exit comes after the last line of both.
TEST(OutputStream, BothStreamsKeepTheirOwnOrderUnderVolume) {
  constexpr int kLines = 20000;  // about 2 MB per stream
  const Events events = run_child({"both:" + std::to_string(kLines)});
  ASSERT_EQ(events.size(), 2u + 2u * kLines);
  EXPECT_EQ(events.front(), RunnerEvent(Info{child_echo({"both:" + std::to_string(kLines)})}));
  EXPECT_EQ(events.back(), RunnerEvent(Exited{kChildLabel, 0}));
  EXPECT_EQ(test::lines_of<Stdout>(events), test::both_lines("out", kLines));
  EXPECT_EQ(test::lines_of<Stderr>(events), test::both_lines("err", kLines));
}

TEST(OutputStream, LinesWrittenIntoRecycledBuffersStayWhole) {
  // Lines of many lengths, so that reused buffers are both longer and shorter than the
  // line written into them.
  constexpr int kLines = 20000;
  JobRunner runner;
  const std::vector<std::string> args = {"both:" + std::to_string(kLines), "out:" + std::string(300, 'L') + "\\n",
                                         "out:s\\n"};
  runner.start(test::kChild, args, std::nullopt);
  const Events events = test::drain_until_exited(runner, std::chrono::seconds(120), true);
  std::vector<std::string> expected_out = test::both_lines("out", kLines);
  expected_out.push_back(std::string(300, 'L'));
  expected_out.push_back("s");
  EXPECT_EQ(test::lines_of<Stdout>(events), expected_out);
  EXPECT_EQ(test::lines_of<Stderr>(events), test::both_lines("err", kLines));
}

TEST(OutputStream, ExitWaitsForAGrandchildThatHoldsThePipes) {
  const std::vector<std::string> args = {"out:parent leaves\\n", "grandchild:500:grandchild done\\n"};
  EXPECT_EQ(run_child(args), Events({Info{child_echo(args)}, Stdout{"parent leaves"}, Stdout{"grandchild done"},
                                     Exited{kChildLabel, 0}}));
}

// The open line a tool is still writing is published for the live row: its drawn part,
// cut to a row's worth at a character boundary, read as complete lines are when not UTF-8,
// without a character that is still being written, and gone
// once its line feed has come.
TEST(OutputStream, OpenLineIsPublishedUntilItsLineFeed) {
  const auto repeat = [](const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  const std::string degrees = repeat("\\xB0", 40);  // bytes that UTF-8 would take as trailing ones
  const struct {
    const char* name;
    std::vector<std::string> writes;
    std::string live;
  } cases[] = {
      {"after the last carriage return", {"out:10 %\\r20 %\\r30 %"}, "30 %"},
      {"a trailing return keeps the state before it", {"out:10 %\\r20 %\\r"}, "20 %\r"},
      {"a long line, cut before a split character", {"fill:1023", "out:\\xC3\\xA9 and more"}, std::string(1023, 'x')},
      {"bytes that are not UTF-8, read as lines are",
       {"out:bad \\xFF J\\xFCrgen"},
       test::decoded("bad \uFFFD J\uFFFDrgen", "bad \u00FF J\u00FCrgen")},
      {"not a character whose last bytes are still to come", {"out:50 \\xE2\\x82"}, "50 "},
      {"a long line of cp1252 is cut without losing letters",
       {"fill:1000", "out:" + degrees},
       test::decoded(std::string(1000, 'x') + repeat("\uFFFD", 21), std::string(1000, 'x') + repeat("\u00B0", 21))},
      {"standard error too", {"err:e 1 %"}, "e 1 %"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JobRunner runner;
    std::vector<std::string> args = c.writes;
    args.insert(args.end(), {"sleep:1500", "out:\\n", "err:\\n"});
    runner.start(test::kChild, args, std::nullopt);
    test::eventually([&] { return runner.live->text() == c.live; }, std::chrono::seconds(30));
    EXPECT_EQ(runner.live->text(), c.live);
    test::drain_until_exited(runner);
    EXPECT_EQ(runner.live->text(), "") << "the line feed ends the live row";
  }
}

}  // namespace
}  // namespace vexlo
