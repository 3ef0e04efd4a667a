// SHA-256 of a 4 MB firmware image with sha256_file, beside coreutils' sha256sum on the same
// file (a process of its own, so its time includes starting it). The file is in the page
// cache for both, as an image just copied into bin/ is. Medians of 21 runs each, alternating.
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
#include "platform/sha256.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {
using bench::median;
using bench::ms_since;

double run_ours(const fs::path& file) {
  const auto t0 = std::chrono::steady_clock::now();
  const auto digest = vexlo::sha256_file(file);
  const double ms = ms_since(t0);
  if (!digest.ok()) std::printf("warning: %s\n", digest.error().text().c_str());
  return ms;
}

double run_sha256sum(const fs::path& file) {
  const std::string path = file.string();
  std::vector<char*> argv = {const_cast<char*>("sha256sum"), const_cast<char*>(path.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = -1;
  int status = 0;
  if (posix_spawnp(&pid, "sha256sum", &actions, nullptr, argv.data(), environ) != 0 ||
      waitpid(pid, &status, 0) != pid || status != 0)
    std::printf("warning: sha256sum failed\n");
  const double ms = ms_since(t0);
  posix_spawn_file_actions_destroy(&actions);
  return ms;
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("vexlo-sha256-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "firmware.bin";
  constexpr std::size_t kSize = 4u << 20;
  {
    std::vector<char> bytes(kSize);
    std::mt19937 rng(7);
    for (char& c : bytes) c = static_cast<char>(rng());
    std::FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  run_ours(file);  // into the page cache
  std::vector<double> ours, theirs;
  for (int i = 0; i < 21; ++i) {
    ours.push_back(run_ours(file));
    theirs.push_back(run_sha256sum(file));
  }
  const double mb = static_cast<double>(kSize) / 1e6;
  std::printf("4 MiB file (%zu bytes), page cache warm, median of 21\n", kSize);
  std::printf("  sha256_file          %7.2f ms  %7.0f MB/s\n", median(ours), mb / median(ours) * 1000);
  std::printf("  sha256sum (process)  %7.2f ms  %7.0f MB/s\n", median(theirs), mb / median(theirs) * 1000);
  fs::remove_all(dir);
}
