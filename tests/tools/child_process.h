// Runs a program as a real child process with both output streams on pipes, for the
// tests of the simulated device tools.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vexlo::test {

struct ChildResult {
  int exit_code = -1;
  std::string out;  // everything written to stdout, bytes as written
  std::string err;
  // Time from the first stdout bytes to the end of both streams. A tool that buffers its
  // output until exit delivers everything at once, so this stays near zero.
  std::chrono::steady_clock::duration streamed_for{};
  std::string spawn_error;  // set when the child could not be started
};

// Starts `program` with `args` in `cwd`, stdin at end of file, and waits for it.
ChildResult run_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd);

}  // namespace vexlo::test
