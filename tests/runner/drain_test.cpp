// ToolApp::drain_events takes the lines a reader packed together as runs, checking and
// appending each run in one piece; the log, the progress and the boot hint must come out as
// they do when every line arrives as an event of its own.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"

namespace vexlo {
namespace {

// A line before it is sent, its text without an LF. Both ways of sending read the same Line, so
// one table of cases serves them both.
struct Line {
  OutputStream stream;
  std::string text;
};

// What the frame loop ends with after draining `batches` (each sent as one reader block),
// with `whole` sent alone after the batch of the same index.
struct Outcome {
  std::string log;
  // One kind for each log line, in log order, so a run appended in one piece must still yield a
  // kind per line.
  std::vector<LineKind> kinds;
  std::optional<int> progress;
  bool boot_hint = false;
  // Compares all four fields, so a single EXPECT_EQ covers the log, its kinds, the progress and
  // the hint.
  bool operator==(const Outcome&) const = default;
};

// `packed` changes only how the lines travel; events in `whole` go through send either way.
// `whole` may be shorter than `batches`, but an entry past the last batch would not be sent, since
// the loop runs over `batches`.
Outcome drain(const std::vector<std::vector<Line>>& batches, const std::vector<RunnerEvent>& whole, bool packed) {
  ToolApp app;
  for (std::size_t i = 0; i < batches.size(); ++i) {
    EventBlock block;
    for (const Line& line : batches[i]) {
      if (packed) {
        block.add_line(line.stream, line.text);
      } else if (line.stream == OutputStream::Stdout) {
        EXPECT_TRUE(app.runner.tx.send(Stdout{line.text}));
      } else {
        EXPECT_TRUE(app.runner.tx.send(Stderr{line.text}));
      }
    }
    if (packed) {
      EXPECT_TRUE(app.runner.tx.send_block(block));
    }
    if (i < whole.size()) {
      EXPECT_TRUE(app.runner.tx.send(whole[i]));
    }
  }
  // Everything is queued before this one call, so runs and whole events wait together in sending
  // order, and the outcome read below rests on the call taking them all.
  app.drain_events();
  Outcome outcome{std::string(app.log.text()), {}, app.progress, app.show_boot_hint};
  for (std::size_t i = 0; i < app.log.line_count(); ++i) outcome.kinds.push_back(app.log.kind(i));
  return outcome;
}

TEST(DrainEvents, LinesTakenInRunsGiveWhatLinesTakenOneByOneGive) {
  constexpr auto out = OutputStream::Stdout;
  constexpr auto err = OutputStream::Stderr;
  // In the percentage case the lines name 10, 20, 30.5, 40 and 50 in turn, and "% alone" has no
  // number, so 50 stays. In the failed exit case the hint outlives both Exited{"tool", 2} and the
  // line after it, while Exited{"tool", 0} in the last case resets hint and progress.
  const struct {
    const char* name;
    std::vector<std::vector<Line>> batches;
    std::vector<RunnerEvent> whole;
    Outcome expected;
  } cases[] = {
      {"both streams, empty lines, a tab",
       {{{out, "one"}, {out, ""}, {err, "e1"}, {err, ""}, {err, "e3"}, {out, "a\tb"}}},
       {},
       {"one\n\n! e1\n! \n! e3\na\tb\n",
        {LineKind::Plain, LineKind::Plain, LineKind::Stderr, LineKind::Stderr, LineKind::Stderr, LineKind::Plain},
        std::nullopt,
        false}},
      {"the last line with a percentage counts, on either stream",
       {{{out, "10 %"}, {out, "20%"}, {out, "no number"}, {err, "30.5 %"}, {err, "later, none"}},
        {{out, "x 40 % y"}, {out, "50%%"}, {out, "% alone"}}},
       {},
       {"10 %\n20%\nno number\n! 30.5 %\n! later, none\nx 40 % y\n50%%\n% alone\n",
        {LineKind::Plain, LineKind::Plain, LineKind::Plain, LineKind::Stderr, LineKind::Stderr, LineKind::Plain,
         LineKind::Plain, LineKind::Plain},
        50,
        false}},
      {"a download-mode error inside a run, then a failed exit",
       {{{out, "Connecting..."}, {err, "A fatal error occurred: Failed to connect to ESP32: timed out"},
         {err, "more"}},
        {{out, "after"}}},
       {Exited{"tool", 2}},
       {"Connecting...\n! A fatal error occurred: Failed to connect to ESP32: timed out\n! more\n"
        "--- tool exited with code 2 ---\nafter\n",
        {LineKind::Plain, LineKind::Stderr, LineKind::Stderr, LineKind::ExitFailed, LineKind::Plain},
        std::nullopt,
        true}},
      {"a successful exit between runs clears the hint and the progress",
       {{{err, "Wrong boot mode detected"}, {out, "5 %"}}, {{out, "next job"}}},
       {Exited{"tool", 0}},
       {"! Wrong boot mode detected\n5 %\n--- tool exited with code 0 ---\nnext job\n",
        {LineKind::Stderr, LineKind::Plain, LineKind::ExitOk, LineKind::Plain},
        std::nullopt,
        false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drain(c.batches, c.whole, false), c.expected) << "line by line";
    EXPECT_EQ(drain(c.batches, c.whole, true), c.expected) << "in runs";
  }
}

}  // namespace
}  // namespace vexlo
