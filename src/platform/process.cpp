// The parts of the process service that do not depend on the operating system.
#include <utility>

#include "platform/process.h"

namespace vexlo {

PipeReader& PipeReader::operator=(PipeReader&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kInvalid);
    cancel_ = std::exchange(other.cancel_, kInvalid);
  }
  return *this;
}

ChildProcess::ChildProcess(std::intptr_t native, std::intptr_t group, PipeReader out, PipeReader err) noexcept
    : stdout_pipe(std::move(out)), stderr_pipe(std::move(err)), handle_(native), group_(group) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : stdout_pipe(std::move(other.stdout_pipe)),
      stderr_pipe(std::move(other.stderr_pipe)),
      handle_(std::exchange(other.handle_, -1)),
      group_(std::exchange(other.group_, -1)),
      pipe_ids_{other.pipe_ids_[0], other.pipe_ids_[1]} {}

}  // namespace vexlo
