// Shared by the runner's tests: the child program, a scratch folder, and draining a runner
// the way the frame loop does.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/legacy_text.h"
#include "platform/path_text.h"
#include "runner/job_runner.h"
#include "support/scratch_dir.h"

namespace vexlo {

// Readable failure messages; gtest prints the variant through these.
inline std::ostream& operator<<(std::ostream& os, const Info& e) { return os << "Info{\"" << e.text << "\"}"; }
inline std::ostream& operator<<(std::ostream& os, const Stdout& e) { return os << "Stdout{\"" << e.text << "\"}"; }
inline std::ostream& operator<<(std::ostream& os, const Stderr& e) { return os << "Stderr{\"" << e.text << "\"}"; }
inline std::ostream& operator<<(std::ostream& os, const Exited& e) {
  return os << "Exited{\"" << e.label << "\", " << e.code << "}";
}

namespace test {

inline const std::filesystem::path kChild = VEXLO_RUNNER_CHILD;
inline const std::string kChildText = path_display(kChild);
inline const std::string kChildLabel = path_display(kChild.filename());

// Every event up to and including the first Exited, taken one at a time the way the frame
// loop takes them (which leaves the runner idle). Fails the test after a generous deadline.
// With `recycle`, each event is copied out and the same event is passed again, as the frame
// loop does, so that later lines are written into the buffers of earlier ones.
inline std::vector<RunnerEvent> drain_until_exited(JobRunner& runner,
                                                   std::chrono::seconds limit = std::chrono::seconds(120),
                                                   bool recycle = false) {
  std::vector<RunnerEvent> events;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  RunnerEvent event;
  for (;;) {
    const TryRecv got = runner.receive(event);
    if (got == TryRecv::Value) {
      if (recycle) events.push_back(event);
      else events.push_back(std::move(event));
      if (std::holds_alternative<Exited>(events.back())) return events;
      continue;
    }
    if (got == TryRecv::Disconnected || std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "no Exited event arrived";
      return events;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

inline std::vector<RunnerEvent> run_to_exit(JobRunner& runner, std::filesystem::path program,
                                            std::vector<std::string> args,
                                            std::optional<std::filesystem::path> cwd = std::nullopt) {
  runner.start(std::move(program), std::move(args), std::move(cwd));
  return drain_until_exited(runner);
}

inline std::vector<RunnerEvent> run_child(std::vector<std::string> args,
                                          std::optional<std::filesystem::path> cwd = std::nullopt) {
  JobRunner runner;
  return run_to_exit(runner, kChild, std::move(args), std::move(cwd));
}

// The echo line the runner sends for the child started with `args`.
inline std::string child_echo(const std::vector<std::string>& args) {
  std::string line = "$ " + kChildText + " ";
  for (std::size_t i = 0; i < args.size(); ++i) line += (i ? " " : "") + args[i];
  return line;
}

// The texts of every event of kind E (Stdout or Stderr), in order.
template <class E>
std::vector<std::string> lines_of(const std::vector<RunnerEvent>& events) {
  std::vector<std::string> texts;
  for (const RunnerEvent& event : events)
    if (const E* line = std::get_if<E>(&event)) texts.push_back(line->text);
  return texts;
}

// What the child's "both:COUNT" action writes to one stream ("out" or "err").
inline std::vector<std::string> both_lines(const std::string& stream, int count) {
  std::vector<std::string> lines;
  for (int n = 0; n < count; ++n) lines.push_back(stream + " " + std::to_string(n) + " " + std::string(90, '.'));
  return lines;
}

// The text a line that is not UTF-8 arrives as: `posix` where such bytes are only marked,
// `cp1252` on Windows, whose tests run under Wine in code page 1252 (the encoding test
// checks that they do).
inline std::string decoded(std::string posix, std::string cp1252) {
  return legacy_code_page() == 0 ? std::move(posix) : std::move(cp1252);
}

// True when nothing more arrives within `wait`; for the "and nothing after it" checks.
inline bool stays_quiet(JobRunner& runner, std::chrono::milliseconds wait = std::chrono::milliseconds(200)) {
  std::this_thread::sleep_for(wait);
  RunnerEvent event;
  return runner.rx.try_recv(event) == TryRecv::Empty;
}

}  // namespace test
}  // namespace vexlo
