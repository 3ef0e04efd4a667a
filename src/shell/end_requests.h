// The endings the system lets a program catch, turned into a request that the frame loop
// answers as it answers a close: SIGTERM (a desktop logging out, a service manager),
// SIGINT (Ctrl+C in the terminal it was started from) and SIGHUP (that terminal closed).
// Windows sends a window program its endings as window messages instead; there this
// watches nothing.
#pragma once

#include <atomic>
#include <thread>

namespace vexlo {

class EndRequests {
 public:
  // Catches the endings from now on; `wake` is called, on a thread of this object's own,
  // after each one (the frame loop may be asleep waiting for input). No ending is lost
  // between the constructor and the first call to requested().
  explicit EndRequests(void (*wake)());
  // Gives the endings back their default action and ends the thread.
  ~EndRequests();
  EndRequests(const EndRequests&) = delete;
  EndRequests& operator=(const EndRequests&) = delete;

  // How many endings have been caught since the start (a second Ctrl+C is a second one).
  unsigned count() const { return count_.load(); }
  bool requested() const { return count() != 0; }

 private:
  void (*wake_)();
  std::atomic<unsigned> count_{0};
  std::thread thread_;
};

}  // namespace vexlo
