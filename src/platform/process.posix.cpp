#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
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

// The tools this process has started and not yet waited for: their zombies are kept on
// purpose (see wait_for_exit) and must not be reaped as orphans are.
std::mutex tools_mutex;
std::set<pid_t>& tools() {
  static std::set<pid_t> pids;
  return pids;
}

// Reaps the zombies among our children that are not tools we wait for: what a tool left
// behind, handed to us by the subreaper rule once its parent was gone.
void reap_orphans() {
#ifdef __linux__
  std::vector<pid_t> children;
  for (std::int64_t pid : descendant_processes()) children.push_back(static_cast<pid_t>(pid));
  for (pid_t pid : children) {
    {
      std::lock_guard lock(tools_mutex);
      if (tools().count(pid) != 0) continue;
    }
    // Only our own children can be waited for; the rest fail at once with ECHILD.
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) < 0 && errno == EINTR) {
    }
  }
#endif
}

// Signals every process descended from us, whatever its session: a tool's daemon that
// called setsid() is beyond its process group but, with us its subreaper, still ours.
void signal_descendants(int signal) {
  for (std::int64_t pid : descendant_processes()) ::kill(static_cast<pid_t>(pid), signal);
}

void become_subreaper() {
#ifdef __linux__
  static std::once_flag once;
  std::call_once(once, [] { ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); });
#endif
}

// "No such file or directory" from exec of a file that is there means that what runs it is
// missing: for a script, the interpreter its "#!" line names. That one, when it is so.
std::optional<std::string> missing_interpreter(const std::filesystem::path& program) {
  const int fd = ::open(program.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char line[256];
  ssize_t n;
  do n = ::read(fd, line, sizeof line);
  while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n < 3 || line[0] != '#' || line[1] != '!') return std::nullopt;
  std::string_view rest(line + 2, static_cast<std::size_t>(n) - 2);
  rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
  const std::string_view interpreter = rest.substr(0, rest.find_first_of(" \t\r\n"));
  if (interpreter.empty()) return std::nullopt;
  const std::string path(interpreter);
  if (::access(path.c_str(), F_OK) == 0) return std::nullopt;
  return path_display(std::filesystem::path(path));
}

}  // namespace

std::vector<std::int64_t> descendant_processes() {
  std::vector<std::int64_t> found;
#ifdef __linux__
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  std::unordered_multimap<std::int64_t, std::int64_t> children;  // parent -> child
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char stat[512];
    const ssize_t n = ::read(fd, stat, sizeof stat - 1);
    ::close(fd);
    if (n <= 0) continue;
    stat[n] = '\0';
    // "pid (name) state ppid ...": the name may hold spaces and parentheses of its own.
    const char* close_paren = std::strrchr(stat, ')');
    if (close_paren == nullptr) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(close_paren + 1, " %c %ld", &state, &parent) != 2) continue;
    children.emplace(parent, pid);
  }
  ::closedir(proc);
  std::vector<std::int64_t> todo{::getpid()};
  while (!todo.empty()) {
    const std::int64_t parent = todo.back();
    todo.pop_back();
    const auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      found.push_back(it->second);
      todo.push_back(it->second);
    }
  }
#endif
  return found;
}

ReadResult PipeReader::read(char* buffer, std::size_t size) noexcept {
  for (;;) {
    if (cancel_ != kInvalid) {
      pollfd fds[2] = {{static_cast<int>(handle_), POLLIN, 0}, {static_cast<int>(cancel_), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return {0, errno};
      }
      if (fds[1].revents != 0) return {0, 0};  // abandoned: read as the end
    }
    const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n >= 0) return {static_cast<std::size_t>(n), 0};
    if (errno != EINTR) return {0, errno};
  }
}

void PipeReader::close() noexcept {
  if (handle_ != kInvalid) ::close(static_cast<int>(std::exchange(handle_, kInvalid)));
  if (cancel_ != kInvalid) ::close(static_cast<int>(std::exchange(cancel_, kInvalid)));
}

ChildProcess::~ChildProcess() {
  if (handle_ != -1) wait();
  if (group_ != -1) ::close(static_cast<int>(group_));
}

