/* Counts the frames a GLFW program presents, from outside the program: preloaded
 * (LD_PRELOAD), it wraps glfwSwapBuffers. Benchmarks only; nothing of it ships.
 *
 * VEXLO_FRAME_LOG=file   after every swap, the file is rewritten with one line:
 *                        "<frames> <first swap, CLOCK_MONOTONIC ns> <VmRSS kB or 0>
 *                         <CPU time of the process up to the first swap, ns>"
 * VEXLO_DRIVE_FRAMES=n   posts an empty event after each of the first n swaps, so that a
 *                        program that draws only on events draws n frames; VmRSS is taken
 *                        after the n-th swap. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef struct GLFWwindow GLFWwindow;

static long long clock_ns(clockid_t clock) {
  struct timespec ts;
  clock_gettime(clock, &ts);
  return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static long rss_kb(void) {
  FILE* f = fopen("/proc/self/status", "r");
  char line[256];
  long kb = 0;
  if (!f) return 0;
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "VmRSS:", 6) == 0) kb = strtol(line + 6, NULL, 10);
  fclose(f);
  return kb;
}

void glfwSwapBuffers(GLFWwindow* window) {
  static void (*real_swap)(GLFWwindow*);
  static void (*post_empty)(void);
  static long long frames, first_ns, first_cpu_ns, rss;
  static long drive = -1;
  if (!real_swap) {
    *(void**)&real_swap = dlsym(RTLD_NEXT, "glfwSwapBuffers"); /* POSIX's way to take a function */
    *(void**)&post_empty = dlsym(RTLD_NEXT, "glfwPostEmptyEvent");
    const char* d = getenv("VEXLO_DRIVE_FRAMES");
    drive = d ? atol(d) : 0;
  }
  real_swap(window);
  ++frames;
  if (frames == 1) {
    first_ns = clock_ns(CLOCK_MONOTONIC);
    first_cpu_ns = clock_ns(CLOCK_PROCESS_CPUTIME_ID);
  }
  if (drive > 0 && frames == drive) rss = rss_kb();
  if (drive > 0 && frames < drive && post_empty) post_empty();
  const char* path = getenv("VEXLO_FRAME_LOG");
  if (!path) return;
  char tmp[4096], text[128];
  snprintf(tmp, sizeof tmp, "%s.tmp", path);
  const int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const int n = snprintf(text, sizeof text, "%lld %lld %lld %lld\n", frames, first_ns, rss, first_cpu_ns);
  const ssize_t written = write(fd, text, (size_t)n);
  close(fd);
  if (written == n) rename(tmp, path);
}
