// Runs one sibling tool at a time on worker threads and reports everything through
// the event channel that the frame loop drains.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/os_error.h"
#include "runner/event_channel.h"
#include "runner/live_output.h"
#include "runner/runner_event.h"

namespace vexlo {

// Starts `body` on a new thread and returns it, or the reason no thread could be created
// (without a context: the runner says what the thread was for).
using ThreadLauncher = std::function<Result<std::thread>(std::function<void()> body)>;

// The launcher JobRunner uses unless told otherwise: a plain std::thread.
Result<std::thread> launch_thread(std::function<void()> body);

struct JobControl;

class JobRunner {
 public:
  // An idle runner with a new, empty event channel.
  JobRunner();
  // The same, with the job and reader threads made by `launch` (tests use this to see
  // what happens when the system has no thread to give).
  explicit JobRunner(ThreadLauncher launch);
  // A job still running is left to run: its thread is let go.
  ~JobRunner();
  JobRunner(JobRunner&&) = default;
  JobRunner& operator=(JobRunner&&) = delete;

  // Starts `program` with `args` (and `cwd` when given) unless a job is running, in
  // which case only the refusal line is sent. Never blocks; outcomes arrive as events.
  void start(std::filesystem::path program, std::vector<std::string> args, std::optional<std::filesystem::path> cwd);

  // Stop: ends the running tool and every process it started (see ChildProcess::terminate):
  // asked at once, forced `force_after` later if anything of it is still there. Sends the
  // info line "Stopping <label>…" ahead of the job's exit line, which follows as usual with
  // the code the system reports. Does nothing, and returns false, when no job runs, its
  // stop was already asked for, or it has already ended (its Exited is on the way, and
  // stays the only one). Never blocks.
  bool stop(std::chrono::milliseconds force_after = kForceStopAfter);
  // A stop was asked for the job in progress.
  bool stopping() const;

  static constexpr std::chrono::milliseconds kForceStopAfter{3000};

  // How long the pipes of a tool that has ended may stay open in a process it left behind
  // before they are given up: the job then ends with the tool's code after an info line
  // saying so (see ChildProcess::abandon_output). Jobs started later use a new value.
  std::chrono::milliseconds pipe_grace{kPipeGrace};
  static constexpr std::chrono::milliseconds kPipeGrace{3000};

  // Frees the buffers kept for reuse and the queue memory a burst of output left behind
  // ("Clear log" calls it). Events still waiting are kept; a running job is unaffected.
  void release_spare_buffers();

  // For when the window has gone: blocks until the running job has sent its Exited,
  // reading and dropping every event meanwhile, so the tool's pipes stay drained and its
  // writes keep succeeding, and until the job's thread has ended, so that the program
  // can end without a thread of its own still at work. `pause` is called whenever
  // nothing waits (by default a 10 ms sleep). Never stops the tool.
  void discard_until_idle(const std::function<void()>& pause = {});

  // The next waiting event, as rx.try_recv gives it; taking the job's Exited ends the job
  // here (`running` clears), so the runner is busy exactly until its exit line is taken.
  TryRecv receive(RunnerEvent& out);
  // The same, with consecutive output lines taken together as one run (see
  // EventReceiver::try_recv_run).
  TryRecv receive_run(RunnerEvent& out, LineRun& run);

  EventSender tx;
  // Lines are copied into the event passed to try_recv, into the string it already holds:
  // a loop that passes the same event each time allocates nothing per line. Events taken
  // straight from it leave `running` as it was: receive and receive_run are the way to
  // take them.
  EventReceiver rx;
  // The label of the job in progress; set by start, cleared by receive and receive_run
  // when they hand out its Exited.
  std::optional<std::string> running;
  // The program and arguments of the job last started, as given to start.
  std::filesystem::path started_program;
  std::vector<std::string> started_args;
  // The line the running tool is still writing, for the log's live row.
  std::shared_ptr<LiveOutput> live = std::make_shared<LiveOutput>();

 private:
  ThreadLauncher launch_;
  // The last job's thread: joined before the next job starts (its Exited has been taken
  // by then, so it is about to end) and by discard_until_idle.
  std::thread job_thread_;
  // What Stop shares with the job in progress (and its thread).
  std::shared_ptr<JobControl> control_;
  // The thread that forces a stop that was not obeyed; it ends when the job does, and is
  // joined where job_thread_ is.
  std::thread force_thread_;
};

// The name a job goes by in the status bar and its exit line: the program's file name as
// text, or "?" when the path has none (empty, a root, or ending in "..").
std::string job_label(const std::filesystem::path& program);

}  // namespace vexlo
