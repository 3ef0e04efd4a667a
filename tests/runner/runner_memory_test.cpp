// What the runner keeps after a burst of output, and how it lets a job finish once the
// window has gone.
#include "runner/job_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "runner_test_support.h"

namespace vexlo {
namespace {

using Rx = EventReceiver;

// Lines of many lengths, drained the way the frame loop does: once the job has ended the
// pool is cut to a few blocks, and release_spare_buffers leaves nothing behind.
TEST(RunnerMemory, ABurstLeavesABoundedPoolThatReleaseFrees) {
  JobRunner runner;
  runner.start(test::kChild, {"lines:40000:100", "lines:40000:300", "both:5000"}, std::nullopt);
  const auto events = test::drain_until_exited(runner, std::chrono::seconds(120), true);
  ASSERT_EQ(events.size(), 1u + 80000u + 10000u + 1u);
  // The frame loop reads until nothing is waiting; that last read lets the last take go.
  RunnerEvent none;
  ASSERT_EQ(runner.rx.try_recv(none), TryRecv::Empty);
  Rx::PoolSize size = runner.rx.pool_size();
  EXPECT_GT(size.spares, 0u) << "nothing was pooled: the frame loop's buffers are not reused";
  EXPECT_LE(size.spares, Rx::kIdleSpares) << "the job has ended, yet its pool was kept whole";
  EXPECT_LE(size.buffer_capacity, 2 * Rx::kMaxKeptCapacity);

  runner.release_spare_buffers();
  size = runner.rx.pool_size();
  EXPECT_EQ(size.spares, 0u);
  EXPECT_EQ(size.buffer_capacity, 0u);
}

TEST(RunnerMemory, DiscardUntilIdleReturnsAtOnceWhenIdle) {
  JobRunner runner;
  const auto start = std::chrono::steady_clock::now();
  runner.discard_until_idle();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// After the window closes, the tool (and whatever holds its pipes) runs to its own end with
// its output still read: half a megabyte on each stream, more than a pipe holds, and a
// grandchild that writes after its parent has gone. Only then does the wait return.
TEST(RunnerMemory, DiscardUntilIdleReadsEverythingToTheJobsEnd) {
  JobRunner runner;
  runner.start(test::kChild, {"both:5000", "grandchild:400:late line\\n", "exit:3"}, std::nullopt);
  const auto start = std::chrono::steady_clock::now();
  runner.discard_until_idle();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400))
      << "returned before the grandchild had written and closed the pipes";
  EXPECT_FALSE(runner.running.has_value());
  RunnerEvent event;
  EXPECT_EQ(runner.rx.try_recv(event), TryRecv::Empty) << "events left behind the Exited";
}

// The program ends right after this wait: no thread of the runner may still be at work
// then, not even one that has sent its last event. Each thread here lingers a little after
// its work, so a job thread merely let go would still be counted.
TEST(RunnerMemory, DiscardUntilIdleWaitsForTheJobsThreadAndPausesBetweenPolls) {
  std::atomic<int> alive{0};
  JobRunner runner([&alive](std::function<void()> body) -> Result<std::thread> {
    ++alive;
    return std::thread([&alive, body = std::move(body)]() mutable {
      body();
      body = nullptr;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      --alive;
    });
  });
  runner.start(test::kChild, {"grandchild:300:late\\n"}, std::nullopt);
  int pauses = 0;
  runner.discard_until_idle([&pauses] {
    ++pauses;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  EXPECT_FALSE(runner.running.has_value());
  EXPECT_GT(pauses, 0) << "the wait never paused";
  EXPECT_EQ(alive.load(), 0) << "a thread of the job outlived the wait";
}

}  // namespace
}  // namespace vexlo
