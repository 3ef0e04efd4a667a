// The drain of the runner's events into the log and the job's status, without a window.
// It takes the lines a reader packed together as runs, checking and appending each run in
// one piece; the log, the progress, the boot hint and the runner's busy state must come out
// as they do when every line arrives as an event of its own.
#include "runner/job_status.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace vexlo {
namespace {

struct Line {
  OutputStream stream;
  std::string text;
};

// What the frame loop ends with after draining `batches` (each sent as one reader block),
// with `whole` sent alone after the batch of the same index.
struct Outcome {
  std::string log;
  std::vector<LineKind> kinds;
  std::optional<int> progress;
  bool boot_hint = false;
  int ended = 0;
  bool running = true;  // the runner still busy with the job
  bool operator==(const Outcome&) const = default;
  friend void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "{log \"" << o.log << "\", " << o.kinds.size() << " kinds, progress "
        << (o.progress ? std::to_string(*o.progress) : "none") << ", hint " << o.boot_hint << ", ended " << o.ended
        << ", running " << o.running << "}";
  }
};

Outcome drain(const std::vector<std::vector<Line>>& batches, const std::vector<RunnerEvent>& whole, bool packed) {
  JobRunner runner;
  runner.running = "tool";
  LogText log;
  JobStatus status;
  for (std::size_t i = 0; i < batches.size(); ++i) {
    EventBlock block;
    for (const Line& line : batches[i]) {
      if (packed) {
        block.add_line(line.stream, line.text);
      } else if (line.stream == OutputStream::Stdout) {
        EXPECT_TRUE(runner.tx.send(Stdout{line.text}));
      } else {
        EXPECT_TRUE(runner.tx.send(Stderr{line.text}));
      }
    }
    if (packed) {
      EXPECT_TRUE(runner.tx.send_block(block));
    }
    if (i < whole.size()) {
      EXPECT_TRUE(runner.tx.send(whole[i]));
    }
  }
  const int ended = drain_events(runner, log, status);
  Outcome outcome{std::string(log.text()), {},    status.progress,
                  status.show_boot_hint,   ended, runner.running.has_value()};
  for (std::size_t i = 0; i < log.line_count(); ++i) outcome.kinds.push_back(log.kind(i));
  return outcome;
}

TEST(DrainEvents, LinesTakenInRunsGiveWhatLinesTakenOneByOneGive) {
  constexpr auto out = OutputStream::Stdout;
  constexpr auto err = OutputStream::Stderr;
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
        false,
        0,
        true}},
      {"the last line with a percentage counts, on either stream",
       {{{out, "10 %"}, {out, "20%"}, {out, "no number"}, {err, "30.5 %"}, {err, "later, none"}},
        {{out, "x 40 % y"}, {out, "50%%"}, {out, "% alone"}}},
       {},
       {"10 %\n20%\nno number\n! 30.5 %\n! later, none\nx 40 % y\n50%%\n% alone\n",
        {LineKind::Plain, LineKind::Plain, LineKind::Plain, LineKind::Stderr, LineKind::Stderr, LineKind::Plain,
         LineKind::Plain, LineKind::Plain},
        50,
        false,
        0,
        true}},
      {"a download-mode error inside a run, then a failed exit",
       {{{out, "Connecting..."}, {err, "A fatal error occurred: Failed to connect to ESP32: timed out"}, {err, "more"}},
        {{out, "after"}}},
       {Exited{"tool", 2}},
       {"Connecting...\n! A fatal error occurred: Failed to connect to ESP32: timed out\n! more\n"
        "--- tool exited with code 2 ---\nafter\n",
        {LineKind::Plain, LineKind::Stderr, LineKind::Stderr, LineKind::ExitFailed, LineKind::Plain},
        std::nullopt,
        true,
        1,
        false}},
      {"a successful exit between runs clears the hint and the progress",
       {{{err, "Wrong boot mode detected"}, {out, "5 %"}}, {{out, "next job"}}},
       {Exited{"tool", 0}},
       {"! Wrong boot mode detected\n5 %\n--- tool exited with code 0 ---\nnext job\n",
        {LineKind::Stderr, LineKind::Plain, LineKind::ExitOk, LineKind::Plain},
        std::nullopt,
        false,
        1,
        false}},
      {"the runner's own lines name no progress, but can raise the hint",
       {{{out, "7 %"}}, {{err, "no figure"}}},
       {Info{"Error reading MAC"}, Info{"$ tool --at 99 %"}},
       {"7 %\nError reading MAC\n! no figure\n$ tool --at 99 %\n",
        {LineKind::Plain, LineKind::Plain, LineKind::Stderr, LineKind::Plain},
        7,
        true,
        0,
        true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drain(c.batches, c.whole, false), c.expected) << "line by line";
    EXPECT_EQ(drain(c.batches, c.whole, true), c.expected) << "in runs";
  }
}

// A drain that runs out of time leaves the rest in the channel: the next drains take it in
// order, and the job ends only with its exit line, after every line before it.
TEST(DrainEvents, ADrainOutOfTimeLeavesTheRestInOrderForTheNext) {
  JobRunner runner;
  runner.running = "tool";
  std::string expected;
  for (int b = 0; b < 3; ++b) {
    EventBlock block;
    for (int i = 0; i < 4; ++i) {
      // Piece by piece: GCC 12 at -O3 warns wrongly about "b" + std::string.
      std::string line = "b";
      line += std::to_string(b);
      line += " l";
      line += std::to_string(i);
      block.add_line(i % 2 ? OutputStream::Stderr : OutputStream::Stdout, line);
      if (i % 2) expected += "! ";
      expected += line;
      expected += '\n';
    }
    ASSERT_TRUE(runner.tx.send_block(block));
  }
  ASSERT_TRUE(runner.tx.send(Exited{"tool", 0}));
  expected += "--- tool exited with code 0 ---\n";

  LogText log;
  JobStatus status;
  int drains = 0, ended = 0;
  do {
    ended += drain_events(runner, log, status, {}, std::chrono::nanoseconds(0));
    ++drains;
    if (ended == 0) {
      EXPECT_TRUE(status.more_waiting);
      EXPECT_TRUE(runner.running) << "busy until its exit line is taken";
    }
  } while (status.more_waiting && drains < 100);
  EXPECT_EQ(log.text(), expected);
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(runner.running);
  EXPECT_GE(drains, 13) << "a drain without time takes one event or run of lines";
}

TEST(LastPercentage, FormsToolsWrite) {
  const struct {
    const char* text;
    std::optional<int> percent;
  } cases[] = {
      {"Writing at 0x00010000... (5 %)", 5},
      {"Writing at 0x00014000... (10 %)\rWriting at 0x00018000... (15 %)", 15},
      {"42%", 42},
      {"progress 12.5 % done", 12},
      {"100 %", 100},
      {"0%", 0},
      {"150 %", std::nullopt},
      {"1000%", std::nullopt},
      {"no figure %", std::nullopt},
      {"%", std::nullopt},
      {"", std::nullopt},
      {"7 % then 8%", 8},
      {"9 % then a stray %", 9},
  };
  for (const auto& c : cases) EXPECT_EQ(last_percentage(c.text), c.percent) << c.text;
}

}  // namespace
}  // namespace vexlo
