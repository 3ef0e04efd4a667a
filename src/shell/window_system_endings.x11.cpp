#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "runner/job_runner.h"
#include "shell/window_system_endings.h"

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

namespace vexlo {
namespace {

Window g_window = 0;
JobRunner* g_runner = nullptr;
XErrorHandler g_previous_error_handler = nullptr;
XIOErrorHandler g_previous_io_handler = nullptr;
std::atomic<bool> g_window_gone{false};
bool g_job_running = false;

// Called by Xlib for a failed request. Errors about our own window mean another client
// destroyed it: that is a close, with no window left to show. Any other error ends the
// program as Xlib's own handler does, except during a job, which it must not cut off.
int on_x_error(Display* display, XErrorEvent* error) {
  if (g_window != 0 && (error->resourceid == g_window || g_window_gone.load())) {
    g_window_gone.store(true);
    return 0;
  }
  if (g_job_running) {
    char text[256] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X error during a job, carrying on: %s (request %d)\n", text, error->request_code);
    return 0;
  }
  return g_previous_error_handler ? g_previous_error_handler(display, error) : 0;
}

// Xlib ends the process when this returns, so it never does: the job runs to its end with
// its output read (the pipes stay open), and then the process ends. Nothing more of the
// display may be used; the teardown is skipped.
int on_x_io_error(Display*) {
  static std::atomic<bool> entered{false};
  if (entered.exchange(true)) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));  // the first caller ends the process
  }
  if (g_runner) g_runner->discard_until_idle([] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

void watch_endings(GLFWwindow* window, JobRunner& runner) {
  g_runner = &runner;
  g_window = glfwGetX11Window(window);
  g_previous_error_handler = XSetErrorHandler(on_x_error);
  g_previous_io_handler = XSetIOErrorHandler(on_x_io_error);
}

void stop_watching_endings() {
  XSetIOErrorHandler(g_previous_io_handler);
  // Errors about the window stay quiet through the teardown.
  g_runner = nullptr;
}

bool window_gone() { return g_window_gone.load(); }

void job_shown(const std::optional<std::string>& label, const std::string&) { g_job_running = label.has_value(); }

}  // namespace vexlo

namespace vexlo {

void ring_bell() {
  if (Display* display = glfwGetX11Display()) {
    XBell(display, 0);
    XFlush(display);
  }
}

}  // namespace vexlo
