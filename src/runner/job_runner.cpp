#include "runner/job_runner.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/path_text.h"
#include "platform/process.h"
#include "runner/output_reader.h"

namespace vexlo {

// What Stop and the job thread share. The mutex orders every stop against the job's end:
// a stop either comes before `finished` (its line then precedes the exit line, and the
// child is still ours to signal) or finds it set and does nothing.
struct JobControl {
  std::mutex mutex;
  std::condition_variable changed;
  ChildProcess* child = nullptr;  // while the job thread holds a started, unreleased child
  bool stop_requested = false;
  bool finished = false;  // the child is released and Exited is on its way

  void finish(ChildProcess* released = nullptr, std::int32_t* code = nullptr) {
    std::lock_guard lock(mutex);
    if (released && code) *code = released->wait();
    child = nullptr;
    finished = true;
    changed.notify_all();
  }
};

namespace {

constexpr const char* kRefusal = "(refusing to start \xE2\x80\x94 another command is running)";

struct Job {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::optional<std::filesystem::path> cwd;
  std::string label;
  EventSender tx;
  ThreadLauncher launch;
  std::shared_ptr<LiveOutput> live;
  std::shared_ptr<JobControl> control;
  std::chrono::milliseconds pipe_grace;
};

std::string echo_line(const std::filesystem::path& program, const std::vector<std::string>& args) {
  // Arguments are shown as given, unquoted: the log is for people, not for a shell.
  std::string line = "$ " + path_display(program) + " ";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i != 0) line += ' ';
    line += args[i];
  }
  return line;
}

std::string thread_error_text(OsError error) {
  error.context = "cannot create a thread";
  return error.text();
}

void send_spawn_failure(const Job& job, const std::string& error) {
  job.control->finish();
  job.tx.send(Stderr{"FAILED to spawn " + path_display(job.program) + ": " + error});
  job.tx.send(Exited{job.label, -1});
}

// How many of a job's two streams are still being read, for the job thread to wait on
// with a deadline once the tool has ended.
struct OpenStreams {
  std::mutex mutex;
  std::condition_variable changed;
  int open = 2;
  void close_one() {
    std::lock_guard lock(mutex);
    --open;
    changed.notify_all();
  }
  bool wait_closed(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return open == 0; });
  }
};

// A reader waiting for a thread. Shared, so that when no thread can be made the job
// thread still holds it and runs it itself.
struct PendingReader {
  PipeReader pipe;
  EventSender tx;
  OutputStream stream;
  std::shared_ptr<LiveOutput> live;
  std::shared_ptr<OpenStreams> streams;
  void run() {
    stream_lines(std::move(pipe), std::move(tx), stream, live.get());
    streams->close_one();
  }
};

// Runs `reader` on its own thread; returns false, leaving it unrun, when there is none.
bool start_reader(const ThreadLauncher& launch, const std::shared_ptr<PendingReader>& reader, std::thread& thread) {
  Result<std::thread> started = launch([reader] { reader->run(); });
  if (!started.ok()) return false;
  thread = std::move(started).value();
  return true;
}

void run_job(Job& job) {
  Result<ChildProcess> spawned = spawn_process(job.program, job.args, job.cwd);
  if (!spawned.ok()) {
    send_spawn_failure(job, spawned.error().text());
    return;
  }
  ChildProcess& child = spawned.value();
  {
    // A stop that came while the child was being started reaches it now.
    std::lock_guard lock(job.control->mutex);
    job.control->child = &child;
    if (job.control->stop_requested) child.terminate();
  }
  auto streams = std::make_shared<OpenStreams>();
  auto out = std::make_shared<PendingReader>(
      PendingReader{std::move(child.stdout_pipe), job.tx, OutputStream::Stdout, job.live, streams});
  auto err = std::make_shared<PendingReader>(
      PendingReader{std::move(child.stderr_pipe), job.tx, OutputStream::Stderr, job.live, streams});

  std::thread out_thread, err_thread;
  const bool out_threaded = start_reader(job.launch, out, out_thread);
  const bool err_threaded = start_reader(job.launch, err, err_thread);
  // A stream without a thread is read here, before the wait: a child blocked on a full
  // pipe would never end. With both streams here, a child that fills its stderr pipe
  // before closing stdout would stall; that takes a system out of threads twice over.
  if (!out_threaded) out->run();
  if (!err_threaded) err->run();

  // The child stays unreleased until both streams have ended, so that a stop still
  // reaches what it started and holds the pipes.
  child.wait_for_exit();
  // Once the tool has ended, something it left behind may hold its pipes for ever. Readers
  // that are still at work because the log has not taken their lines yet are waited for;
  // pipes held by a process left behind are given up after a grace period.
  bool abandoned = false;
  while (!streams->wait_closed(job.pipe_grace)) {
    if (child.output_held()) {
      child.abandon_output();
      abandoned = true;
      break;
    }
  }
  if (out_thread.joinable()) out_thread.join();
  if (err_thread.joinable()) err_thread.join();
  std::int32_t code = -1;
  job.control->finish(&child, &code);
  if (abandoned)
    job.tx.send(Info{"(a process " + job.label + " left behind still held its output, which is no longer read)"});
  job.tx.send(Exited{job.label, code});
}

}  // namespace

