/*
 * Turns job ends and starts into sounds and taskbar calls.
 */
#include "app/job_endings.h"

namespace vexlo {

void JobEndings::follow(bool running, int ended, int last_exit_code, Taskbar& taskbar) {
  // Several ends in one frame give one report, the last one's.
  if (ended > 0) {
    const bool passed = last_exit_code == 0;
    taskbar.job_ended(!passed);
    if (sound_on && sounds) sounds->play(passed ? EndingSound::Passed : EndingSound::Failed);
  }
  if (running && !was_running_) taskbar.job_started();
  was_running_ = running;
}

}  // namespace vexlo
