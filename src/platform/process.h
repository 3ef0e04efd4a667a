// Child processes whose standard output and standard error arrive on pipes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/os_error.h"

namespace vexlo {

// The outcome of one read: `bytes` read, or `error` (an OS code) when it is not zero.
// Zero bytes without an error is the end of the stream.
struct ReadResult {
  std::size_t bytes = 0;
  int error = 0;
};

// The read end of a pipe. Move-only; closed when destroyed.
class PipeReader {
 public:
  PipeReader() = default;
  // `cancel` (POSIX: an eventfd of the pipe's own, or -1) ends a read that waits once it
  // is signalled: see ChildProcess::abandon_output.
  explicit PipeReader(std::intptr_t native, std::intptr_t cancel = kInvalid) noexcept
      : handle_(native), cancel_(cancel) {}
  PipeReader(PipeReader&& other) noexcept : handle_(other.handle_), cancel_(other.cancel_) {
    other.handle_ = other.cancel_ = kInvalid;
  }
  PipeReader& operator=(PipeReader&& other) noexcept;
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;
  ~PipeReader() { close(); }

  // Reads up to `size` bytes, waiting until at least one is there or the stream ends (or
  // its output was abandoned, which reads as its end). Interrupted reads are repeated.
  ReadResult read(char* buffer, std::size_t size) noexcept;
  void close() noexcept;
  bool is_open() const noexcept { return handle_ != kInvalid; }

 private:
  static constexpr std::intptr_t kInvalid = -1;
  std::intptr_t handle_ = kInvalid;  // a file descriptor, or a HANDLE
  std::intptr_t cancel_ = kInvalid;
};

// A started child. Both pipes are open after a successful spawn; the caller moves them
// to whoever reads them. The child and every process it starts form one group (POSIX:
// a process group of its own; Windows: a job object), which terminate() and kill() end
// together.
class ChildProcess {
 public:
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Waits for the child if wait() was never called, so no zombie is left behind.
  ~ChildProcess();

  // Waits with no time limit and returns the exit status as a signed 32-bit number
  // (0xC0000005 is -1073741819); -1 when the wait fails or a signal ended the child.
  std::int32_t wait() noexcept;

  // Waits with no time limit for the child to end, but keeps it ours: on POSIX its zombie,
  // and with it the id of its process group, stays reserved until wait(), so that
  // terminate() and kill() can never reach a stranger that took the id over.
  void wait_for_exit() noexcept;

  // Ask the child and every process it started to end (POSIX: SIGTERM to its process
  // group; Windows: its job object is terminated with code 1), or force them to (SIGKILL).
  // Either may be called from another thread while wait_for_exit() blocks, never
  // alongside wait(), and does nothing once wait() has returned. Each returns the system's
  // refusal, if any.
  std::optional<OsError> terminate() noexcept;
  std::optional<OsError> kill() noexcept;

  // For a tool that has ended while something it left behind still holds its pipes: the
  // reads of both pipes end as at the end of their streams (POSIX: the processes live on,
  // and their writes fail once the pipes are closed), or on Windows every process of the
  // job is ended, which closes them. Callable from any thread before wait().
  void abandon_output() noexcept;
  // After the tool itself has ended: whether a process it left behind still holds its
  // pipes open (Linux: a descendant with either pipe among its descriptors; Windows: a
  // process still in its job).
  bool output_held() const;

  PipeReader stdout_pipe;
  PipeReader stderr_pipe;

 private:
  friend Result<ChildProcess> spawn_process(const std::filesystem::path&, const std::vector<std::string>&,
                                            const std::optional<std::filesystem::path>&);
  ChildProcess(std::intptr_t native, std::intptr_t group, PipeReader out, PipeReader err) noexcept;
  std::intptr_t handle_;  // a pid, or a process HANDLE; -1 once released
  // Windows: the job object's HANDLE, or -1 without one; POSIX: the eventfd that ends the
  // pipes' reads (see abandon_output), or -1.
  std::intptr_t group_;
  std::uint64_t pipe_ids_[2] = {0, 0};  // POSIX: the pipes' inode numbers
};

// Linux: the processes descended from this one, its own threads aside, that a parent
// chain links to it, whatever their session or process group (this program is made a
// subreaper when it first spawns, so that what a tool leaves behind stays in the chain).
// Empty elsewhere.
std::vector<std::int64_t> descendant_processes();

// Starts `program` (no search along PATH) with `args` after it in argv, standard output and
// standard error on new pipes, standard input inherited (on Windows, the NUL device), the
// environment inherited and `cwd` as working directory when given. No console window.
// The child is in its group before its first instruction runs; a terminal's Ctrl+C, which
// goes to the foreground process group, does not reach it.
// Every failure to start, including a program that cannot be executed, is returned as an error.
Result<ChildProcess> spawn_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                   const std::optional<std::filesystem::path>& cwd);

}  // namespace vexlo
