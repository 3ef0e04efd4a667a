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
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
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
