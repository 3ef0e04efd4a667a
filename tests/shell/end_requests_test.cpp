// The endings the system lets us catch become a request and a wake-up, and the process
// lives on: SIGTERM, SIGINT and SIGHUP sent to ourselves for real (POSIX only).
#include "shell/end_requests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <signal.h>
#include <unistd.h>

namespace vexlo {
namespace {

std::atomic<int> g_wakes{0};

TEST(EndRequests, EachCatchableEndingIsARequestAndAWakeUp) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    g_wakes = 0;
    EndRequests endings([] { ++g_wakes; });
    EXPECT_FALSE(endings.requested());
    // A second one, as an impatient operator sends, is caught as well.
    for (int sent = 1; sent <= 2; ++sent) {
      ASSERT_EQ(::kill(::getpid(), signal), 0);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (g_wakes < sent && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(endings.requested());
    EXPECT_EQ(endings.count(), 2u);
    EXPECT_EQ(g_wakes.load(), 2);
  }
  // Afterwards the endings have their default action again.
  struct sigaction current {};
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace vexlo
