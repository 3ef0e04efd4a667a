#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "shell/end_requests.h"

namespace vexlo {
namespace {

constexpr int kEndings[] = {SIGTERM, SIGINT, SIGHUP};

// The self-pipe: the handler may do no more than write to it, so the work is done by the
// thread that reads it. A byte 1 is an ending; 0 tells the thread to finish.
int g_pipe[2] = {-1, -1};

extern "C" void on_ending(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a wake-up; nothing is lost by dropping this one.
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

EndRequests::EndRequests(void (*wake)()) : wake_(wake) {
  if (::pipe2(g_pipe, O_CLOEXEC) != 0) return;  // the endings then keep their default action
  ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
  thread_ = std::thread([this] {
    for (;;) {
      char byte = 0;
      const ssize_t n = ::read(g_pipe[0], &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || byte == 0) return;
      count_.fetch_add(1);
      if (wake_) wake_();
    }
  });
  struct sigaction action {};
  action.sa_handler = on_ending;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kEndings) ::sigaction(signal, &action, nullptr);
}

EndRequests::~EndRequests() {
  if (!thread_.joinable()) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal : kEndings) ::sigaction(signal, &action, nullptr);
  // The write end is non-blocking: after a flood of endings the pipe may be full; the
  // thread is then reading it empty and comes back for our byte.
  const char stop = 0;
  while (::write(g_pipe[1], &stop, 1) < 0 && (errno == EINTR || errno == EAGAIN)) ::usleep(1000);
  thread_.join();
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace vexlo