Result<std::thread> launch_thread(std::function<void()> body) {
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error& error) {
    // The library's own code and words for it (an errno value on every system).
    return OsError{{}, error.code().value(), error.code().message()};
  }
}

JobRunner::JobRunner() : JobRunner(launch_thread) {}

JobRunner::JobRunner(ThreadLauncher launch) : launch_(std::move(launch)) {
  auto [sender, receiver] = make_event_channel();
  tx = std::move(sender);
  rx = std::move(receiver);
}

JobRunner::~JobRunner() {
  if (job_thread_.joinable()) job_thread_.detach();
  if (force_thread_.joinable()) force_thread_.detach();
}

void JobRunner::start(std::filesystem::path program, std::vector<std::string> args,
                      std::optional<std::filesystem::path> cwd) {
  if (running) {
    tx.send(Info{kRefusal});
    return;
  }
  if (job_thread_.joinable()) job_thread_.join();
  if (force_thread_.joinable()) force_thread_.join();
  std::string label = job_label(program);
  running = label;
  started_program = program;
  started_args = args;
  control_ = std::make_shared<JobControl>();
  auto job = std::make_shared<Job>(Job{std::move(program), std::move(args), std::move(cwd), std::move(label), tx,
                                       launch_, live, control_, pipe_grace});
  // Sent before the thread exists, so it is ahead of every event of the job.
  job->tx.send(Info{echo_line(job->program, job->args)});

  Result<std::thread> started = launch_([job] { run_job(*job); });
  if (!started.ok()) {
    // The runner stays busy until an Exited is taken, so a job without a thread still ends with one.
    send_spawn_failure(*job, thread_error_text(std::move(started).error()));
    return;
  }
  job_thread_ = std::move(started).value();
}

bool JobRunner::stop(std::chrono::milliseconds force_after) {
  if (!running || !control_) return false;
  {
    std::lock_guard lock(control_->mutex);
    if (control_->finished || control_->stop_requested) return false;
    control_->stop_requested = true;
    tx.send(Info{"Stopping " + *running + "\xE2\x80\xA6"});
    // A stop the system refuses is said in the log; the forced end below still follows.
    if (control_->child)
      if (const auto refused = control_->child->terminate()) tx.send(Info{"Stop failed: " + refused->text()});
  }
  if (force_thread_.joinable()) force_thread_.join();  // a stop of an earlier job, long over
  auto force = [control = control_, force_after] {
    std::unique_lock lock(control->mutex);
    if (!control->changed.wait_for(lock, force_after, [&] { return control->finished; }) && control->child)
      control->child->kill();
  };
  Result<std::thread> started = launch_(force);
  if (started.ok()) {
    force_thread_ = std::move(started).value();
  } else {
    // No thread to wait on: what was asked may still be obeyed, but nothing is left to
    // force it later, so it is forced now.
    std::lock_guard lock(control_->mutex);
    if (control_->child) control_->child->kill();
  }
  return true;
}

bool JobRunner::stopping() const {
  if (!running || !control_) return false;
  std::lock_guard lock(control_->mutex);
  return control_->stop_requested;
}

void JobRunner::release_spare_buffers() { rx.release_spares(); }

TryRecv JobRunner::receive(RunnerEvent& out) {
  const TryRecv got = rx.try_recv(out);
  if (got == TryRecv::Value && std::holds_alternative<Exited>(out)) running.reset();
  return got;
}

TryRecv JobRunner::receive_run(RunnerEvent& out, LineRun& run) {
  const TryRecv got = rx.try_recv_run(out, run);
  // A run is output lines only; `out` then holds whatever it held before.
  if (got == TryRecv::Value && run.text.empty() && std::holds_alternative<Exited>(out)) running.reset();
  return got;
}

void JobRunner::discard_until_idle(const std::function<void()>& pause) {
  RunnerEvent event;
  while (running) {
    switch (receive(event)) {
      case TryRecv::Value: break;
      case TryRecv::Empty:
        // The reader threads keep the pipes drained whatever we do; polling only keeps
        // what waits in the channel down to a few milliseconds of output.
        if (pause) pause();
        else std::this_thread::sleep_for(std::chrono::milliseconds(10));
        break;
      case TryRecv::Disconnected:
        running.reset();  // cannot happen while tx lives; nothing more will come
        break;
    }
  }
  if (job_thread_.joinable()) job_thread_.join();
  if (force_thread_.joinable()) force_thread_.join();
}

std::string job_label(const std::filesystem::path& program) {
  // The last component that names something; "." and the empty element a trailing
  // separator leaves behind do not.
  std::filesystem::path last;
  for (const std::filesystem::path& element : program.relative_path()) {
    if (element.empty() || element == ".") continue;
    last = element;
  }
  if (last.empty() || last == "..") return "?";
  return path_display(last);
}

}  // namespace vexlo
