// What the window shows of a job beside its lines in the log (the progress, the boot hint,
// the line it is still writing), and the drain of the runner's events that keeps it and the
// log up to date once a frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "log/log_text.h"
#include "runner/device_messages.h"
#include "runner/job_runner.h"

namespace vexlo {

struct JobStatus {
  // The running job's last percentage, from its lines and its live row.
  std::optional<int> progress;
  // A line said the device was not in download mode; lowered by a job that succeeds, or
  // by "Dismiss".
  bool show_boot_hint = false;
  // A line said the serial port is held or missing; as the boot hint, and only one of the
  // two is up at a time (the later line's).
  std::optional<PortHint> port_hint;
  // The exit code of the last job that ended.
  int last_exit_code = 0;
  // Every batch of lines taken from the runner counts one (the clock's sign of output).
  std::uint64_t lines_taken = 0;
  // What the running tool is still writing, taken at the start of the frame.
  std::string live_text;
  // The last drain ended at its deadline with events still waiting: the next frame should
  // come at once.
  bool more_waiting = false;
};

// The last percentage written in `text` ("42 %", "42%" or "42.5 %"; 0 to 100), if any.
std::optional<int> last_percentage(std::string_view text);

// What a frame's drain may take: a tool that writes faster than the log takes its lines
// in must not keep the window from drawing, nor Stop from being clicked.
constexpr std::chrono::milliseconds kDrainBudget{8};

// Appends the waiting runner events to `log` by the event table (stderr lines marked "! ",
// an exit line for Exited), raising the boot hint and following the progress as it goes,
// until none waits or `budget` has passed; what is left waits, in order, for the next
// drain (status.more_waiting says so). Returns how many jobs ended (their exit lines were
// taken); the runner is idle after one. `tap`, when set, sees each event as it is taken, a
// run of lines as one text.
using EventTap = std::function<void(const RunnerEvent& event, const LineRun& run)>;
int drain_events(JobRunner& runner, LogText& log, JobStatus& status, const EventTap& tap = {},
                 std::chrono::steady_clock::duration budget = kDrainBudget);

// Takes the running job's open line for the live row, and the percentage in what of it is
// shown; an idle runner leaves no live row.
void take_live_output(const JobRunner& runner, JobStatus& status);

}  // namespace vexlo
