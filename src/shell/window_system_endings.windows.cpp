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
// What the block reason names: the job, and the edits not uploaded.
std::optional<std::string> g_job;
std::string g_unsent;
bool g_blocked = false;

// "update_firmware.exe is writing to the device", "factory_config.json has edits that were
// not uploaded." or both; empty when nothing holds the session.
std::wstring block_reason() {
  std::string text;
  if (g_job)
    text = *g_job + (*g_job == "extract_config.exe" ? " is reading from the device" : " is writing to the device");
  if (!g_unsent.empty()) text += (text.empty() ? "" : "; ") + g_unsent;
  const std::u16string units = utf8_to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

// GLFW's window procedure with the session's end in front of it. Both messages come on
// the thread that runs the frame loop, between frames.
LRESULT CALLBACK ending_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_QUERYENDSESSION && ((g_runner && g_runner->running) || !g_unsent.empty())) {
    // The reason is in place since the job started or the edit was made; the system shows
    // it beside our window. Edits are not lost without the operator saying so, as an
    // editor's are not.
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
  g_glfw_proc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(g_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ending_proc)));
}

void stop_watching_endings() {
  job_shown(std::nullopt, {});
  if (g_window && g_glfw_proc) SetWindowLongPtrW(g_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_glfw_proc));
  g_runner = nullptr;
}

bool window_gone() { return false; }

void job_shown(const std::optional<std::string>& label, const std::string& unsent_edits) {
  if (!g_window || (label == g_job && unsent_edits == g_unsent)) return;
  g_job = label;
  g_unsent = unsent_edits;
  const std::wstring reason = block_reason();
  // Created again for a new text: that replaces the reason the system shows.
  if (!reason.empty()) g_blocked = ShutdownBlockReasonCreate(g_window, reason.c_str()) != FALSE;
  else if (g_blocked) g_blocked = ShutdownBlockReasonDestroy(g_window) == FALSE;
}

}  // namespace vexlo

namespace vexlo {

void ring_bell() { MessageBeep(0xFFFFFFFF); }

}  // namespace vexlo
