// Waiting in a test for what another thread or process brings about: a condition looked at
// again and again until it holds or a deadline passes, never a fixed pause.
#pragma once

#include <chrono>
#include <thread>

namespace vexlo::test {

// True once `condition()` holds, looked at again after each `step()` (a frame of the window,
// an event taken, a short sleep); false when it still does not hold at `limit` from now.
// The caller asserts on what it waited for, so a failure says which condition it was.
template <class Condition, class Step>
bool eventually(Condition&& condition, std::chrono::steady_clock::duration limit, Step&& step) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    step();
  }
  return true;
}

// The same, with a millisecond's sleep between looks.
template <class Condition>
bool eventually(Condition&& condition, std::chrono::steady_clock::duration limit) {
  return eventually(condition, limit, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
}

}  // namespace vexlo::test
