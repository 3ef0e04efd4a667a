// diff_lines, as the Config Editor runs it once an edit has settled, on a 1 MB document of
// the shape a device configuration has (pretty-printed JSON, two-space indentation, many
// repeated lines such as "}," that make the search's work harder), against the same
// document with 1 000 lines changed in different ways:
//
//   edited in place   1 000 lines spread evenly over the document, each with a new value
//   inserted          1 000 new lines spread evenly
//   deleted           1 000 lines removed, spread evenly
//   mixed             a third of each, spread evenly
//   one block         1 000 consecutive lines edited in place in the middle
//   CRLF, LF          the whole document with "\r\n" against the same with "\n": every
//                     line changed (the far end of what an edit can do)
//
// Beside it, for the first kind of change: dtl's search alone over the whole document (the
// lines numbered as diff_lines numbers them), which is what diff_lines saves by searching
// only between the lines that stand once in each text.
//
// Each figure is the median, and the slowest, of the wall-clock time of one diff_lines
// call over `runs` calls (default 15), and the median of the CPU time it took (the process's
// own, so on a busy machine the nearer to what an idle one would take). The target is a
// median of at most 50 ms.
// Usage: diff_bench [runs [case]]   (case: the first word of a change's name)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <string_view>
#include <unordered_map>

#include <dtl/dtl.hpp>

#include "bench_stats.h"
#include "config/line_diff.h"

namespace {
using bench::median;
using bench::Rng;

using Clock = std::chrono::steady_clock;

// Lines of a configuration of about `bytes`: sections of settings, each an object of
// scalars and a short array of small objects.
std::vector<std::string> document_lines(std::size_t bytes) {
  Rng rng;
  std::vector<std::string> lines{"{"};
  std::size_t size = 2;
  for (int section = 0; size < bytes; ++section) {
    lines.push_back("  \"section_" + std::to_string(section) + "\": {");
    const int settings = 4 + rng.below(8);
    for (int s = 0; s < settings; ++s)
      lines.push_back("    \"setting_" + std::to_string(s) + "\": " + std::to_string(rng.below(100000)) + ",");
    lines.push_back("    \"enabled\": true,");
    lines.push_back("    \"channels\": [");
    const int channels = 1 + rng.below(4);
    for (int c = 0; c < channels; ++c) {
      lines.push_back("      {");
      lines.push_back("        \"pin\": " + std::to_string(rng.below(40)) + ",");
      lines.push_back("        \"mode\": \"output\"");
      lines.push_back(c + 1 < channels ? "      }," : "      }");
    }
    lines.push_back("    ]");
    lines.push_back("  },");
    for (std::size_t k =
             lines.size() - (7 + 4 * static_cast<std::size_t>(channels) + static_cast<std::size_t>(settings));
         k < lines.size(); ++k)
      size += lines[k].size() + 1;
  }
  lines.push_back("  \"end\": 0");
  lines.push_back("}");
  return lines;
}

std::string join(const std::vector<std::string>& lines, const char* end) {
  std::string out;
  for (const std::string& line : lines) out += line + end;
  return out;
}

enum class Edit { InPlace, Insert, Delete };

// `count` edits spread evenly over the lines (or packed together from the middle).
std::vector<std::string> edited(std::vector<std::string> lines, std::size_t count, bool spread,
                                const std::vector<Edit>& kinds) {
  const std::size_t step = spread ? lines.size() / (count + 1) : 1;
  const std::size_t first = spread ? step : lines.size() / 2 - count / 2;
  std::vector<std::string> out;
  out.reserve(lines.size() + count);
  std::size_t next = first, done = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (done < count && k == next) {
      const Edit kind = kinds[done % kinds.size()];
      ++done;
      next += step;
      if (kind == Edit::Insert) {
        out.push_back("    \"added_" + std::to_string(done) + "\": 1,");
        out.push_back(lines[k]);
      } else if (kind == Edit::InPlace) {
        out.push_back(lines[k] + " ");
      }
      continue;  // Delete: the line is left out
    }
    out.push_back(lines[k]);
  }
  return out;
}

