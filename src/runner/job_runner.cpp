#include "runner/job_runner.h"

#include <chrono>
#include <memory>
#include <utility>

#include "platform/path_text.h"
#include "platform/process.h"
#include "runner/output_reader.h"

namespace vexlo {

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

std::string thread_error_text(const std::error_code& error) {
  return "cannot create a thread: " + error.message() + " (os error " + std::to_string(error.value()) +
         ")";
}

void send_spawn_failure(const Job& job, const std::string& error) {
  job.tx.send(Stderr{"FAILED to spawn " + path_display(job.program) + ": " + error});
  job.tx.send(Exited{job.label, -1});
}

// A reader waiting for a thread. Shared, so that when no thread can be made the job
// thread still holds it and runs it itself.
struct PendingReader {
  PipeReader pipe;
  EventSender tx;
  OutputStream stream;
  std::shared_ptr<LiveOutput> live;
  void run() { stream_lines(std::move(pipe), std::move(tx), stream, live.get()); }
};

// Runs `reader` on its own thread; returns false, leaving it unrun, when there is none.
bool start_reader(const ThreadLauncher& launch, const std::shared_ptr<PendingReader>& reader,
                  std::thread& thread) {
  auto started = launch([reader] { reader->run(); });
  if (std::holds_alternative<std::error_code>(started)) return false;
  thread = std::move(std::get<std::thread>(started));
  return true;
}

void run_job(Job& job) {
  auto spawned = spawn_process(job.program, job.args, job.cwd);
  if (const OsError* error = std::get_if<OsError>(&spawned)) {
    send_spawn_failure(job, error->text());
    return;
  }
  ChildProcess& child = std::get<ChildProcess>(spawned);
  auto out = std::make_shared<PendingReader>(
      PendingReader{std::move(child.stdout_pipe), job.tx, OutputStream::Stdout, job.live});
  auto err = std::make_shared<PendingReader>(
      PendingReader{std::move(child.stderr_pipe), job.tx, OutputStream::Stderr, job.live});

  std::thread out_thread, err_thread;
  const bool out_threaded = start_reader(job.launch, out, out_thread);
  const bool err_threaded = start_reader(job.launch, err, err_thread);
  // A stream without a thread is read here, before the wait: a child blocked on a full
  // pipe would never end. With both streams here, a child that fills its stderr pipe
  // before closing stdout would stall; that takes a system out of threads twice over.
  if (!out_threaded) out->run();
  if (!err_threaded) err->run();

  const std::int32_t code = child.wait();
  if (out_thread.joinable()) out_thread.join();
  if (err_thread.joinable()) err_thread.join();
  job.tx.send(Exited{job.label, code});
}

}  // namespace

std::variant<std::thread, std::error_code> launch_thread(std::function<void()> body) {
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error& error) {
    return error.code();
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
}

void JobRunner::start(std::filesystem::path program, std::vector<std::string> args,
                      std::optional<std::filesystem::path> cwd) {
  if (running) {
    tx.send(Info{kRefusal});
    return;
  }
  if (job_thread_.joinable()) job_thread_.join();
  std::string label = job_label(program);
  running = label;
  auto job = std::make_shared<Job>(
      Job{std::move(program), std::move(args), std::move(cwd), std::move(label), tx, launch_, live});
  // Sent before the thread exists, so it is ahead of every event of the job.
  job->tx.send(Info{echo_line(job->program, job->args)});

  auto started = launch_([job] { run_job(*job); });
  if (const std::error_code* error = std::get_if<std::error_code>(&started)) {
    // The frame loop leaves Busy only on Exited, so a job without a thread still ends with one.
    send_spawn_failure(*job, thread_error_text(*error));
    return;
  }
  job_thread_ = std::move(std::get<std::thread>(started));
}

void JobRunner::release_spare_buffers() { rx.release_spares(); }

void JobRunner::discard_until_idle(const std::function<void()>& pause) {
  RunnerEvent event;
  while (running) {
    switch (rx.try_recv(event)) {
      case TryRecv::Value:
        if (std::holds_alternative<Exited>(event)) running.reset();
        break;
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
