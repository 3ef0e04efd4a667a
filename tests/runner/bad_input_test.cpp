// Tools that misbehave, as real processes: what the log gets, and that nothing else is lost.
// (Both streams flooded at once, a grandchild holding the pipes, arguments with spaces,
// quotes and backslashes, lines that are not UTF-8, programs that are folders or lack the
// execute bit: see job_runner_test and output_stream_test.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "runner_test_support.h"

namespace vexlo {
namespace {

using test::child_echo;
using test::kChildLabel;
using test::run_child;
using Events = std::vector<RunnerEvent>;

// The exit status as the system hands it over: 32 bits on Windows, 8 on POSIX, where a
// status that does not fit is cut to its low byte by the system, not by us.
TEST(BadTools, EveryExitStatusArrivesAsTheSystemReportsIt) {
  struct Case {
    const char* status;
    std::int32_t windows;
    std::int32_t posix;
  };
  const Case cases[] = {
      {"0", 0, 0},
      {"1", 1, 1},
      {"255", 255, 255},
      {"259", 259, 3},                 // STILL_ACTIVE on Windows: a real exit code all the same
      {"3221225477", -1073741819, 5},  // 0xC0000005, an access violation's status
  };
  for (const Case& c : cases) {
    const std::vector<std::string> args = {"out:before exit\\n", std::string("exit:") + c.status};
#ifdef _WIN32
    const std::int32_t code = c.windows;
#else
    const std::int32_t code = c.posix;
#endif
    EXPECT_EQ(run_child(args), Events({Info{child_echo(args)}, Stdout{"before exit"}, Exited{kChildLabel, code}}))
        << c.status;
  }
}

#ifndef _WIN32
// A link that points at itself cannot be started; the log says why, with the system's error.
TEST(BadTools, ALinkLoopFailsToSpawnWithTheSystemsError) {
  test::ScratchDir dir;
  const std::filesystem::path tool = dir.path() / "update_firmware.exe";
  std::filesystem::create_symlink("update_firmware.exe", tool);
  JobRunner runner;
  const Events events = test::run_to_exit(runner, tool, {"--silent"});
  EXPECT_EQ(
      events,
      Events({Info{"$ " + path_display(tool) + " --silent"},
              Stderr{"FAILED to spawn " + path_display(tool) + ": Too many levels of symbolic links (os error 40)"},
              Exited{"update_firmware.exe", -1}}));
}
#endif

// 100 MB without a line feed reaches the log as one whole line once the stream ends,
// followed by the line after it and the exit line.
TEST(BadTools, AHundredMegabyteLineWithoutLineFeedArrivesWhole) {
  constexpr std::size_t kSize = 100u * 1000 * 1000;
  const std::vector<std::string> args = {"out:first\\n", "fill:" + std::to_string(kSize), "exit:0"};
  JobRunner runner;
  runner.start(test::kChild, args, std::nullopt);
  const Events events = test::drain_until_exited(runner);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], RunnerEvent(Info{child_echo(args)}));
  EXPECT_EQ(events[1], RunnerEvent(Stdout{"first"}));
  const auto* line = std::get_if<Stdout>(&events[2]);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text.size(), kSize);
  EXPECT_TRUE(std::all_of(line->text.begin(), line->text.end(), [](char c) { return c == 'x'; }));
  EXPECT_EQ(events[3], RunnerEvent(Exited{kChildLabel, 0}));
}

}  // namespace
}  // namespace vexlo
