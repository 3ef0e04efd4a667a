// How much the runner costs over reading a pipe into nothing: a child writes 1 M lines of
// 80 bytes (LF included) to stdout; we time from start to the last event drained.
//
//   runner   JobRunner::start, drained like the frame loop (try_recv_run until Empty, then
//            a 1 ms pause) into a std::string log; also one event at a time (try_recv),
//            for what a caller that wants each line as an event pays; and with one line in
//            ten not UTF-8 (a cp1252 byte), which the runner decodes
//   plain    spawn_process and a read loop over an 8192-byte buffer that keeps nothing
//   minimal  the same reads on a reader thread per stream, handed to this thread under a
//            mutex: the threads and hand-over any runner pays, without lines or events
//   python   subprocess.Popen with a reader thread per stream putting lines on a
//            queue.Queue, drained the same way (skipped when python3 is missing)
//
// The runner and Python are each timed twice: keeping the log (C++ in one std::string,
// Python in a list) and dropping each line once drained. Keeping 80 MB costs more than the
// whole plain loop on a machine where page faults are slow; the second figure shows what
// the reading itself costs.
//
// Each figure is the median of several runs.
// Usage: runner_bench [runs] [lines] [all|plain|plain-log|minimal|minimal-log|runner|runner-mixed|runner-log|
//                                     runner-events|python|python-log]
// (a part by itself, or a few separated by commas, e.g. runner,runner-mixed, is for a profiler
// or a quick comparison)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bench_stats.h"
#include "platform/legacy_text.h"
#include "platform/process.h"
#include "runner/job_runner.h"

