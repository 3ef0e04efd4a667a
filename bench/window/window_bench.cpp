// The program under Xvfb, beside a bare GLFW + Dear ImGui window built the same way:
// - start: from just before the process is spawned to the return of its first buffer swap,
//   and the CPU time the process spent until then (all its threads; steadier on a busy machine);
//   also the program's start where only OpenGL 2.1 is offered (its fallback renderer);
// - resident memory (VmRSS) after 100 frames;
// - idle: frames drawn and CPU time over 10 s with no input and nothing running.
// Frames are counted from outside by the preloaded frame_counter (see frame_counter.c),
// which also makes a program that draws only on events draw its 100 frames.
// Usage: window_bench [starts of each, 7] [another build of the program]
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "bench_stats.h"

extern char** environ;

namespace {
using bench::median;

using namespace std::chrono_literals;

long long monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, bool quiet = false) {
  std::vector<std::string> env_text(extra_env);
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool overridden = false;
    for (const auto& x : extra_env) overridden = overridden || x.substr(0, x.find('=')) == name;
    if (!overridden) env_text.push_back(entry);
  }
  std::vector<char*> args, env;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : env_text) env.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

void stop(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

struct FrameLog {
  long long frames = 0, first_ns = 0, rss_kb = 0, first_cpu_ns = 0;
};

std::optional<FrameLog> read_log(const std::string& path) {
  std::ifstream in(path);
  FrameLog log;
  if (!(in >> log.frames >> log.first_ns >> log.rss_kb >> log.first_cpu_ns)) return std::nullopt;
  return log;
}

// Waits until `done` holds for the log, the process has ended, or 60 s have passed.
template <class Done>
std::optional<FrameLog> wait_for(pid_t pid, const std::string& path, Done done) {
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < give_up) {
    if (auto log = read_log(path); log && done(*log)) return log;
    if (waitpid(pid, nullptr, WNOHANG) == pid) return std::nullopt;
    std::this_thread::sleep_for(2ms);
  }
  return std::nullopt;
}

// CPU time of every thread of `pid` so far, in ms.
double cpu_ms(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  double ns = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(dir + "/" + e->d_name + "/schedstat");
      double run = 0;
      if (in >> run) ns += run;
    }
    closedir(d);
  }
  return ns / 1e6;
}

// A private X server on a free display; its number.
struct Xvfb {
  pid_t pid = -1;
  std::string display;
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = spawn(
        {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {},
        true);
    close(fds[1]);
    char buf[32] = {};
    std::string n;
    ssize_t got;
    while ((got = read(fds[0], buf, sizeof buf - 1)) > 0) {
      n.append(buf, static_cast<std::size_t>(got));
      if (n.find('\n') != std::string::npos) break;
    }
    close(fds[0]);
    while (!n.empty() && (n.back() == '\n' || n.back() == ' ')) n.pop_back();
    if (!n.empty()) display = ":" + n;
  }
  ~Xvfb() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

struct Program {
  const char* name;
  std::string exe;
  std::vector<std::string> env;
  std::vector<double> start_ms, start_cpu_ms, rss_mb;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  Xvfb x;
  if (x.display.empty()) {
    std::printf("cannot start Xvfb\n");
    return 1;
  }
  const std::string log = "/tmp/vexlo-window-bench-" + std::to_string(getpid()) + ".frames";
  const std::vector<std::string> base_env = {"DISPLAY=" + x.display, std::string("LD_PRELOAD=") + VEXLO_FRAME_COUNTER,
                                             "VEXLO_FRAME_LOG=" + log};
  // Another build of the program can be given to compare with.
  // The third is the program on a driver without OpenGL 3 (Mesa told to offer 2.1), where
  // it falls back to the OpenGL 2 renderer.
  const std::string tool = argc > 2 ? argv[2] : VEXLO_TOOL_EXE;
  Program programs[] = {{"program", tool, {}, {}, {}, {}},
                        {"bare window", VEXLO_BARE_EXE, {}, {}, {}, {}},
                        {"program, OpenGL 2", tool, {"MESA_GL_VERSION_OVERRIDE=2.1"}, {}, {}, {}}};

