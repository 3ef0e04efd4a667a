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
  if (percent == shown_) return;
  HWND hwnd = Impl::window();
  ITaskbarList3* list = hwnd ? impl_->taskbar() : nullptr;
  if (!list) {
    last_ok_ = false;
    return;
  }
  shown_ = percent;
  if (percent) {
    last_ok_ = SUCCEEDED(list->SetProgressState(hwnd, TBPF_NORMAL)) &&
               SUCCEEDED(list->SetProgressValue(hwnd, static_cast<ULONGLONG>(*percent), 100));
  } else {
    last_ok_ = SUCCEEDED(list->SetProgressState(hwnd, TBPF_NOPROGRESS));
  }
}

void Taskbar::job_ended() {
  HWND hwnd = Impl::window();
  if (!hwnd) {
    last_ok_ = false;
    return;
  }
  last_ok_ = true;
  if (GetForegroundWindow() == hwnd) return;
  FLASHWINFO flash{};
  flash.cbSize = sizeof flash;
  flash.hwnd = hwnd;
  flash.dwFlags = FLASHW_TRAY;
  flash.uCount = 1;
  FlashWindowEx(&flash);
}

}  // namespace vexlo
