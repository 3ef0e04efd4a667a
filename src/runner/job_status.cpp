#include "runner/job_status.h"

#include <chrono>
#include <type_traits>
#include <variant>

#include "log/log_layout.h"
#include "runner/device_messages.h"

namespace vexlo {

std::optional<int> last_percentage(std::string_view text) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t pos = text.rfind('%'); pos != std::string_view::npos && pos > 0; pos = text.rfind('%', pos - 1)) {
    std::size_t end = pos;
    if (text[end - 1] == ' ') --end;
    std::size_t b = end;
    while (b > 0 && digit(text[b - 1])) --b;
    // A fraction: the whole part before the point counts.
    if (b == end || (b > 0 && text[b - 1] == '.')) {
      if (b == end || b < 2 || !digit(text[b - 2])) continue;
      end = b - 1;
      b = end;
      while (b > 0 && digit(text[b - 1])) --b;
    }
    if (end - b > 3) continue;
    int value = 0;
    for (std::size_t i = b; i < end; ++i) value = value * 10 + (text[i] - '0');
    if (value <= 100) return value;
  }
  return std::nullopt;
}

namespace {

// Lines of one stream, LF between them (none after the last), checked and appended in one
// piece: no pattern holds a line feed, and the last percentage of the text is that of its
// last line that has one. A line that comes alone is the same with one line. `echo` is the
// runner's own word (the command it ran, a refusal), which names no progress.
void take_lines(std::string_view lines, OutputStream stream, bool echo, LogText& log, JobStatus& status) {
  ++status.lines_taken;
  if (auto hint = latest_device_hint(lines)) {
    status.show_boot_hint = hint->download_mode;
    status.port_hint = hint->port;
  }
  if (!echo && lines.find('%') != std::string_view::npos)
    if (auto percent = last_percentage(lines)) status.progress = percent;
  if (stream == OutputStream::Stdout) {
    log.append_line(lines);  // the log indexes each line it holds
    return;
  }
  for (std::size_t start = 0;;) {
    const std::size_t end = lines.find('\n', start);
    log.append_line("! ", lines.substr(start, end - start), LineKind::Stderr);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

}  // namespace

int drain_events(JobRunner& runner, LogText& log, JobStatus& status, const EventTap& tap,
                 std::chrono::steady_clock::duration budget) {
  const auto deadline = std::chrono::steady_clock::now() + budget;
  int ended = 0;
  status.more_waiting = false;
  // One event for all: a line that comes alone is copied into the string it holds.
  RunnerEvent event;
  LineRun run;
  // A run is at most a block of the channel (tens of kilobytes), so a look at the clock
  // after each keeps the drain within a fraction of a millisecond of its deadline.
  for (bool first = true;; first = false) {
    if (!first && std::chrono::steady_clock::now() >= deadline) {
      status.more_waiting = true;  // perhaps nothing is left: the next frame finds out
      break;
    }
    if (runner.receive_run(event, run) != TryRecv::Value) break;
    if (tap) tap(event, run);
    if (!run.text.empty()) {
      take_lines(run.text.substr(0, run.text.size() - 1), run.stream, false, log, status);
      continue;
    }
    std::visit(
        [&](auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, Exited>) {
            log.append_line("--- " + e.label + " exited with code " + std::to_string(e.code) + " ---",
                            e.code == 0 ? LineKind::ExitOk : LineKind::ExitFailed);
            ++ended;
            status.last_exit_code = e.code;
            status.progress.reset();
            if (e.code == 0) {
              status.show_boot_hint = false;
              status.port_hint.reset();
            }
          } else {
            take_lines(e.text, std::is_same_v<E, Stderr> ? OutputStream::Stderr : OutputStream::Stdout,
                       std::is_same_v<E, Info>, log, status);
          }
        },
        event);
  }
  return ended;
}

void take_live_output(const JobRunner& runner, JobStatus& status) {
  status.live_text = runner.running ? runner.live->text() : std::string();
  if (auto percent = last_percentage(std::string_view(status.live_text).substr(log_hidden_prefix(status.live_text))))
    status.progress = percent;
}

}  // namespace vexlo