  // Start and memory: the two alternate, after one unmeasured start of each (page cache).
  for (int run = -1; run < runs; ++run) {
    for (Program& p : programs) {
      std::remove(log.c_str());
      std::vector<std::string> env = base_env;
      env.push_back("VEXLO_DRIVE_FRAMES=100");
      env.insert(env.end(), p.env.begin(), p.env.end());
      const long long t0 = monotonic_ns();
      const pid_t pid = spawn({p.exe}, env);
      const auto got = wait_for(pid, log, [](const FrameLog& l) { return l.frames >= 100 && l.rss_kb > 0; });
      if (pid > 0) stop(pid);
      if (!got) {
        std::printf("%s: no 100 frames within 60 s\n", p.name);
        return 1;
      }
      if (run < 0) continue;
      p.start_ms.push_back(static_cast<double>(got->first_ns - t0) / 1e6);
      p.start_cpu_ms.push_back(static_cast<double>(got->first_cpu_ns) / 1e6);
      p.rss_mb.push_back(static_cast<double>(got->rss_kb) / 1024.0);
    }
  }

  // Idle: no input, nothing running. Frames and CPU time over 10 s, from 2 s after the
  // first frame (what the start itself draws and the background font lookup are left out).
  struct Idle {
    long long start_frames = 0, frames = 0;
    double cpu = 0;
  } idle[2];
  for (int i = 0; i < 2; ++i) {
    std::remove(log.c_str());
    const pid_t pid = spawn({programs[i].exe}, base_env);
    if (!wait_for(pid, log, [](const FrameLog& l) { return l.frames >= 1; })) {
      std::printf("%s: no first frame\n", programs[i].name);
      return 1;
    }
    std::this_thread::sleep_for(2s);
    const long long f0 = read_log(log).value_or(FrameLog{}).frames;
    const double c0 = cpu_ms(pid);
    std::this_thread::sleep_for(10s);
    const long long f1 = read_log(log).value_or(FrameLog{}).frames;
    const double c1 = cpu_ms(pid);
    stop(pid);
    idle[i] = {f0, f1 - f0, c1 - c0};
  }
  std::remove(log.c_str());

  const Program& a = programs[0];
  const Program& b = programs[1];
  std::printf("Xvfb %s, 1280x1024x24; median of %d starts of each, alternating\n\n", x.display.c_str(), runs);
  std::printf("%-34s %12s %12s %8s\n", "", a.name, b.name, "ratio");
  std::printf("%-34s %9.1f ms %9.1f ms %7.2fx   (target <= 1.2x)\n", "start to first frame presented",
              median(a.start_ms), median(b.start_ms), median(a.start_ms) / median(b.start_ms));
  std::printf("%-34s %9.1f ms %9.1f ms %7.2fx\n", "  CPU time until then", median(a.start_cpu_ms),
              median(b.start_cpu_ms), median(a.start_cpu_ms) / median(b.start_cpu_ms));
  const Program& gl2 = programs[2];
  std::printf("%-34s %9.1f ms %12s %7.2fx   (against the program on OpenGL 3)\n", "  with the OpenGL 2 fallback",
              median(gl2.start_ms), "", median(gl2.start_ms) / median(a.start_ms));
  std::printf("%-34s %9.1f MB %9.1f MB %7.2fx   (target <= 1.2x)\n", "resident memory after 100 frames",
              median(a.rss_mb), median(b.rss_mb), median(a.rss_mb) / median(b.rss_mb));
  std::printf("%-34s %12lld %12lld\n", "frames drawn in the first 2 s", idle[0].start_frames, idle[1].start_frames);
  std::printf("%-34s %12lld %12lld            (target 0 for the program)\n", "idle 10 s: frames drawn", idle[0].frames,
              idle[1].frames);
  std::printf("%-34s %9.1f ms %9.1f ms\n", "idle 10 s: CPU time", idle[0].cpu, idle[1].cpu);
  std::printf("\nstarts, program:");
  for (double v : a.start_ms) std::printf(" %.0f", v);
  std::printf(" ms\nstarts, bare:   ");
  for (double v : b.start_ms) std::printf(" %.0f", v);
  std::printf(" ms\nstarts, OpenGL 2:");
  for (double v : gl2.start_ms) std::printf(" %.0f", v);
  std::printf(" ms\n");
  return 0;
}
