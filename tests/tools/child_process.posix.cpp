/*
 * Starts a program with fork and execv, gathers its two output streams in one poll loop and folds
 * the wait status into a single exit code. The order in run_child matters: the argument array is
 * built before the fork, the parent drops its write ends before it reads, and waitpid runs after
 * the read loop, so a child that prints more than a pipe holds can still finish.
 */
#include "tools/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace vexlo::test {

namespace {

// Death by a signal becomes 128 plus its number, as shells report it: SIGKILL, 9, gives 137.
int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

ChildResult run_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd) {
  ChildResult r;
  // Everything the child needs is built before fork: after it only exec-safe calls run.
  std::string prog = program.string();
  std::string dir = cwd.string();
  std::vector<std::string> argv_store{prog};
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  // These pointers refer into argv_store, so it must not change from here until execv, which needs
  // the closing null entry.
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  // O_CLOEXEC makes the original pipe descriptors vanish at exec; the copies dup2 puts on 1 and 2
  // do not carry the flag and stay open.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    r.spawn_error = std::strerror(errno);
    return r;
  }
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    r.spawn_error = std::strerror(errno);
    close(out_pipe[0]);
    close(out_pipe[1]);
    return r;
  }
  pid_t pid = fork();
  if (pid < 0) {
    r.spawn_error = std::strerror(errno);
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    return r;
  }
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(out_pipe[1], 1) < 0 || dup2(err_pipe[1], 2) < 0 ||
        chdir(dir.c_str()) != 0) {
      // _exit skips the atexit handlers and stdio buffers copied from the parent, which exit would
      // run and flush a second time.
      _exit(126);
    }
    execv(prog.c_str(), argv.data());
    _exit(127);
  }
  // Close our copies of the write ends, or the reads never see end of stream.
  close(out_pipe[1]);
  close(err_pipe[1]);

  int status = 0;
  std::optional<std::chrono::steady_clock::time_point> first_output;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open_streams = 2;
  char buf[8192];
  while (open_streams > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(fds[i].fd);
        // poll ignores entries with a negative descriptor, so the finished stream drops out while
        // the other is still read.
        fds[i].fd = -1;
        --open_streams;
        continue;
      }
      if (i == 0 && !first_output) first_output = std::chrono::steady_clock::now();
      sinks[i]->append(buf, static_cast<size_t>(n));
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  if (first_output) r.streamed_for = std::chrono::steady_clock::now() - *first_output;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.exit_code = exit_code_of(status);
  if (r.exit_code == 127 || r.exit_code == 126) r.spawn_error = "exec or chdir failed in the child";
  return r;
}

}  // namespace vexlo::test
