/*
 * Checks path lookups on the real file system: where the running program lives, what counts as
 * present, and what the runner reports when something present cannot be started. The last test
 * joins these: it puts a folder into exe_dir(), path_exists accepts it, and JobRunner turns the
 * failed start into events.
 */
#include "platform/exe_path.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/file_ops.h"
#include "platform/path_text.h"

#include "runner/runner_test_support.h"

namespace vexlo {
namespace {

TEST(ExePath, ExeDirIsTheFolderOfThisTestProgram) {
  const std::filesystem::path dir = exe_dir();
  EXPECT_TRUE(dir.is_absolute()) << dir;
  // Compared by file identity, not by text, so a link or another spelling of the same folder
  // passes.
  EXPECT_TRUE(std::filesystem::equivalent(dir, VEXLO_TEST_EXE_DIR)) << dir;
}

TEST(FileOps, PathExistsFollowsLinksAndTreatsEveryFailureAsAbsent) {
  test::ScratchDir dir;
  const auto file = dir.path() / "update_firmware.exe";
  std::ofstream(file) << "tool";
  const auto folder = dir.path() / "extract_config.exe";
  std::filesystem::create_directory(folder);

  struct Case {
    std::filesystem::path path;
    bool exists;
  };
  std::vector<Case> cases = {
      {file, true},
      {folder, true},  // the kind of entry does not matter
      {dir.path() / "upload_filesystem.exe", false},
      {file / "below_a_file", false},
      {"", false},
  };
#ifndef _WIN32
  std::filesystem::create_symlink(file, dir.path() / "link_to_tool");
  std::filesystem::create_symlink(dir.path() / "gone", dir.path() / "dangling");
  cases.push_back({dir.path() / "link_to_tool", true});
  cases.push_back({dir.path() / "dangling", false});
#endif
  for (const Case& c : cases) EXPECT_EQ(files::path_exists(c.path), c.exists) << c.path;
}

// A folder beside the executable with a tool's name counts as the tool; only starting it fails.
TEST(ToolLocation, FolderNamedLikeAToolIsPresentButCannotStart) {
  // This folder is made beside the executable, not in a scratch folder, so the clock count keeps
  // leftovers of an earlier run from clashing.
  const std::string name =
      "vexlo_folder_tool_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".exe";
  const std::filesystem::path folder = exe_dir() / name;
  ASSERT_FALSE(files::path_exists(folder));
  std::filesystem::create_directory(folder);
  EXPECT_TRUE(files::path_exists(folder));

  JobRunner runner;
  const auto events = test::run_to_exit(runner, folder, {"--method", "filesystem"});
  // Removed before the assertions, because a failing ASSERT returns at once and would leave the
  // folder behind.
  std::filesystem::remove(folder);
  ASSERT_EQ(events.size(), 3u);
  const auto* failure = std::get_if<Stderr>(&events[1]);
  ASSERT_NE(failure, nullptr);
  // rfind from position 0 tests the prefix only; the system's reason after the colon varies.
  EXPECT_EQ(failure->text.rfind("FAILED to spawn " + path_display(folder) + ": ", 0), 0u) << failure->text;
  EXPECT_EQ(events[2], RunnerEvent(Exited{name, -1}));
}

}  // namespace
}  // namespace vexlo
