// "Clear log" after a burst of output gives back what the runner kept for it.
#include <gtest/gtest.h>

#include "app/dist_fixture.h"

namespace vexlo::test {
namespace {

using Rx = EventReceiver;

class ClearLog : public DistFixture {};

TEST_F(ClearLog, ReleasesTheBuffersABurstLeftInThePool) {
  frame();
  app.runner.start(VEXLO_RUNNER_CHILD, {"lines:50000:100", "both:5000"}, std::nullopt);
  run_until_idle();
  EXPECT_EQ(app.log.line_count(), 1u + 50000u + 10000u + 1u);
  ASSERT_GT(app.runner.rx.pool_size().spares, 0u) << "the frames gave no buffers back to reuse";

  ASSERT_TRUE(click("Clear log"));
  EXPECT_EQ(app.log.text(), "");
  const Rx::PoolSize pool = app.runner.rx.pool_size();
  EXPECT_EQ(pool.spares, 0u);
  EXPECT_EQ(pool.buffer_capacity, 0u);

  // The runner works as before: the next job's lines arrive.
  app.runner.start(VEXLO_RUNNER_CHILD, {"out:next\\n"}, std::nullopt);
  run_until_idle();
  EXPECT_NE(app.log.text().find("\nnext\n"), std::string::npos) << app.log.text();
}

}  // namespace
}  // namespace vexlo::test
