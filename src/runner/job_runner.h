// Runs one sibling tool at a time on worker threads and reports everything through
// the event channel that the frame loop drains.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runner/channel.h"
#include "runner/runner_event.h"

namespace vexlo {

class JobRunner {
 public:
  // An idle runner with a new, empty event channel.
  JobRunner();

  // Starts `program` with `args` (and `cwd` when given) unless a job is running, in
  // which case only the refusal line is sent. Never blocks; outcomes arrive as events.
  void start(std::filesystem::path program, std::vector<std::string> args,
             std::optional<std::filesystem::path> cwd);

  Sender<RunnerEvent> tx;
  Receiver<RunnerEvent> rx;
  // The label of the job in progress; only the frame loop clears it, on Exited.
  std::optional<std::string> running;
};

}  // namespace vexlo
