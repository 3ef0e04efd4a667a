// What a job's end does beyond its exit line: the system's sound for passed or failed
// (unless the status bar's "Sound" is off) and the taskbar button's word.
#pragma once

#include <memory>

#include "desktop/ending_sound.h"
#include "desktop/taskbar.h"

namespace vexlo {

struct JobEndings {
  bool sound_on = true;  // the status bar's "Sound": on at every start, never saved
  std::unique_ptr<SystemSounds> sounds = std::make_unique<SystemSounds>();

  // Once a frame after the runner's events were taken: whether a job runs now, how many
  // ended in this frame, and the exit code of the last of them (0 passed; anything else,
  // a stop too, failed).
  void follow(bool running, int ended, int last_exit_code, Taskbar& taskbar);

 private:
  bool was_running_ = false;
};

}  // namespace vexlo