struct Result {
  double median_ms, max_ms, median_cpu_ms;
  vexlo::LineDiff diff;
};

Result measure(const std::string& a, const std::string& b, int runs) {
  std::vector<double> ms, cpu_ms;
  Result r{};
  for (int k = 0; k < runs; ++k) {
    r.diff = {};
    const std::clock_t cpu_start = std::clock();
    const auto start = Clock::now();
    r.diff = vexlo::diff_lines(a, b);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    cpu_ms.push_back(1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC);
  }
  r.median_ms = median(ms);
  r.max_ms = *std::max_element(ms.begin(), ms.end());
  r.median_cpu_ms = median(cpu_ms);
  return r;
}

// dtl over every line of both texts, each line a number.
std::size_t dtl_alone(std::string_view a, std::string_view b) {
  std::unordered_map<std::string_view, std::uint32_t> ids;
  const auto number = [&](std::string_view text) {
    std::vector<std::uint32_t> out;
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
      out.push_back(
          ids.try_emplace(text.substr(start, end - start), static_cast<std::uint32_t>(ids.size())).first->second);
      start = end;
    }
    return out;
  };
  dtl::Diff<std::uint32_t> search(number(a), number(b));
  search.compose();
  return static_cast<std::size_t>(search.getEditDistance());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const std::vector<std::string> lines = document_lines(1000000);
  const std::string base = join(lines, "\n");
  std::printf("document: %zu bytes, %zu lines; %d runs each\n\n", base.size(), lines.size(), runs);
  std::printf("%-16s %9s %9s %9s %8s %8s %8s\n", "change", "median ms", "max ms", "CPU ms", "added", "removed",
              "changed");

  const struct {
    const char* name;
    std::string other;
  } cases[] = {
      {"edited in place", join(edited(lines, 1000, true, {Edit::InPlace}), "\n")},
      {"inserted", join(edited(lines, 1000, true, {Edit::Insert}), "\n")},
      {"deleted", join(edited(lines, 1000, true, {Edit::Delete}), "\n")},
      {"mixed", join(edited(lines, 1000, true, {Edit::InPlace, Edit::Insert, Edit::Delete}), "\n")},
      {"one block", join(edited(lines, 1000, false, {Edit::InPlace}), "\n")},
      {"CRLF, LF", join(lines, "\r\n")},
  };
  double worst_1000 = 0;
  for (const auto& c : cases) {
    if (argc > 2 && std::string(c.name).rfind(argv[2], 0) != 0) continue;
    const Result r = measure(base, c.other, runs);
    std::printf("%-16s %9.1f %9.1f %9.1f %8zu %8zu %8zu\n", c.name, r.median_ms, r.max_ms, r.median_cpu_ms,
                r.diff.added, r.diff.removed, r.diff.changed);
    if (&c != &cases[std::size(cases) - 1]) worst_1000 = std::max(worst_1000, r.median_ms);
  }
  if (argc <= 2) {
    const std::string& other = cases[0].other;
    const int dtl_runs = std::min(runs, 3);
    std::vector<double> ms;
    std::size_t distance = 0;
    for (int k = 0; k < dtl_runs; ++k) {
      const auto start = Clock::now();
      distance = dtl_alone(base, other);
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("%-16s %9.1f %9.1f %9s %8s %8s %8s   (dtl alone, %d runs; edit distance %zu)\n", "edited in place",
                median(ms), *std::max_element(ms.begin(), ms.end()), "", "", "", "", dtl_runs, distance);
  }
  std::printf("\nslowest median with 1 000 changed lines: %.1f ms (target: at most 50 ms) %s\n", worst_1000,
              worst_1000 <= 50 ? "ok" : "MISSED");
  return 0;
}
