// The window's taskbar button: the running job's percentage on it; when a job ends while
// the window is behind others, one flash, or after a failure a red button that flashes
// until the window is brought up. Windows; elsewhere a job's end asks for attention
// through the window shell's request, if it gave one.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vexlo {

class Taskbar {
 public:
  Taskbar();
  ~Taskbar();
  Taskbar(const Taskbar&) = delete;
  Taskbar& operator=(const Taskbar&) = delete;

  // The percentage to show, or none for no progress. Cheap when nothing changed.
  void show(std::optional<int> percent);
  // A job has ended: flash the button once unless the window is in front; a failure
  // turns the button red (until the next job starts) and flashes it until the window
  // comes to the front.
  void job_ended(bool failed);
  // A job has started: a failure's red goes.
  void job_started();
  // Outside Windows: what a job's end calls (the shell asks the window manager for
  // attention when the window is not in front).
  void set_attention_request(std::function<void()> request) { attention_ = std::move(request); }

  // The button is red from a failure.
  bool error_shown() const { return error_; }

  // Whether the last call reached the system's taskbar and it accepted it (for tests).
  bool last_call_succeeded() const { return last_ok_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::optional<int> shown_;
  bool last_ok_ = false;
  bool error_ = false;
  std::function<void()> attention_;
};

}  // namespace vexlo
