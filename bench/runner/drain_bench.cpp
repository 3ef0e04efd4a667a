// What one frame pays to take in a burst: as many output lines of 80 bytes as the runner's
// channel holds before its readers wait (its bound, 4 MiB: 52 428 lines, the largest burst a
// frame can meet) wait there, packed as the output readers pack them (one block per 8 KB
// read), and drain_events moves them into the log. Beside it, the same lines appended to an
// empty log as one block of text (one append_line call), the least any drain can cost; and
// the same lines appended a read's worth (8 KB) at a time, the least a drain of lines that
// arrive as they are read can cost.
//
// Both start from an empty log, so both pay for the log's new memory; each figure is the
// median of several runs, the two taken in turn.
// Usage: drain_bench [runs] [lines]  (more lines than the bound holds get a channel with
// room for them, which the program never has)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.h"
#include "bench_stats.h"
#include "runner/event_channel.h"

namespace {
using bench::median;

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadSize = 8192;  // the output reader's buffer

std::string line_text(long n) {
  std::string line = "line " + std::to_string(n) + " ";
  line.resize(79, 'y');  // 80 bytes with its line feed
  return line;
}

// Puts `lines` lines on `app`'s channel the way a reader thread does, without draining.
void queue_lines(vexlo::ToolApp& app, long lines) {
  vexlo::EventBlock block;
  for (long n = 0; n < lines; ++n) {
    block.add_line(vexlo::OutputStream::Stdout, line_text(n));
    if (block.text_bytes() + 80 > kReadSize) app.runner.tx.send_block(block);
  }
  app.runner.tx.send_block(block);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 9;
  constexpr long kLineBytes = 80;
  const long lines = argc > 2 ? std::atol(argv[2]) : static_cast<long>(vexlo::kChannelBoundBytes) / kLineBytes;
  // Past its bound a channel's sender waits for a drain, which this one-thread bench would
  // never come to.
  const bool past_bound = static_cast<std::size_t>(lines * kLineBytes) > vexlo::kChannelBoundBytes;

  std::string block;
  std::vector<std::pair<std::size_t, std::size_t>> reads;  // where the readers' blocks fall in `block`
  std::size_t read_start = 0;
  for (long n = 0; n < lines; ++n) {
    if (block.size() - read_start + 80 > kReadSize) {
      reads.emplace_back(read_start, block.size() - read_start - 1);  // without its last LF
      read_start = block.size();
    }
    block += line_text(n);
    block += '\n';
  }
  reads.emplace_back(read_start, block.size() - read_start - 1);
  block.pop_back();

  std::vector<double> drain_ms, block_ms, reads_ms;
  for (int run = 0; run < runs; ++run) {
    {
      auto app = std::make_unique<vexlo::ToolApp>();
      if (past_bound) {
        auto [tx, rx] = vexlo::make_event_channel(static_cast<std::size_t>(lines * kLineBytes) + kReadSize);
        app->runner.tx = std::move(tx);
        app->runner.rx = std::move(rx);
      }
      queue_lines(*app, lines);
      const auto start = Clock::now();
      // Without the frame's budget: the whole burst, in one drain.
      vexlo::drain_events(app->runner, app->log, app->job, {}, std::chrono::hours(1));
      drain_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      if (app->log.line_count() != static_cast<std::size_t>(lines)) {
        std::fprintf(stderr, "drain: %zu lines in the log, %ld expected\n", app->log.line_count(), lines);
        return 1;
      }
    }
    {
      vexlo::LogText log;
      const auto start = Clock::now();
      log.append_line(block);
      block_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      if (log.line_count() != static_cast<std::size_t>(lines)) {
        std::fprintf(stderr, "block: %zu lines in the log, %ld expected\n", log.line_count(), lines);
        return 1;
      }
    }
    {
      vexlo::LogText log;
      const auto start = Clock::now();
      for (const auto& [at, size] : reads) log.append_line(std::string_view(block).substr(at, size));
      reads_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      if (log.line_count() != static_cast<std::size_t>(lines)) {
        std::fprintf(stderr, "reads: %zu lines in the log, %ld expected\n", log.line_count(), lines);
        return 1;
      }
    }
  }

  const double drain = median(drain_ms), one_block = median(block_ms), by_read = median(reads_ms);
  std::printf("%ld waiting lines of 80 bytes into an empty log, median of %d runs\n", lines, runs);
  std::printf("  appended as one block          %8.2f ms\n", one_block);
  std::printf("  appended 8 KB at a time        %8.2f ms   %.2fx the block\n", by_read, by_read / one_block);
  std::printf("  drain_events, one frame        %8.2f ms   %.2fx the block\n", drain, drain / one_block);
  return 0;
}
