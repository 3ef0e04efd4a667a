// Counting every match of a needle in a 5 M-line log, beside GNU grep -c -F -i over the
// same text in a file (read from the page cache), in the same run; then the same count
// spread over frames as the find bar does it, with the longest slice one frame spends.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "log/log_find.h"
#include "log/log_text.h"
#include "log_fill.h"

extern char** environ;

namespace {
using bench::cpu_ms;
using bench::median;
using bench::ms_since;

using vexlo::LogFind;
using vexlo::LogText;
using Clock = std::chrono::steady_clock;

// Runs `args` (found on PATH) and returns what it wrote to standard output; exits on failure.
std::string run(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  if (failed != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    std::fprintf(stderr, "%s failed\n", args[0].c_str());
    std::exit(1);
  }
  return text;
}

std::uint64_t count_all(LogFind& find, const LogText& log, const std::string& needle) {
  find.start(needle, false);
  find.advance(log, Clock::time_point::max());
  return find.count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  LogText log;
  vexlo::bench::fill(log, 5'000'000);
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/log_find_bench_XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0 || write(fd, log.text().data(), log.text().size()) != static_cast<ssize_t>(log.text().size())) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  close(fd);
  run({"cat", path});  // into the page cache, as our log is in memory

  std::printf("%zu lines, %.1f MB; wall time in ms, median of %d runs, grep and the count taking turns\n",
              log.line_count(), static_cast<double>(log.text().size()) / 1e6, runs);
  std::printf("grep: LC_ALL=C grep -c -F -i NEEDLE FILE (lines with a match; C: the same ASCII case rule)\n\n");
  std::printf("%-12s %12s %12s %10s %10s %7s\n", "needle", "matches", "grep lines", "grep", "count", "ratio");
  setenv("LC_ALL", "C", 1);
  LogFind find;
  double worst = 0;
  for (const std::string needle : {"flash", "Verified", "0x0001A000", "stub...", "e", "xyzzy"}) {
    std::vector<double> grep_ms, count_ms;
    std::string grep_lines;
    std::uint64_t matches = 0;
    for (int r = 0; r < runs; ++r) {
      auto t0 = Clock::now();
      grep_lines = run({"grep", "-c", "-F", "-i", "--", needle, path});
      grep_ms.push_back(ms_since(t0));
      t0 = Clock::now();
      matches = count_all(find, log, needle);
      count_ms.push_back(ms_since(t0));
    }
    while (!grep_lines.empty() && grep_lines.back() == '\n') grep_lines.pop_back();
    // Every match, not just the lines: grep -o prints each one (not overlapping, as ours).
    const std::string all = run({"sh", "-c", "grep -o -F -i -- \"$0\" \"$1\" | wc -l", needle, path});
    const auto grep_matches = std::strtoull(all.c_str(), nullptr, 10);
    const double ratio = median(count_ms) / median(grep_ms);
    worst = std::max(worst, ratio);
    std::printf("%-12s %12llu %12s %10.1f %10.1f %6.2fx%s\n", needle.c_str(), static_cast<unsigned long long>(matches),
                grep_lines.c_str(), median(grep_ms), median(count_ms), ratio,
                grep_matches == matches ? "" : "  COUNT DIFFERS FROM grep -o");
    std::fflush(stdout);
  }
  unlink(path.c_str());
  std::printf("\nworst count/grep ratio: %.2fx (target <= 1.5)\n", worst);

  // As the find bar counts: a slice per frame, until done; three searches. A slice's CPU
  // time beside the bytes it counted tells a slow slice of ours from the machine's pauses.
  struct Slice {
    double cpu, wall, mb;
  };
  std::vector<Slice> slices;
  const auto t0 = Clock::now();
  for (int search = 0; search < 3; ++search) {
    find.start("flash", false);
    for (bool done = false; !done;) {
      const auto s = Clock::now();
      const double c = cpu_ms();
      const double before = find.progress(log);
      done = find.advance(log, s + LogFind::kFrameBudget);
      slices.push_back(
          {cpu_ms() - c, ms_since(s), (find.progress(log) - before) * static_cast<double>(log.text().size()) / 1e6});
    }
  }
  const double all_ms = ms_since(t0);
  std::sort(slices.begin(), slices.end(), [](const Slice& a, const Slice& b) { return a.cpu < b.cpu; });
  const Slice& mid = slices[slices.size() / 2];
  const Slice& p99 = slices[slices.size() * 99 / 100];
  const Slice& top = slices.back();
  std::printf(
      "spread over frames (%lld ms a frame): %zu slices in 3 searches, %.0f ms in all; CPU time of a slice\n"
      "  (target <= 8): median %.2f ms (%.1f MB counted), 99th percentile %.2f ms (%.1f MB), slowest %.2f ms\n"
      "  (%.1f MB; wall %.2f ms)\n",
      static_cast<long long>(LogFind::kFrameBudget.count()), slices.size(), all_ms, mid.cpu, mid.mb, p99.cpu, p99.mb,
      top.cpu, top.mb, top.wall);

  // Lines whose drawn text differs from their bytes (progress redraws, colour codes) are
  // searched in their drawn text: what that costs, on the view bench's mixed log.
  LogText mixed;
  vexlo::bench::fill(mixed, 1'000'000, true);
  std::vector<double> plain_ms, mixed_ms;
  LogText plain;
  vexlo::bench::fill(plain, 1'000'000);
  for (int r = 0; r < runs; ++r) {
    auto t = Clock::now();
    count_all(find, plain, "flash");
    plain_ms.push_back(ms_since(t));
    t = Clock::now();
    count_all(find, mixed, "flash");
    mixed_ms.push_back(ms_since(t));
  }
  std::printf(
      "1M lines, one in ten a carriage-return progress line and one in ten coloured (%.1f MB): %.1f ms;\n"
      "  1M plain lines (%.1f MB): %.1f ms\n",
      static_cast<double>(mixed.text().size()) / 1e6, median(mixed_ms), static_cast<double>(plain.text().size()) / 1e6,
      median(plain_ms));
  return 0;
}
