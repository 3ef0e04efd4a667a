#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/utf8.h"
#include "runner/job_runner.h"
#include "shell/window_system_endings.h"

#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

namespace vexlo {
namespace {

HWND g_window = nullptr;
JobRunner* g_runner = nullptr;
WNDPROC g_glfw_proc = nullptr;
std::optional<std::string> g_blocking;  // the job the block reason names

std::wstring block_reason(const std::string& label) {
  const std::u16string units =
      utf8_to_utf16(label + (label == "extract_config.exe" ? " is reading from the device"
                                                           : " is writing to the device"));
  return std::wstring(units.begin(), units.end());
}

// GLFW's window procedure with the session's end in front of it. Both messages come on
// the thread that runs the frame loop, between frames.
LRESULT CALLBACK ending_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_QUERYENDSESSION && g_runner && g_runner->running) {
    // The reason is in place since the job started; the system shows it beside our window.
    return FALSE;
  }
  if (message == WM_ENDSESSION && wparam && g_runner && g_runner->running) {
    // The session ends all the same (the user chose to): once this returns we may be ended
    // at any moment, so the tool's end is awaited here, and then we end ourselves.
    g_runner->discard_until_idle([] { Sleep(10); });
    ShutdownBlockReasonDestroy(window);
    std::_Exit(0);
  }
  return CallWindowProcW(g_glfw_proc, window, message, wparam, lparam);
}

}  // namespace

void watch_endings(GLFWwindow* window, JobRunner& runner) {
  g_runner = &runner;
  g_window = glfwGetWin32Window(window);
  g_glfw_proc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(g_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ending_proc)));
}

void stop_watching_endings() {
  job_shown(std::nullopt);
  if (g_window && g_glfw_proc) SetWindowLongPtrW(g_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_glfw_proc));
  g_runner = nullptr;
}

bool window_gone() { return false; }

void job_shown(const std::optional<std::string>& label) {
  if (!g_window || label == g_blocking) return;
  if (label) ShutdownBlockReasonCreate(g_window, block_reason(*label).c_str());
  else ShutdownBlockReasonDestroy(g_window);
  g_blocking = label;
}

}  // namespace vexlo

namespace vexlo {

void ring_bell() { MessageBeep(0xFFFFFFFF); }

}  // namespace vexlo
