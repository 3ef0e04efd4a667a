// One window per distribution folder: the first start from a folder holds a name made from
// the folder's path for as long as it runs (a named mutex on Windows, an abstract Unix
// socket on Linux; both go with the process however it ends), and a later start from the
// same folder asks it to come to the front instead of opening a second window that could
// start a second tool on the same device.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vexlo {

// The name's distinctive part for `folder`: the same for the same folder however it was
// reached (made absolute, "." and ".." resolved; letter case ignored on Windows).
std::string instance_key(const std::filesystem::path& folder);

class SingleInstance {
 public:
  enum class Claim {
    First,     // this start holds the folder
    Raised,    // another holds it and has brought its window to the front
    Unguarded  // no name to hold (the system gave none, or a holder never answered): run without the guard
  };

  // Claims `folder`. When another holds it, this waits for its answer a few seconds at
  // most, and once more after a holder that did not answer.
  static std::unique_ptr<SingleInstance> claim(const std::filesystem::path& folder, Claim& outcome);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // From now on a later start's request is taken on a thread of its own, which calls
  // `wake` (so that a waiting event loop looks) and then waits for raised().
  void listen(std::function<void()> wake);
  // Whether a later start asked since the last call (the event loop's side).
  bool take_raise_request();
  // The window is in front: the later start that asked may end.
  void raised();
  // Ends the thread (before the event loop it wakes is gone); the name stays held.
  void stop_listening();

 private:
  struct Os;
  SingleInstance();
  void serve();  // the listening thread
  // A request came: noted for the event loop, which is woken.
  void request();
  // Waits for raised() after a request, at most `limit` (less when stopping).
  void wait_for_raised(std::chrono::milliseconds limit);
  void stop_serving();

  std::unique_ptr<Os> os_;
  std::function<void()> wake_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool requested_ = false;
  bool answered_ = false;
  bool stopping_ = false;
};

}  // namespace vexlo
