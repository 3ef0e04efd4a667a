// The window's taskbar button: the running job's percentage on it, and one flash when a
// job ends while the window is behind others. Windows only; elsewhere it does nothing.
#pragma once

#include <memory>
#include <optional>

namespace vexlo {

class Taskbar {
 public:
  Taskbar();
  ~Taskbar();
  Taskbar(const Taskbar&) = delete;
  Taskbar& operator=(const Taskbar&) = delete;

  // The percentage to show, or none for no progress. Cheap when nothing changed.
  void show(std::optional<int> percent);
  // A job has ended: flash the button once unless the window is in front.
  void job_ended();

  // Whether the last call reached the system's taskbar and it accepted it (for tests).
  bool last_call_succeeded() const { return last_ok_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::optional<int> shown_;
  bool last_ok_ = false;
};

}  // namespace vexlo
