// Process helpers for tests that start real children: the environment the children
// inherit, and whether a process still runs.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace vexlo::test {

// Sets (or with nullptr removes) a variable of this process's environment, which the
// children inherit.
inline void set_env(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value == nullptr ? "" : value);
#else
  if (value == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
#endif
}

// Whether the process still runs. A zombie nobody reaps yet (an orphan waiting for the
// system's reaper) has ended.
inline bool process_alive(long pid) {
#ifdef _WIN32
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process) return false;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
#else
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
#endif
}

// Whether any of `pids` still runs after `grace`. A process closes its files a moment
// before the system counts it as ended, so a pipe's end can come first.
inline bool any_alive_after(const std::vector<long>& pids,
                            std::chrono::milliseconds grace = std::chrono::milliseconds(1000)) {
  const auto any_now = [&] {
    for (long pid : pids)
      if (process_alive(pid)) return true;
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (any_now() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return any_now();
}

}  // namespace vexlo::test
