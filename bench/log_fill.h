// The benches' stand-in for a tool's output, the same in every bench that reads a log.
#pragma once

#include <cstddef>
#include <iterator>
#include <random>
#include <string>

#include "log/log_text.h"

namespace vexlo::bench {

// Tool output as it looks: addresses, percentages, words; 40 to 120 characters, one
// line in twenty longer (up to 300) so that some wrap, a few on standard error.
// With `progress`, one line in ten is a flash's progress line redrawn twenty times with
// carriage returns and one in ten carries colour codes, as tools write them.
inline void fill(LogText& log, std::size_t lines, bool progress = false) {
  static const char* const kWords[] = {"Writing", "at",       "0x0001a000", "Compressed", "bytes",   "to",
                                       "flash",   "params",   "Hash",       "of",         "data",    "verified",
                                       "Leaving", "chip",     "ESP32-D0WD", "revision",   "v3.0",    "Serial",
                                       "port",    "COM3",     "Connecting", "detected",   "crystal", "40MHz",
                                       "MAC:",    "24:6f:28", "Uploading",  "stub...",    "Running", "Changing"};
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> word(0, static_cast<int>(std::size(kWords)) - 1);
  std::uniform_int_distribution<int> len(40, 120);
  std::uniform_int_distribution<int> long_len(121, 300);
  std::uniform_int_distribution<int> pct(0, 99);
  std::string line;
  for (std::size_t i = 0; i < lines; ++i) {
    const int dice = pct(rng);
    const auto target = static_cast<std::size_t>(dice < 5 ? long_len(rng) : len(rng));
    line.clear();
    while (line.size() < target) {
      if (!line.empty()) line += ' ';
      line += kWords[word(rng)];
    }
    line.resize(target);
    if (progress && dice % 10 == 1) {
      line.clear();
      for (int p = 5; p <= 100; p += 5)
        line += "\rWriting at 0x000" + std::to_string(10000 + p * 160) + "... (" + std::to_string(p) + " %)";
    } else if (progress && dice % 10 == 2) {
      line = "\x1b[32m" + line.substr(0, target / 2) + "\x1b[0m" + line.substr(target / 2);
    }
    if (dice == 99) log.append_line("! ", line);
    else log.append_line(line);
  }
}

}  // namespace vexlo::bench
