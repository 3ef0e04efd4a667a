#include <gtest/gtest.h>

#include "runner_test_support.h"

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
      {"CR and LF in different reads", {"fill:8191", "out:\\r", "sleep:50", "out:\\nz\\n"},
       {Stdout{buffer_minus_one}, Stdout{"z"}}},
      {"multi-byte UTF-8 passes", {"out:\\xC3\\xA9t\\xC3\\xA9 \\xE2\\x96\\xB6 \\xF0\\x9F\\x98\\x80\\n"},
       {Stdout{"\xC3\xA9t\xC3\xA9 \xE2\x96\xB6 \xF0\x9F\x98\x80"}}},
      {"a line that is not UTF-8 is dropped whole",
       {"out:before\\nbad \\xFF byte\\nafter\\n"}, {Stdout{"before"}, Stdout{"after"}}},
      {"a truncated sequence is dropped", {"out:cut \\xE2\\x96\\nok\\n"}, {Stdout{"ok"}}},
      {"Latin-1 on stderr is dropped", {"err:caf\\xE9\\n", "err:fine\\n"}, {Stderr{"fine"}}},
      {"a long bad line is dropped", {"fill:20000", "out:\\xC0\\xAF\\nnext\\n"}, {Stdout{"next"}}},
      {"a bad last line without LF is dropped", {"out:ok\\n\\xFF"}, {Stdout{"ok"}}},
  };
  for (const LineCase& c : cases) {
    Events expected = {Info{child_echo(c.args)}};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    expected.push_back(Exited{kChildLabel, 0});
    EXPECT_EQ(run_child(c.args), expected) << c.name;
  }
}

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
// cut to a row's worth at a character boundary, shown lossily when not UTF-8, and gone
// once its line feed has come.
TEST(OutputStream, OpenLineIsPublishedUntilItsLineFeed) {
  const struct {
    const char* name;
    std::vector<std::string> writes;
    std::string live;
  } cases[] = {
      {"after the last carriage return", {"out:10 %\\r20 %\\r30 %"}, "30 %"},
      {"a trailing return keeps the state before it", {"out:10 %\\r20 %\\r"}, "20 %\r"},
      {"a long line, cut before a split character", {"fill:1023", "out:\\xC3\\xA9 and more"}, std::string(1023, 'x')},
      {"bytes that are not UTF-8", {"out:bad \\xFF"}, "bad \xEF\xBF\xBD"},
      {"standard error too", {"err:e 1 %"}, "e 1 %"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JobRunner runner;
    std::vector<std::string> args = c.writes;
    args.insert(args.end(), {"sleep:1500", "out:\\n", "err:\\n"});
    runner.start(test::kChild, args, std::nullopt);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (runner.live->text() != c.live && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(runner.live->text(), c.live);
    test::drain_until_exited(runner);
    EXPECT_EQ(runner.live->text(), "") << "the line feed ends the live row";
  }
}

}  // namespace
}  // namespace vexlo
