// Stop: the tool and everything it started end, the log gets one "Stopping" line and one
// exit line, whenever the stop comes. Real children throughout: runner_child, which can
// start a grandchild that holds both pipes and records every process id it makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "runner_test_support.h"
#include "support/eventually.h"
#include "support/processes.h"

namespace vexlo {
namespace {

using namespace std::chrono_literals;
using test::kChildLabel;
using Events = std::vector<RunnerEvent>;

#ifdef _WIN32
constexpr std::int32_t kStoppedCode = 1;  // what TerminateJobObject is given
#else
constexpr std::int32_t kStoppedCode = -1;  // ended by a signal
#endif

const std::string kStopping = "Stopping " + kChildLabel + "\xE2\x80\xA6";

std::vector<long> read_pids(const std::filesystem::path& file) {
  std::istringstream in(test::read_bytes(file));
  std::vector<long> pids;
  for (long pid; in >> pid;) pids.push_back(pid);
  return pids;
}

struct PidFile {
  test::ScratchDir dir;
  std::filesystem::path file = dir.path() / "pids.txt";
  PidFile() { test::set_env("VEXLO_CHILD_PID_FILE", file.string().c_str()); }
  ~PidFile() { test::set_env("VEXLO_CHILD_PID_FILE", nullptr); }
  // Waits until `count` processes have recorded themselves.
  std::vector<long> wait_for(std::size_t count) {
    std::vector<long> pids;
    test::eventually([&] { return (pids = read_pids(file)).size() >= count; }, 30s,
                     [] { std::this_thread::sleep_for(10ms); });
    return pids;
  }
};

struct HungCase {
  const char* name;
  std::vector<std::string> args;
};

// A tool that started a grandchild holding both pipes; both sleep for a minute. Asked to
// stop, both end and the exit line comes well within 5 s; where SIGTERM is ignored, the
// kill that follows 3 s later ends them.
// The process's own ending calls: taken by the system while the child runs, and nothing to
// do (no error) once it has been waited for.
TEST(ChildProcessEnd, TerminateAndKillReturnNoErrorWhenTakenOrNotNeeded) {
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "kill" : "terminate");
    auto spawned = spawn_process(test::kChild, {"sleep:60000"}, std::nullopt);
    ASSERT_TRUE(spawned.ok()) << spawned.error().text();
    ChildProcess& child = spawned.value();
    const std::optional<OsError> refused = force ? child.kill() : child.terminate();
    EXPECT_FALSE(refused) << refused->text();
    EXPECT_EQ(child.wait(), kStoppedCode);
    EXPECT_FALSE(child.terminate());
    EXPECT_FALSE(child.kill());
  }
}

TEST(JobStop, EndsTheToolAndItsGrandchildHoldingThePipes) {
  std::vector<HungCase> cases = {{"obeys", {"out:working\\n", "grandchild:60000:late", "sleep:60000"}}};
#ifndef _WIN32
  cases.push_back({"ignores SIGTERM", {"ignore-term", "out:working\\n", "grandchild:60000:late", "sleep:60000"}});
#endif
  for (const HungCase& c : cases) {
    SCOPED_TRACE(c.name);
    PidFile pids;
    JobRunner runner;
    runner.start(test::kChild, c.args, std::nullopt);
    const std::vector<long> started = pids.wait_for(2);
    ASSERT_EQ(started.size(), 2u);
    ASSERT_FALSE(runner.stopping());

    const auto stop_at = std::chrono::steady_clock::now();
    EXPECT_TRUE(runner.stop());
    EXPECT_TRUE(runner.stopping());
    const Events events = test::drain_until_exited(runner, 5s);
    EXPECT_LT(std::chrono::steady_clock::now() - stop_at, 5s);

    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), RunnerEvent(Exited{kChildLabel, kStoppedCode}));
    EXPECT_EQ(test::lines_of<Stdout>(events), std::vector<std::string>{"working"});
    EXPECT_EQ(std::count(events.begin(), events.end(), RunnerEvent(Info{kStopping})), 1);
    EXPECT_FALSE(test::any_alive_after(started)) << "a process of the stopped tool lives on";
    EXPECT_FALSE(runner.stop()) << "nothing runs any more";
  }
}