namespace {
using bench::median;

using Clock = std::chrono::steady_clock;
using vexlo::RunnerEvent;

const char* const kChild = VEXLO_RUNNER_CHILD;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The log line of an event that is not an output line.
void append_event(std::string& log, const RunnerEvent& event, bool& exited) {
  if (const auto* line = std::get_if<vexlo::Stdout>(&event)) {
    log += line->text;
    log += '\n';
  } else if (const auto* line = std::get_if<vexlo::Stderr>(&event)) {
    log += "! ";
    log += line->text;
    log += '\n';
  } else if (const auto* info = std::get_if<vexlo::Info>(&event)) {
    log += info->text;
    log += '\n';
  } else if (const auto* exit = std::get_if<vexlo::Exited>(&event)) {
    log += "--- " + exit->label + " exited with code " + std::to_string(exit->code) + " ---\n";
    exited = true;
  }
}

// Returns the seconds taken and checks that every byte of every line arrived (as many lines
// in the log, when it is kept; that count is taken after the clock stops). With `keep_log` false the
// events are drained and dropped, which leaves out the cost of holding 80 MB of log. With
// `by_event` every line is taken as an event of its own (try_recv), else in runs as the
// frame loop takes them.
double run_through_job_runner(const std::vector<std::string>& args, long lines, std::size_t expected, bool keep_log,
                              bool by_event) {
  const auto start = Clock::now();
  vexlo::JobRunner runner;
  runner.start(kChild, args, std::nullopt);
  std::string log;
  std::size_t received = 0;  // bytes of standard output lines, each with its LF
  RunnerEvent event;
  vexlo::LineRun run;
  bool exited = false;
  while (!exited) {
    for (;;) {
      if (by_event) {
        if (runner.rx.try_recv(event) != vexlo::TryRecv::Value) break;
      } else {
        if (runner.rx.try_recv_run(event, run) != vexlo::TryRecv::Value) break;
        if (run.stream == vexlo::OutputStream::Stdout && !run.text.empty()) {
          received += run.text.size();
          if (keep_log) log += run.text;
          continue;
        }
        for (std::size_t start = 0; start < run.text.size();) {
          const std::size_t end = run.text.find('\n', start) + 1;
          log += "! ";
          log += run.text.substr(start, end - start);
          start = end;
        }
        if (!run.text.empty()) continue;
      }
      if (const auto* line = std::get_if<vexlo::Stdout>(&event)) {
        received += line->text.size() + 1;
        if (!keep_log) continue;
      }
      append_event(log, event, exited);
    }
    if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double elapsed = seconds_since(start);
  // The echo line and the exit line come beside the tool's.
  const long logged = static_cast<long>(std::count(log.begin(), log.end(), '\n')) - 2;
  if (received != expected || (keep_log && logged != lines)) {
    std::fprintf(stderr, "runner: %zu bytes of lines arrived (%zu expected), %ld lines logged\n", received, expected,
                 logged);
    std::exit(1);
  }
  return elapsed;
}

// The least a runner built like ours can cost: a job thread that starts the child, a reader
// thread per stream that hands each 8 KB read over under a mutex, and this thread taking what
// waits every millisecond and dropping it (or, with `keep_log`, appending it to a string).
// No lines, no checks, no events: what is left of JobRunner's time above this is what its
// features cost.
double run_minimal_threads(const std::vector<std::string>& args, long lines, long line_length, bool keep_log) {
  const auto start = Clock::now();
  std::mutex mutex;
  std::vector<std::string> queue, spares;
  bool done = false;
  const auto reader = [&](vexlo::PipeReader pipe) {
    char buffer[8192];
    std::string chunk;
    for (;;) {
      const vexlo::ReadResult result = pipe.read(buffer, sizeof buffer);
      if (result.error != 0 || result.bytes == 0) break;
      chunk.assign(buffer, result.bytes);
      std::lock_guard lock(mutex);
      queue.push_back(std::move(chunk));
      chunk = std::string();
      if (!spares.empty()) {
        chunk = std::move(spares.back());
        spares.pop_back();
      }
    }
  };
  std::thread job([&] {
    auto spawned = vexlo::spawn_process(kChild, args, std::nullopt);
    auto& child = spawned.value();
    std::thread out(reader, std::move(child.stdout_pipe)), err(reader, std::move(child.stderr_pipe));
    child.wait();
    out.join();
    err.join();
    std::lock_guard lock(mutex);
    done = true;
  });
  std::vector<std::string> taken;
  std::string log;
  std::size_t total = 0;
  for (bool finished = false; !finished;) {
    {
      std::lock_guard lock(mutex);
      for (std::string& chunk : taken) spares.push_back(std::move(chunk));
      taken.clear();
      taken.swap(queue);
      finished = done && taken.empty();
    }
    for (const std::string& chunk : taken) {
      total += chunk.size();
      if (keep_log) log.append(chunk);
    }
    if (!finished && taken.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  job.join();
  const double elapsed = seconds_since(start);
  if (total != static_cast<std::size_t>(lines * line_length)) {
    std::fprintf(stderr, "minimal: %zu bytes read\n", total);
    std::exit(1);
  }
  return elapsed;
}

// With `keep_log` the bytes are appended to a std::string, the least any reader that keeps
// the output pays.
double run_plain_loop(const std::vector<std::string>& args, long lines, long line_length, bool keep_log) {
  const auto start = Clock::now();
  auto spawned = vexlo::spawn_process(kChild, args, std::nullopt);
  if (!spawned.ok()) {
    std::fprintf(stderr, "spawn: %s\n", spawned.error().text().c_str());
    std::exit(1);
  }
  auto& child = spawned.value();
  char buffer[8192];
  std::string log;
  std::size_t total = 0;
  for (;;) {
    const vexlo::ReadResult result = child.stdout_pipe.read(buffer, sizeof buffer);
    if (result.error != 0 || result.bytes == 0) break;
    total += result.bytes;
    if (keep_log) log.append(buffer, result.bytes);
  }
  while (child.stderr_pipe.read(buffer, sizeof buffer).bytes > 0) {
  }
  child.wait();
  const double elapsed = seconds_since(start);
  if (total != static_cast<std::size_t>(lines * line_length)) {
    std::fprintf(stderr, "plain: %zu bytes read\n", total);
    std::exit(1);
  }
  return elapsed;
}

const char* const kPythonReader = R"PY(
import queue, subprocess, sys, threading, time
start = time.perf_counter()
keep = sys.argv[1] == "keep"
child = subprocess.Popen(sys.argv[2:], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
events = queue.Queue()
def pump(stream, kind):
    for raw in stream:
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError:
            continue
        if text.endswith("\n"):
            text = text[:-1]
            if text.endswith("\r"):
                text = text[:-1]
        events.put((kind, text))
def job():
    readers = [threading.Thread(target=pump, args=(child.stdout, 1)),
               threading.Thread(target=pump, args=(child.stderr, 2))]
    for reader in readers:
        reader.start()
    code = child.wait()
    for reader in readers:
        reader.join()
    events.put((3, code))
threading.Thread(target=job).start()
log = []
received = 0
done = False
while not done:
    try:
        while True:
            kind, text = events.get_nowait()
            if kind == 3:
                done = True
                break
            if keep:
                log.append(text if kind == 1 else "! " + text)
            received += 1
    except queue.Empty:
        time.sleep(0.001)
print(time.perf_counter() - start, received)
)PY";

void append_shell_quoted(std::string& command, const std::string& text) {
  command += " '";
  for (char c : text) {
    if (c == '\'') command += "'\\''";
    else command += c;
  }
  command += '\'';
}

// Seconds as measured inside Python (interpreter start-up left out), or a negative value
// when python3 is not there.
double run_python(const std::vector<std::string>& args, long lines, bool keep_log) {
  std::string command = "python3 -c";
  append_shell_quoted(command, kPythonReader);
  append_shell_quoted(command, keep_log ? "keep" : "drop");
  append_shell_quoted(command, kChild);
  for (const std::string& arg : args) append_shell_quoted(command, arg);
  command += " 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  double elapsed = -1;
  long received = 0;
  const int matched = std::fscanf(pipe, "%lf %ld", &elapsed, &received);
  const int status = pclose(pipe);
  if (matched != 2 || status != 0) return -1;
  if (received != lines) {
    std::fprintf(stderr, "python: %ld lines arrived, %ld expected\n", received, lines);
    std::exit(1);
  }
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const long lines = argc > 2 ? std::atol(argv[2]) : 1000000;
  const std::string only = argc > 3 ? argv[3] : "all";
  const long line_length = 80;
  const std::vector<std::string> args = {"lines:" + std::to_string(lines) + ":" + std::to_string(line_length)};
  // The same with one line in ten not UTF-8: each arrives decoded, a little longer.
  const std::vector<std::string> mixed_args = {args[0] + ":10"};
  const auto valid_bytes = static_cast<std::size_t>(lines * line_length);
  const std::string bad_line = "\xFC" + std::string(static_cast<std::size_t>(line_length - 2), 'y');
  const auto bad_lines = static_cast<std::size_t>(lines / 10);
  const std::size_t mixed_bytes =
      valid_bytes + bad_lines * (vexlo::legacy_text_to_utf8(bad_line).size() - bad_line.size());

  std::vector<double> plain, plain_log, minimal, minimal_log, runner, runner_mixed, runner_log, runner_events, python,
      python_log;
  const auto wanted = [&only](const std::string& part) {
    return only == "all" || ("," + only + ",").find("," + part + ",") != std::string::npos;
  };
  bool have_python = true;
  for (int i = 0; i < runs; ++i) {
    if (wanted("plain")) plain.push_back(run_plain_loop(args, lines, line_length, false));
    if (wanted("plain-log")) plain_log.push_back(run_plain_loop(args, lines, line_length, true));
    if (wanted("minimal")) minimal.push_back(run_minimal_threads(args, lines, line_length, false));
    if (wanted("minimal-log")) minimal_log.push_back(run_minimal_threads(args, lines, line_length, true));
    if (wanted("runner")) runner.push_back(run_through_job_runner(args, lines, valid_bytes, false, false));
    if (wanted("runner-mixed"))
      runner_mixed.push_back(run_through_job_runner(mixed_args, lines, mixed_bytes, false, false));
    if (wanted("runner-events")) runner_events.push_back(run_through_job_runner(args, lines, valid_bytes, false, true));
    if (wanted("runner-log")) runner_log.push_back(run_through_job_runner(args, lines, valid_bytes, true, false));
    for (const bool keep : {false, true}) {
      if (!have_python || !wanted(keep ? "python-log" : "python")) continue;
      const double seconds = run_python(args, lines, keep);
      if (seconds < 0) have_python = false;
      else (keep ? python_log : python).push_back(seconds);
    }
  }
  if (only != "all") {
    const std::pair<const char*, const std::vector<double>*> parts[] = {
        {"plain", &plain},           {"plain-log", &plain_log},
        {"minimal", &minimal},       {"minimal-log", &minimal_log},
        {"runner", &runner},         {"runner-mixed", &runner_mixed},
        {"runner-log", &runner_log}, {"runner-events", &runner_events},
        {"python", &python},         {"python-log", &python_log}};
    for (const auto& [name, figures] : parts)
      if (!figures->empty()) std::printf("%s: %.1f ms\n", name, median(*figures) * 1e3);
    if (!runner.empty() && !runner_mixed.empty())
      std::printf("runner-mixed / runner: %.2fx\n", median(runner_mixed) / median(runner));
    return 0;
  }

  std::printf("%ld lines of %ld bytes, median of %d runs\n", lines, line_length, runs);
  const double plain_ms = median(plain) * 1e3, plain_log_ms = median(plain_log) * 1e3;
  const double runner_ms = median(runner) * 1e3, runner_log_ms = median(runner_log) * 1e3;
  std::printf("lines dropped once read:\n");
  std::printf("  plain read loop           %8.1f ms\n", plain_ms);
  const double minimal_ms = median(minimal) * 1e3;
  std::printf("  minimal threaded reader   %8.1f ms   %.2fx the plain loop (8 KB reads handed over, no lines)\n",
              minimal_ms, minimal_ms / plain_ms);
  std::printf("  JobRunner                 %8.1f ms   %.2fx the plain loop, %.2fx the minimal reader\n", runner_ms,
              runner_ms / plain_ms, runner_ms / minimal_ms);
  const double mixed_ms = median(runner_mixed) * 1e3;
  std::printf("  JobRunner, 1 line in 10   %8.1f ms   %.2fx the all-valid run (those lines not UTF-8, decoded)\n",
              mixed_ms, mixed_ms / runner_ms);
  const double events_ms = median(runner_events) * 1e3;
  std::printf("  JobRunner, by event       %8.1f ms   %.2fx the plain loop (try_recv, a line per call)\n", events_ms,
              events_ms / plain_ms);
  if (have_python && !python.empty()) {
    const double python_ms = median(python) * 1e3;
    std::printf("  python reader             %8.1f ms   JobRunner %.1fx faster\n", python_ms, python_ms / runner_ms);
  }
  std::printf("log kept:\n");
  std::printf("  plain read loop, string   %8.1f ms\n", plain_log_ms);
  const double minimal_log_ms = median(minimal_log) * 1e3;
  std::printf("  minimal threaded, string  %8.1f ms   %.2fx the plain loop\n", minimal_log_ms,
              minimal_log_ms / plain_log_ms);
  std::printf("  JobRunner, string         %8.1f ms   %.2fx the plain loop, %.2fx the minimal reader\n", runner_log_ms,
              runner_log_ms / plain_log_ms, runner_log_ms / minimal_log_ms);
  if (have_python && !python_log.empty()) {
    const double python_log_ms = median(python_log) * 1e3;
    std::printf("  python reader, list       %8.1f ms   JobRunner %.1fx faster\n", python_log_ms,
                python_log_ms / runner_log_ms);
    std::printf(
        "  (the plain loop into a string is %.1fx faster than python: the most any reader\n"
        "   that keeps the log in one growing string can reach here)\n",
        python_log_ms / plain_log_ms);
  } else {
    std::printf("python reader skipped (no python3)\n");
  }
  return 0;
}
