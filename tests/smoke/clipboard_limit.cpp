// The clipboard's limit as the shell works it out, against a real X server: a text of the
// limit's size reaches another client that pastes it, one byte more would not (GLFW answers
// with one request, which the server refuses). Run with DISPLAY set.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <GLFW/glfw3.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <string>

#include "shell/clipboard.h"

namespace {

// In a client of its own: pastes the clipboard as UTF-8 and exits with 0 when it got
// `expected` bytes of 'x', 1 when it got nothing, 2 for anything else.
int paste_and_check(std::size_t expected) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 3;
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom into = XInternAtom(display, "VEXLO_PASTED", False);
  XConvertSelection(display, clipboard, utf8, into, window, CurrentTime);
  XFlush(display);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  XEvent event{};
  for (;;) {
    if (XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) break;
    if (std::chrono::steady_clock::now() > deadline) return 4;
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(ConnectionNumber(display), &fds);
    timeval wait{0, 50'000};
    select(ConnectionNumber(display) + 1, &fds, nullptr, nullptr, &wait);
  }
  if (event.xselection.property == None) return 1;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, into, 0, LONG_MAX / 4, False, AnyPropertyType, &type, &format, &count, &left,
                         &data) != Success ||
      !data)
    return 1;
  const std::string got(reinterpret_cast<const char*>(data), count);
  XFree(data);
  std::printf("pasted %zu bytes\n", got.size());
  if (got.empty()) return 1;
  return got == std::string(expected, 'x') ? 0 : 2;
}

// Puts `size` bytes on the clipboard and serves them until a pasting client has ended.
int offer_and_paste(GLFWwindow* window, std::size_t size) {
  glfwSetClipboardString(window, std::string(size, 'x').c_str());
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return 5;
  if (child == 0) _exit(paste_and_check(size));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return 6;
    glfwWaitEventsTimeout(0.05);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 7;
}

int quiet_x_error(Display*, XErrorEvent*) { return 0; }  // the refused request, expected

}  // namespace

int main() {
  if (!glfwInit()) {
    std::fprintf(stderr, "FAIL: no window system\n");
    return 1;
  }
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(64, 64, "clipboard limit", nullptr, nullptr);
  if (!window) {
    std::fprintf(stderr, "FAIL: no window\n");
    return 1;
  }
  XSetErrorHandler(quiet_x_error);
  const std::optional<std::size_t> limit = vexlo::clipboard_limit();
  if (!limit || *limit < 65536) {
    std::fprintf(stderr, "FAIL: no usable limit\n");
    return 1;
  }
  std::printf("limit %zu bytes\n", *limit);
  int failed = 0;
  if (const int got = offer_and_paste(window, *limit); got != 0) {
    std::fprintf(stderr, "FAIL: a text of the limit's size was not pasted whole (%d)\n", got);
    failed = 1;
  }
  if (const int got = offer_and_paste(window, *limit + 1); got != 1) {
    std::fprintf(stderr, "FAIL: a text one byte over the limit was pasted (%d): the limit is too low\n", got);
    failed = 1;
  }
  glfwDestroyWindow(window);
  glfwTerminate();
  if (!failed) std::printf("PASS\n");
  return failed;
}
