#include <windows.h>

#include <string>

#include "platform/single_instance.h"

namespace vexlo {
namespace {

constexpr DWORD kAnswerMs = 5000;
constexpr std::chrono::milliseconds kRaiseLimit{3000};

// Named in the session's namespace: the window can only come up on this session's desktop.
std::wstring object_name(const std::string& key, const wchar_t* suffix) {
  return L"Local\\vexlo-tool-" + std::wstring(key.begin(), key.end()) + suffix;
}

void close_handle(HANDLE& h) {
  if (h) CloseHandle(h);
  h = nullptr;
}

}  // namespace

struct SingleInstance::Os {
  HANDLE mutex = nullptr;  // held only for its name: it exists while this process does
  HANDLE raise = nullptr;  // set by a later start (auto-reset)
  HANDLE ack = nullptr;    // set once the window is in front (auto-reset)
  HANDLE stop = nullptr;   // ends the thread
};

SingleInstance::SingleInstance() : os_(std::make_unique<Os>()) {}

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::filesystem::path& folder, Claim& outcome) {
  outcome = Claim::Unguarded;
  const std::string key = instance_key(folder);
  // Never owned, never inherited: the name goes when the last handle closes, which the
  // system does for a process that crashed too.
  HANDLE mutex = nullptr;
  // A holder that does not answer is on its way out (a start that failed) or stuck: once
  // it has had its time, the name is tried again, and if it is still held this start runs
  // without the guard rather than not at all.
  for (int attempt = 0; attempt < 2; ++attempt) {
    mutex = CreateMutexW(nullptr, FALSE, object_name(key, L"").c_str());
    if (!mutex) return nullptr;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    CloseHandle(mutex);
    mutex = nullptr;
    HANDLE raise = OpenEventW(EVENT_MODIFY_STATE, FALSE, object_name(key, L"-raise").c_str());
    HANDLE ack = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, object_name(key, L"-ack").c_str());
    // This start was made by the person at the desk, so it may hand the foreground on; the
    // holder takes it for its window.
    AllowSetForegroundWindow(ASFW_ANY);
    bool answered = false;
    if (raise && ack) {
      ResetEvent(ack);  // an answer to an earlier start that gave up waiting
      answered = SetEvent(raise) && WaitForSingleObject(ack, kAnswerMs) == WAIT_OBJECT_0;
    } else {
      Sleep(kAnswerMs);  // between the holder's mutex and its events
    }
    close_handle(raise);
    close_handle(ack);
    if (answered) {
      outcome = Claim::Raised;
      return nullptr;
    }
  }
  if (!mutex) return nullptr;
  std::unique_ptr<SingleInstance> held(new SingleInstance());
  Os& os = *held->os_;
  os.mutex = mutex;
  os.raise = CreateEventW(nullptr, FALSE, FALSE, object_name(key, L"-raise").c_str());
  os.ack = CreateEventW(nullptr, FALSE, FALSE, object_name(key, L"-ack").c_str());
  os.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  outcome = Claim::First;
  return held;
}

void SingleInstance::listen(std::function<void()> wake) {
  if (thread_.joinable() || !os_->raise || !os_->ack || !os_->stop) return;
  wake_ = std::move(wake);
  thread_ = std::thread([this] { serve(); });
}

void SingleInstance::serve() {
  const HANDLE waits[2] = {os_->raise, os_->stop};
  while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) {
    request();
    wait_for_raised(kRaiseLimit);
    SetEvent(os_->ack);
  }
}

void SingleInstance::stop_listening() {
  stop_serving();
  if (thread_.joinable()) {
    SetEvent(os_->stop);
    thread_.join();
  }
}

SingleInstance::~SingleInstance() {
  stop_listening();
  close_handle(os_->stop);
  close_handle(os_->ack);
  close_handle(os_->raise);
  close_handle(os_->mutex);
}

}  // namespace vexlo