// A stop right after start, before the tool has written anything and perhaps before it is
// even started, still ends it; a second click adds nothing.
TEST(JobStop, StopBeforeAnyOutputAndTwice) {
  PidFile pids;
  JobRunner runner;
  EXPECT_FALSE(runner.stop()) << "no job";
  runner.start(test::kChild, {"sleep:60000", "out:late\\n"}, std::nullopt);
  EXPECT_TRUE(runner.stop());
  EXPECT_FALSE(runner.stop());
  const Events events = test::drain_until_exited(runner, 5s);
  EXPECT_EQ(events, Events({Info{test::child_echo({"sleep:60000", "out:late\\n"})}, Info{kStopping},
                            Exited{kChildLabel, kStoppedCode}}));
  // The tool may have been stopped before it could record itself.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(test::any_alive_after(read_pids(pids.file)));
  EXPECT_TRUE(test::stays_quiet(runner));
}

// A stop that meets the tool's own end: whichever wins, one exit line, and a "Stopping"
// line only ahead of it. The stop lands at a different moment each round.
TEST(JobStop, StopRacingTheToolsOwnExitGivesOneExitLine) {
  // The stops are spread over one and a half times what a whole run takes here.
  const auto began = std::chrono::steady_clock::now();
  test::run_child({"out:bye\\n", "exit:3"});
  const auto run_time = std::chrono::steady_clock::now() - began;
  constexpr int kRounds = 40;
  int stopped = 0, finished = 0;
  for (int round = 0; round < kRounds; ++round) {
    JobRunner runner;
    runner.start(test::kChild, {"out:bye\\n", "exit:3"}, std::nullopt);
    std::this_thread::sleep_for(run_time * 3 * round / (2 * kRounds));
    const bool asked = runner.stop();
    // The exit line must come, once; how soon is not this test's matter. A tool that ends as
    // Stop arrives can still count in its job for a moment, which costs the pipes' grace.
    const Events events = test::drain_until_exited(runner, 20s);
    ASSERT_FALSE(events.empty());
    const auto* exited = std::get_if<Exited>(&events.back());
    ASSERT_NE(exited, nullptr);
    EXPECT_TRUE(exited->code == 3 || exited->code == kStoppedCode) << exited->code;
    EXPECT_EQ(std::count(events.begin(), events.end(), RunnerEvent(Info{kStopping})), asked ? 1 : 0);
    EXPECT_TRUE(test::stays_quiet(runner, 20ms)) << "a second exit line";
    (exited->code == 3 ? finished : stopped) += 1;
  }
  // Not a requirement, but a race that never went both ways tested only one side.
  std::printf("stop won %d times, the tool's own end %d times\n", stopped, finished);
}

}  // namespace
}  // namespace vexlo