std::int32_t ChildProcess::wait() noexcept {
  if (handle_ == -1) return -1;
  const auto pid = static_cast<pid_t>(std::exchange(handle_, -1));
  int status = 0;
  pid_t result;
  do {
    result = ::waitpid(pid, &status, 0);
  } while (result < 0 && errno == EINTR);
  {
    std::lock_guard lock(tools_mutex);
    tools().erase(pid);
  }
  reap_orphans();
  if (result < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool ChildProcess::output_held() const {
#ifdef __linux__
  for (std::int64_t pid : descendant_processes()) {
    if (pid == handle_) continue;
    char dir_path[64];
    std::snprintf(dir_path, sizeof dir_path, "/proc/%lld/fd", static_cast<long long>(pid));
    DIR* dir = ::opendir(dir_path);
    if (dir == nullptr) {
      // Gone meanwhile: it holds nothing. One whose files cannot be read (made non-dumpable,
      // setuid) may hold them, as where nothing tells.
      if (errno == EACCES || errno == EPERM) return true;
      continue;
    }
    bool holds = false;
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      char link_path[384], target[64];
      std::snprintf(link_path, sizeof link_path, "%s/%s", dir_path, entry->d_name);
      const ssize_t n = ::readlink(link_path, target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      unsigned long long inode = 0;
      if (std::sscanf(target, "pipe:[%llu]", &inode) == 1 && (inode == pipe_ids_[0] || inode == pipe_ids_[1]))
        holds = true;
    }
    ::closedir(dir);
    if (holds) return true;
  }
  return false;
#else
  return true;  // nothing tells: what holds the pipes is taken to be left behind
#endif
}

void ChildProcess::abandon_output() noexcept {
  if (group_ == -1) return;
  const std::uint64_t one = 1;
  (void)!::write(static_cast<int>(group_), &one, sizeof one);
}

void ChildProcess::wait_for_exit() noexcept {
  if (handle_ == -1) return;
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(handle_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}

namespace {
// A group with no process left in it (ESRCH) has nothing to end: no refusal.
std::optional<OsError> signal_group(std::intptr_t group, int signal, const char* what) noexcept {
  if (::kill(-static_cast<pid_t>(group), signal) == 0 || errno == ESRCH) return std::nullopt;
  return last_os_error(what);
}
}  // namespace

// The child leads its own process group, so the group's id is its pid. What left the
// group (a daemon in a session of its own) is reached as our descendant.
std::optional<OsError> ChildProcess::terminate() noexcept {
  if (handle_ == -1) return std::nullopt;
  auto refused = signal_group(handle_, SIGTERM, "SIGTERM to the tool");
  signal_descendants(SIGTERM);
  return refused;
}

std::optional<OsError> ChildProcess::kill() noexcept {
  if (handle_ == -1) return std::nullopt;
  auto refused = signal_group(handle_, SIGKILL, "SIGKILL to the tool");
  signal_descendants(SIGKILL);
  return refused;
}

Result<ChildProcess> spawn_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                   const std::optional<std::filesystem::path>& cwd) {
  become_subreaper();
  reap_orphans();
  OsError error;
  Fd out_read, out_write, err_read, err_write;
  if (!make_pipe(out_read, out_write, error) || !make_pipe(err_read, err_write, error)) return error;
  // One eventfd ends both pipes' reads; each pipe holds a descriptor of its own for it.
  Fd cancel(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (cancel.get() < 0) return last_os_error("cannot create an event");
  Fd out_cancel(::fcntl(cancel.get(), F_DUPFD_CLOEXEC, 3)), err_cancel(::fcntl(cancel.get(), F_DUPFD_CLOEXEC, 3));
  if (out_cancel.get() < 0 || err_cancel.get() < 0) return last_os_error("cannot create an event");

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
  // a directory or not executable comes back here as the error. The tool is listed before
  // it can die, so that no orphan reaping takes its zombie from its wait.
  std::unique_lock listing(tools_mutex);
  rc = posix_spawn(&pid, exec_path.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (rc == ENOENT) {
    if (auto missing = missing_interpreter(exec_path))
      return OsError{{}, rc, "the interpreter " + *missing + " named on its #! line does not exist"};
  }
  if (rc != 0) return os_error(rc);
  tools().insert(pid);
  listing.unlock();

  // Close our copies of the write ends, or the readers never see the end of the streams.
  out_write.reset();
  err_write.reset();
  struct stat out_stat {
  }, err_stat{};
  ::fstat(out_read.get(), &out_stat);
  ::fstat(err_read.get(), &err_stat);
  ChildProcess child(pid, cancel.release(), PipeReader(out_read.release(), out_cancel.release()),
                     PipeReader(err_read.release(), err_cancel.release()));
  child.pipe_ids_[0] = static_cast<std::uint64_t>(out_stat.st_ino);
  child.pipe_ids_[1] = static_cast<std::uint64_t>(err_stat.st_ino);
  return child;
}

}  // namespace vexlo
