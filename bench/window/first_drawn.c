/* Starts a program and waits for the first frame its window shows, watched from outside
 * through the X server: for a program whose drawing cannot be hooked (a Windows program
 * under Wine).
 *   first_drawn TITLE SECONDS COMMAND...
 * Prints the milliseconds from just before the program is started until its mapped window
 * titled TITLE first shows at least 3 colours in its top 200 x 24 pixels (the first
 * frame's tab bar; a window before its first frame is one fill colour), then kills the
 * program and exits 0; exits 1 at the deadline or when the program ends first. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static int ignore_errors(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  return 0;
}

static Window find(Display* d, Window w, const char* title) {
  char* name = NULL;
  XWindowAttributes a;
  if (XFetchName(d, w, &name) && name) {
    const int same = strcmp(name, title) == 0;
    XFree(name);
    if (same && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
  }
  Window root, parent, *children = NULL;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) found = find(d, children[i], title);
    if (children) XFree(children);
  }
  return found;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: first_drawn TITLE SECONDS COMMAND...\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) return 1;
  XSetErrorHandler(ignore_errors);
  const long long t0 = now_ns();
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  const long long deadline = t0 + atoll(argv[2]) * 1000000000LL;
  Window w = 0;
  int result = 1;
  while (now_ns() < deadline && waitpid(pid, NULL, WNOHANG) == 0) {
    if (!w) w = find(d, DefaultRootWindow(d), argv[1]);
    if (w) {
      XImage* img = XGetImage(d, w, 0, 0, 200, 24, AllPlanes, ZPixmap);
      if (img) {
        unsigned long seen[3];
        int colours = 0;
        for (int y = 0; y < 24 && colours < 3; ++y)
          for (int x = 0; x < 200 && colours < 3; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            int known = 0;
            for (int i = 0; i < colours; ++i) known |= seen[i] == p;
            if (!known) seen[colours++] = p;
          }
        XDestroyImage(img);
        if (colours >= 3) {
          printf("%.1f\n", (double)(now_ns() - t0) / 1e6);
          result = 0;
          break;
        }
      }
    }
    struct timespec pause = {0, 1000000};
    nanosleep(&pause, NULL);
  }
  kill(pid, SIGKILL);
  waitpid(pid, NULL, 0);
  return result;
}