namespace vexlo {
namespace {

const std::string kLeftBehind =
    "(a process " + kChildLabel + " left behind still held its output, which is no longer read)";

// A tool whose daemon left its process group (POSIX: a session of its own; Windows: it asked
// to break away from the job) and keeps writing into the tool's pipes. Stop ends the daemon
// too, whether the tool still runs or has ended already, and the exit line follows.
TEST(JobStop, EndsADaemonThatLeftTheToolsGroup) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::int32_t code;
  } cases[] = {{"the tool runs", {"out:working\\n", "daemon:still here", "sleep:60000"}, kStoppedCode},
               {"the tool has ended", {"out:working\\n", "daemon:still here", "exit:0"}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PidFile pids;
    JobRunner runner;
    runner.pipe_grace = 60s;  // only Stop can end this job
    runner.start(test::kChild, c.args, std::nullopt);
    const std::vector<long> started = pids.wait_for(2);
    ASSERT_EQ(started.size(), 2u);
    // The daemon is writing: its first line has arrived.
    Events events;
    RunnerEvent event;
    test::eventually([&] { return std::count(events.begin(), events.end(), RunnerEvent(Stdout{"still here"})) > 0; },
                     30s,
                     [&] {
                       if (runner.receive(event) == TryRecv::Value) events.push_back(event);
                       else std::this_thread::sleep_for(2ms);
                     });
    ASSERT_GT(std::count(events.begin(), events.end(), RunnerEvent(Stdout{"still here"})), 0);
    if (c.code == 0) {
      // The daemon's first line can come before the tool's own end on a busy machine: Stop
      // must come after it, or it ends the tool too and the case is the other one.
      const auto ended_by = std::chrono::steady_clock::now() + 10s;
      const auto running = [&] { return std::count_if(started.begin(), started.end(), test::process_alive); };
      while (running() > 1 && std::chrono::steady_clock::now() < ended_by) std::this_thread::sleep_for(2ms);
      ASSERT_EQ(running(), 1) << "the tool never ended";
    }

    const auto stop_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(runner.stop());
    const Events rest = test::drain_until_exited(runner, 10s);
    EXPECT_LT(std::chrono::steady_clock::now() - stop_at, 5s);
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back(), RunnerEvent(Exited{kChildLabel, c.code}));
    EXPECT_EQ(std::count(rest.begin(), rest.end(), RunnerEvent(Info{kStopping})), 1);
    EXPECT_EQ(std::count(rest.begin(), rest.end(), RunnerEvent(Info{kLeftBehind})), 0);
    EXPECT_FALSE(test::any_alive_after(started)) << "the daemon lives on";
#ifdef _WIN32
    events.insert(events.end(), rest.begin(), rest.end());
    const std::vector<std::string> err = test::lines_of<Stderr>(events);
    EXPECT_EQ(std::count(err.begin(), err.end(), "breakaway refused"), 1) << "the job let a process leave it";
    const std::vector<std::string> out = test::lines_of<Stdout>(events);
    EXPECT_EQ(std::count(out.begin(), out.end(), "in job: yes"), 1);
#endif
  }
}

// Without a Stop: once the tool has ended with its code, its daemon's hold on the pipes is
// given up after the grace period. The exit line carries the tool's code after one line
// saying why, nothing of the daemon comes after it, and the daemon, whose writes now fail,
// is not waited for.
TEST(JobStop, PipesADaemonHoldsAreGivenUpAfterTheGrace) {
  PidFile pids;
  JobRunner runner;
  runner.pipe_grace = 300ms;
  const auto start_at = std::chrono::steady_clock::now();
  runner.start(test::kChild, {"out:working\\n", "daemon:still here", "exit:7"}, std::nullopt);
  const Events events = test::drain_until_exited(runner, 30s);
  EXPECT_LT(std::chrono::steady_clock::now() - start_at, 10s);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.back(), RunnerEvent(Exited{kChildLabel, 7}));
  EXPECT_EQ(events[events.size() - 2], RunnerEvent(Info{kLeftBehind}));
  EXPECT_EQ(test::lines_of<Stdout>(events).front(), "working");
  EXPECT_TRUE(test::stays_quiet(runner));
#ifndef _WIN32
  // Its next write finds the pipe closed and ends it.
  EXPECT_FALSE(test::any_alive_after(pids.wait_for(2), 5000ms)) << "the daemon still writes into a closed pipe";
#endif
}

// A tool that has ended while its lines still wait for the log (the channel full, the
// readers waiting for room) is not taken for one whose pipes are held: every line arrives.
TEST(JobStop, LinesWaitingForTheLogAreNotTakenForAHeldPipe) {
  JobRunner runner;
  runner.pipe_grace = 50ms;
  PidFile pids;
  runner.start(test::kChild, {"lines:200000:80", "exit:0"}, std::nullopt);
  ASSERT_EQ(pids.wait_for(1).size(), 1u);
  test::eventually([&] { return runner.rx.waiting_senders() != 0; }, 30s);
  ASSERT_EQ(runner.rx.waiting_senders(), 1u);
  // Longer than the grace, with the readers held up by the channel alone.
  std::this_thread::sleep_for(500ms);
  const Events events = test::drain_until_exited(runner, 60s);
  EXPECT_EQ(test::lines_of<Stdout>(events).size(), 200000u);
  EXPECT_EQ(std::count(events.begin(), events.end(), RunnerEvent(Info{kLeftBehind})), 0);
  EXPECT_EQ(events.back(), RunnerEvent(Exited{kChildLabel, 0}));
}

}  // namespace
}  // namespace vexlo
