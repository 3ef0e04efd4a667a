// File work of the program's own on a thread of its own (a staging, a document read or
// written), so that the window keeps drawing however slow the disk. The frame looks at
// done() and takes the result in on its own thread.
#pragma once

#include <atomic>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

namespace vexlo {

class BackgroundWork {
 public:
  BackgroundWork() = default;
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;
  ~BackgroundWork() { wait(); }

  // Runs `work` on a new thread; where no thread can be had, here, the window waiting but
  // the work still done. Once only.
  void start(std::function<void()> work) {
    const auto run = [this, work = std::move(work)] {
      work();
      done_.store(true, std::memory_order_release);
    };
    try {
      thread_ = std::thread(run);
    } catch (const std::system_error&) {
      run();
    }
  }

  // The work has returned, and all it wrote is seen by the thread asking.
  bool done() const { return done_.load(std::memory_order_acquire); }

  void wait() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace vexlo
