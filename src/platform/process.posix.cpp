#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/path_text.h"
#include "platform/process.h"

extern char** environ;

namespace vexlo {

namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// A pipe whose ends are both close-on-exec, so no other child started meanwhile inherits
// them, and neither lies on 0, 1 or 2: dup2 onto the same number would keep close-on-exec.
bool make_pipe(Fd& read_end, Fd& write_end, OsError& error) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = last_os_error("cannot create a pipe");
    return false;
  }
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  for (Fd* end : {&read_end, &write_end}) {
    if (end->get() > 2) continue;
    const int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) {
      error = last_os_error("cannot create a pipe");
      return false;
    }
    end->reset(moved);
  }
  return true;
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

}  // namespace

ReadResult PipeReader::read(char* buffer, std::size_t size) noexcept {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n >= 0) return {static_cast<std::size_t>(n), 0};
    if (errno != EINTR) return {0, errno};
  }
}

void PipeReader::close() noexcept {
  if (handle_ != kInvalid) ::close(static_cast<int>(std::exchange(handle_, kInvalid)));
}

ChildProcess::~ChildProcess() {
  if (handle_ != -1) wait();
}

std::int32_t ChildProcess::wait() noexcept {
  if (handle_ == -1) return -1;
  const auto pid = static_cast<pid_t>(std::exchange(handle_, -1));
  int status = 0;
  pid_t result;
  do {
    result = ::waitpid(pid, &status, 0);
  } while (result < 0 && errno == EINTR);
  if (result < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void ChildProcess::wait_for_exit() noexcept {
  if (handle_ == -1) return;
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(handle_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}

// The child leads its own process group, so the group's id is its pid.
namespace {
std::optional<OsError> signal_group(std::intptr_t group, int signal, const char* what) noexcept {
  if (group == -1 || ::kill(-static_cast<pid_t>(group), signal) == 0) return std::nullopt;
  return last_os_error(what);
}
}  // namespace

std::optional<OsError> ChildProcess::terminate() noexcept { return signal_group(handle_, SIGTERM, "SIGTERM to the tool"); }

std::optional<OsError> ChildProcess::kill() noexcept { return signal_group(handle_, SIGKILL, "SIGKILL to the tool"); }

std::variant<ChildProcess, OsError> spawn_process(const std::filesystem::path& program,
                                                  const std::vector<std::string>& args,
                                                  const std::optional<std::filesystem::path>& cwd) {
  OsError error;
  Fd out_read, out_write, err_read, err_write;
  if (!make_pipe(out_read, out_write, error) || !make_pipe(err_read, err_write, error)) return error;

  // The working directory is opened here, so a missing one is reported as such instead
  // of as the child's ENOENT, which reads like a missing program.
  Fd cwd_fd;
  if (cwd) {
    cwd_fd.reset(::open(cwd->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (cwd_fd.get() < 0) return last_os_error("working directory " + path_display(*cwd));
  }

  SpawnSetup setup;
  int rc = posix_spawn_file_actions_adddup2(&setup.actions, out_write.get(), STDOUT_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, err_write.get(), STDERR_FILENO);
  if (rc == 0 && cwd) rc = posix_spawn_file_actions_addfchdir_np(&setup.actions, cwd_fd.get());
  // The child starts with every signal at its default action and none blocked, whatever
  // this process (or the thread that spawns) has set up.
  sigset_t no_signals, all_signals;
  sigemptyset(&no_signals);
  sigfillset(&all_signals);
  sigdelset(&all_signals, SIGKILL);
  sigdelset(&all_signals, SIGSTOP);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attributes, &no_signals);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attributes, &all_signals);
  // A process group of its own: Stop reaches everything the tool starts, and a terminal's
  // Ctrl+C reaches only us (we then wait for the tool as for a close).
  if (rc == 0) rc = posix_spawnattr_setpgroup(&setup.attributes, 0);
  if (rc == 0)
    rc = posix_spawnattr_setflags(&setup.attributes,
                                  POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  if (rc != 0) return os_error(rc, "cannot prepare the child process");

  // A relative program is meant relative to our directory, not to the child's.
  std::filesystem::path exec_path = program;
  if (cwd && program.is_relative()) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(program, ec);
    if (!ec) exec_path = std::move(absolute);
  }

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  // glibc's posix_spawn waits until the child has exec'd, so a program that is missing,
  // a directory or not executable comes back here as the error.
  rc = posix_spawn(&pid, exec_path.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (rc != 0) return os_error(rc);

  // Close our copies of the write ends, or the readers never see the end of the streams.
  out_write.reset();
  err_write.reset();
  return ChildProcess(pid, -1, PipeReader(out_read.release()), PipeReader(err_read.release()));
}

}  // namespace vexlo
