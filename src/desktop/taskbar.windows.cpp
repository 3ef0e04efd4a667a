#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include "desktop/taskbar.h"

namespace vexlo {

struct Taskbar::Impl {
  bool tried = false;
  bool com_initialised = false;
  ITaskbarList3* list = nullptr;

  ~Impl() {
    if (list) list->Release();
    if (com_initialised) CoUninitialize();
  }

  // The program's own window: the visible top-level window of this (the UI) thread.
  static HWND window() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
          if (!IsWindowVisible(hwnd) || GetWindow(hwnd, GW_OWNER) != nullptr) return TRUE;
          *reinterpret_cast<HWND*>(out) = hwnd;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
  }

  // The taskbar interface, made at first use (the shell's objects want a single-threaded
  // apartment; one set up already in another mode still serves).
  ITaskbarList3* taskbar() {
    if (!tried) {
      tried = true;
      const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
      com_initialised = SUCCEEDED(init);
      if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                     reinterpret_cast<void**>(&list))) &&
          FAILED(list->HrInit())) {
        list->Release();
        list = nullptr;
      }
    }
    return list;
  }
};

Taskbar::Taskbar() : impl_(std::make_unique<Impl>()) {}
Taskbar::~Taskbar() = default;

void Taskbar::show(std::optional<int> percent) {
  // A failure's red stays while nothing runs; a new job's percentage replaces it.
  if (error_ && !percent) return;
  if (percent == shown_ && !error_) return;
  HWND hwnd = Impl::window();
  ITaskbarList3* list = hwnd ? impl_->taskbar() : nullptr;
  if (!list) {
    last_ok_ = false;
    return;
  }
  shown_ = percent;
  error_ = false;
  if (percent) {
    last_ok_ = SUCCEEDED(list->SetProgressState(hwnd, TBPF_NORMAL)) &&
               SUCCEEDED(list->SetProgressValue(hwnd, static_cast<ULONGLONG>(*percent), 100));
  } else {
    last_ok_ = SUCCEEDED(list->SetProgressState(hwnd, TBPF_NOPROGRESS));
  }
}

void Taskbar::job_ended(bool failed) {
  HWND hwnd = Impl::window();
  if (!hwnd) {
    last_ok_ = false;
    return;
  }
  last_ok_ = true;
  if (failed) {
    // The error state shows as a red bar over the whole button.
    ITaskbarList3* list = impl_->taskbar();
    last_ok_ = list && SUCCEEDED(list->SetProgressState(hwnd, TBPF_ERROR)) &&
               SUCCEEDED(list->SetProgressValue(hwnd, 100, 100));
    error_ = last_ok_;
    shown_.reset();
  }
  if (GetForegroundWindow() == hwnd) return;
  FLASHWINFO flash{};
  flash.cbSize = sizeof flash;
  flash.hwnd = hwnd;
  if (failed) {
    // Until the window is brought up: a failure must not pass unseen.
    flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
    flash.uCount = 0;
  } else {
    flash.dwFlags = FLASHW_TRAY;
    flash.uCount = 1;
  }
  FlashWindowEx(&flash);
}

void Taskbar::job_started() {
  if (!error_) return;
  HWND hwnd = Impl::window();
  ITaskbarList3* list = hwnd ? impl_->taskbar() : nullptr;
  error_ = false;
  shown_.reset();
  last_ok_ = list && SUCCEEDED(list->SetProgressState(hwnd, TBPF_NOPROGRESS));
}

}  // namespace vexlo
