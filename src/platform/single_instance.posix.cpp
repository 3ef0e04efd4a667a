#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/single_instance.h"

namespace vexlo {
namespace {

// How long a later start waits for the holder to raise its window, and the holder for
// its window to be raised.
constexpr int kAnswerMs = 5000;
constexpr std::chrono::milliseconds kRaiseLimit{3000};

// An abstract socket's name: in no folder, never left behind, gone with the last process
// that has the socket open. One per user, as the window can only come up on that user's
// desktop.
struct Address {
  sockaddr_un addr{};
  socklen_t size = 0;
};

Address address_for(const std::string& key) {
  Address a;
  a.addr.sun_family = AF_UNIX;
  const std::string name = "vexlo-tool." + std::to_string(getuid()) + "." + key;
  std::memcpy(a.addr.sun_path + 1, name.data(), name.size());  // sun_path[0] stays 0
  a.size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return a;
}

// Waits until `fd` can be read, at most `ms`; false on a timeout or an error.
bool readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  int r;
  while ((r = poll(&p, 1, ms)) < 0 && errno == EINTR) {
  }
  return r > 0;
}

// The name is open to every user of the machine: only a peer of this user counts.
bool same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

// True when the holder answered: its window is in front.
bool ask_holder(const Address& a) {
  int fd = -1;
  bool connected = false;
  // A holder that has its name but is not listening yet refuses for a moment.
  for (int tries = 0; !connected && tries < 20; ++tries) {  // a second
    if (fd >= 0) {
      close(fd);
      usleep(50 * 1000);
    }
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    connected = connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.size) == 0;
    if (!connected && errno != ECONNREFUSED) break;
  }
  char answer = 0;
  const bool answered = connected && same_user(fd) && send(fd, "raise\n", 6, MSG_NOSIGNAL) == 6 &&
                        readable(fd, kAnswerMs) && read(fd, &answer, 1) == 1;
  if (fd >= 0) close(fd);
  return answered;
}

}  // namespace

struct SingleInstance::Os {
  int listener = -1;
  int stop[2] = {-1, -1};  // written to end the thread
};

SingleInstance::SingleInstance() : os_(std::make_unique<Os>()) {}

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::filesystem::path& folder, Claim& outcome) {
  outcome = Claim::Unguarded;
  const Address a = address_for(instance_key(folder));
  // Not inherited: a tool started from the window (or one it left running) must not
  // keep the name after the window has gone.
  int fd = -1;
  // A holder that does not answer is on its way out (a start that failed) or stuck: once
  // it has had its time, the name is tried again, and if it is still held this start runs
  // without the guard rather than not at all.
  for (int attempt = 0; fd < 0 && attempt < 2; ++attempt) {
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.size) == 0) break;
    const int error = errno;
    close(fd);
    fd = -1;
    if (error != EADDRINUSE) return nullptr;
    if (ask_holder(a)) {
      outcome = Claim::Raised;
      return nullptr;
    }
  }
  if (fd < 0) return nullptr;
  if (::listen(fd, 8) != 0) {
    close(fd);
    return nullptr;
  }
  std::unique_ptr<SingleInstance> held(new SingleInstance());
  held->os_->listener = fd;
  outcome = Claim::First;
  return held;
}

void SingleInstance::listen(std::function<void()> wake) {
  if (thread_.joinable() || pipe2(os_->stop, O_CLOEXEC) != 0) return;
  wake_ = std::move(wake);
  thread_ = std::thread([this] { serve(); });
}

void SingleInstance::serve() {
  for (;;) {
    pollfd p[2] = {{os_->listener, POLLIN, 0}, {os_->stop[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    const int c = accept4(os_->listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    if (!same_user(c)) {  // another user's program: no window of ours goes up for it
      close(c);
      continue;
    }
    char buffer[16];
    // Whatever it says, a connection is a request; one that says nothing in a second is not.
    if (readable(c, 1000) && read(c, buffer, sizeof buffer) > 0) {
      request();
      wait_for_raised(kRaiseLimit);
      (void)!send(c, "k", 1, MSG_NOSIGNAL);
    }
    close(c);
  }
}

void SingleInstance::stop_listening() {
  stop_serving();
  if (thread_.joinable()) {
    (void)!write(os_->stop[1], "x", 1);
    thread_.join();
  }
}

SingleInstance::~SingleInstance() {
  stop_listening();
  for (int fd : {os_->stop[0], os_->stop[1], os_->listener})
    if (fd >= 0) close(fd);
}

}  // namespace vexlo
