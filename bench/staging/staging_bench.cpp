// Staging a folder of 2 000 files, 200 MB in all, with stage_source_dir beside cp of the
// same files into an empty folder. The two alternate, each into a new empty folder:
// - warm: the source files are in the page cache (read once before);
// - cold: the source files are dropped from the page cache before each copy
//   (posix_fadvise DONTNEED after a sync; no other file of the machine is touched).
// The time is to the end of the copy, as the operator waits for it; the written files are
// synced and removed outside the timing. Staging flushes its copies to the disk before
// they take their names, so cp is timed also with that flush (syncfs) after it. Medians.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "staging/staging.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {
using bench::median;
using bench::ms_since;

// 2 000 files of 1 KB to 400 KB (a few JSON documents among them), 200 MB in all.
std::vector<fs::path> make_source(const fs::path& dir) {
  fs::create_directories(dir);
  std::mt19937 rng(7);
  constexpr std::size_t kFiles = 2000, kTotal = 200u << 20;
  std::vector<double> weights(kFiles);
  std::uniform_real_distribution<double> w(0.01, 4.0);
  double sum = 0;
  for (double& x : weights) sum += (x = w(rng));
  std::vector<fs::path> files;
  std::vector<char> bytes(1 << 20);
  for (char& c : bytes) c = static_cast<char>(rng());
  for (std::size_t i = 0; i < kFiles; ++i) {
    const auto size = static_cast<std::size_t>(weights[i] / sum * static_cast<double>(kTotal));
    const fs::path p = dir / ("file_" + std::to_string(i) + (i % 100 == 0 ? ".json" : ".bin"));
    std::FILE* f = std::fopen(p.c_str(), "wb");
    for (std::size_t left = size; left > 0;) {
      const std::size_t n = std::min(left, bytes.size());
      std::fwrite(bytes.data(), 1, n, f);
      left -= n;
    }
    std::fclose(f);
    files.push_back(p);
  }
  return files;
}

void drop_from_cache(const std::vector<fs::path>& files) {
  ::sync();
  for (const auto& p : files) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

void read_into_cache(const std::vector<fs::path>& files) {
  std::vector<char> buf(1 << 17);
  for (const auto& p : files) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd >= 0 && ::read(fd, buf.data(), buf.size()) > 0) {
    }
    if (fd >= 0) ::close(fd);
  }
}

// cp, and with `durable` also the flush to the disk staging makes before the copies take
// their names (syncfs of the destination's file system).
double run_cp(const std::vector<fs::path>& files, const fs::path& to, bool durable) {
  std::vector<std::string> args = {"cp", "-t", to.string()};
  for (const auto& p : files) args.push_back(p.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = -1;
  int status = 0;
  if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
      status != 0)
    std::printf("warning: cp failed\n");
  if (durable) {
    const int fd = ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::syncfs(fd);
      ::close(fd);
    }
  }
  return ms_since(t0);
}

double run_stage(const fs::path& source, const fs::path& to) {
  const auto t0 = std::chrono::steady_clock::now();
  if (auto error = vexlo::stage_source_dir(source, to))
    std::printf("warning: staging failed: %s\n", error->text().c_str());
  return ms_since(t0);
}

void clear(const fs::path& dir) {
  ::sync();
  fs::remove_all(dir);
  fs::create_directories(dir);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path top = fs::temp_directory_path() / ("vexlo-staging-bench-" + std::to_string(::getpid()));
  const fs::path source = top / "source", dest = top / "dest";
  const std::vector<fs::path> files = make_source(source);
  std::uintmax_t total = 0;
  for (const auto& p : files) total += fs::file_size(p);
  std::printf("%zu files, %.1f MB, in %s; median of %d runs, staging and cp alternating\n\n", files.size(),
              static_cast<double>(total) / (1 << 20), top.c_str(), runs);
  std::printf("%-6s %18s %10s %12s %8s %12s\n", "cache", "stage_source_dir", "cp", "cp + syncfs", "ratio",
              "to cp+syncfs");
  for (const bool cold : {false, true}) {
    std::vector<double> ours, cp, cp_sync;
    for (int run = -1; run < runs; ++run) {  // one unmeasured round first
      for (int which = 0; which < 3; ++which) {
        clear(dest);
        if (cold) drop_from_cache(files);
        else read_into_cache(files);
        const double ms = which == 0 ? run_stage(source, dest) : run_cp(files, dest, which == 2);
        if (run >= 0) (which == 0 ? ours : which == 1 ? cp : cp_sync).push_back(ms);
      }
    }
    const double a = median(ours), b = median(cp), c = median(cp_sync);
    std::printf("%-6s %15.1f ms %7.1f ms %9.1f ms %7.2fx %11.2fx\n", cold ? "cold" : "warm", a, b, c, a / b, a / c);
    std::fflush(stdout);
  }
  ::sync();
  fs::remove_all(top);
  return 0;
}
