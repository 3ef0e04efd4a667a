// One window per folder: the claim on a folder's name, a later start's request reaching the
// holder, and the name going with the holder.
#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "support/scratch_dir.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstring>
#endif

namespace vexlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Claim = SingleInstance::Claim;

TEST(InstanceKey, SameFolderHoweverWrittenOtherFolderOtherKey) {
  test::ScratchDir dir;
  fs::create_directories(dir.path() / "a" / "sub");
  fs::create_directories(dir.path() / "b");
  const std::string key = instance_key(dir.path() / "a");
  EXPECT_EQ(key.size(), 16u);
  EXPECT_EQ(instance_key(dir.path() / "a" / ""), key);
  EXPECT_EQ(instance_key(dir.path() / "a" / "sub" / ".."), key);
  EXPECT_EQ(instance_key(dir.path() / "b" / ".." / "a"), key);
  EXPECT_NE(instance_key(dir.path() / "b"), key);
  EXPECT_NE(instance_key(dir.path() / "a" / "sub"), key);
#ifdef _WIN32
  EXPECT_EQ(instance_key(fs::path(dir.path().wstring() + L"\\A")), key) << "letter case is no other folder on Windows";
#endif
}

// Waits for `condition`, at most 10 s.
template <typename F>
bool eventually(F condition) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  return condition();
}

TEST(SingleInstanceClaim, LaterStartAsksTheHolderAndWaitsForItsWindow) {
  test::ScratchDir dir;
  Claim outcome{};
  auto first = SingleInstance::claim(dir.path(), outcome);
  ASSERT_EQ(outcome, Claim::First);
  ASSERT_TRUE(first);
  std::atomic<int> wakes{0};
  first->listen([&] { ++wakes; });
  EXPECT_FALSE(first->take_raise_request());

  // Another folder is another claim, at the same time.
  test::ScratchDir other;
  Claim other_outcome{};
  auto elsewhere = SingleInstance::claim(other.path(), other_outcome);
  EXPECT_EQ(other_outcome, Claim::First);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto later = std::async(std::launch::async, [&] {
      Claim c{};
      auto held = SingleInstance::claim(dir.path() / "." / "", c);
      return std::pair(c, held != nullptr);
    });
    ASSERT_TRUE(eventually([&] { return wakes == round + 1; })) << "the holder's loop is woken";
    EXPECT_TRUE(first->take_raise_request());
    EXPECT_FALSE(first->take_raise_request()) << "one request, taken once";
    EXPECT_EQ(later.wait_for(200ms), std::future_status::timeout) << "the later start waits for the window";
    first->raised();
    ASSERT_EQ(later.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(later.get(), std::pair(Claim::Raised, false));
  }
  EXPECT_FALSE(elsewhere->take_raise_request());

  first.reset();
  auto next = SingleInstance::claim(dir.path(), outcome);
  EXPECT_EQ(outcome, Claim::First) << "the name went with its holder";
}

// A holder that never answers (stuck, or not listening yet) does not keep a later start
// from running; one that goes while it is asked leaves the name to it.
TEST(SingleInstanceClaim, AHolderThatDoesNotAnswerDoesNotHoldUpALaterStart) {
  test::ScratchDir dir;
  Claim outcome{};
  auto first = SingleInstance::claim(dir.path(), outcome);
  ASSERT_EQ(outcome, Claim::First);
  const auto started = std::chrono::steady_clock::now();
  Claim later{};
  EXPECT_FALSE(SingleInstance::claim(dir.path(), later));
  EXPECT_EQ(later, Claim::Unguarded) << "it runs, without the guard";
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s) << "it gives up waiting";

  auto asking = std::async(std::launch::async, [&] {
    Claim c{};
    auto held = SingleInstance::claim(dir.path(), c);
    return std::pair(c, held != nullptr);
  });
  std::this_thread::sleep_for(500ms);
  first.reset();  // a start that failed after its claim
  ASSERT_EQ(asking.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(asking.get(), std::pair(Claim::First, true));
}

#ifndef _WIN32
// The folder's name is open to every user of the machine: another user's program that takes
// it first and answers is no window of ours, and this start runs (without the guard) instead
// of ending as if its window had come up. Needs root, to be that other user.
TEST(SingleInstanceClaim, AnotherUsersHolderIsNotAnswerEnough) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to run a holder as another user";
  test::ScratchDir dir;
  const std::string name = "vexlo-tool." + std::to_string(getuid()) + "." + instance_key(dir.path());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const char byte = bind(fd, reinterpret_cast<const sockaddr*>(&addr), size) == 0 && ::listen(fd, 8) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &byte, 1);
    for (;;) {  // answers every request as a holder would
      const int c = accept(fd, nullptr, nullptr);
      char buffer[16];
      if (c >= 0 && read(c, buffer, sizeof buffer) > 0) (void)!write(c, "k", 1);
      if (c >= 0) close(c);
    }
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  Claim outcome{};
  const bool held = SingleInstance::claim(dir.path(), outcome) != nullptr;
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_EQ(byte, 'y') << "the other user could not take the name";
  EXPECT_FALSE(held);
  EXPECT_EQ(outcome, Claim::Unguarded) << "a stranger's answer ended this start";
}

// A holder killed outright leaves nothing that blocks the next start.
TEST(SingleInstanceClaim, AKilledHolderLeavesTheNameFree) {
  test::ScratchDir dir;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Claim c{};
    auto held = SingleInstance::claim(dir.path(), c);
    if (held) held->listen([&] { held->raised(); });  // a window that comes up at once
    const char byte = c == Claim::First ? 'y' : 'n';
    (void)!write(ready[1], &byte, 1);
    for (;;) pause();
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  ASSERT_EQ(byte, 'y');
  Claim outcome{};
  EXPECT_FALSE(SingleInstance::claim(dir.path(), outcome));
  EXPECT_EQ(outcome, Claim::Raised) << "held while the child lives";
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  auto next = SingleInstance::claim(dir.path(), outcome);
  EXPECT_EQ(outcome, Claim::First);
}
#endif

}  // namespace
}  // namespace vexlo
