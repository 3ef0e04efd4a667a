// The running job's clock in the status bar: the time since it started, and once the tool
// has been silent for a while, how long, so a long erase does not look like a hang.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo {

// Silence shorter than this is how tools work; from it on the status bar says so.
inline constexpr std::chrono::seconds kQuietAfter{10};

// "0:42", "12:05", "1:02:03"; negative counts as 0.
std::string elapsed_text(std::chrono::seconds elapsed);

class JobClock {
 public:
  using Clock = std::chrono::steady_clock;

  // Once a frame: whether a job runs, how many lines the window has taken from it so far
  // (any count that grows with each), and the line it is still writing. A job's start and
  // every change of either is output.
  void follow(bool running, std::uint64_t lines_taken, std::string_view live_text, Clock::time_point now);

  // Since the start; none while idle.
  std::optional<std::chrono::seconds> elapsed(Clock::time_point now) const;
  // Since the last output, once that is kQuietAfter or more; none otherwise.
  std::optional<std::chrono::seconds> quiet(Clock::time_point now) const;

 private:
  std::optional<Clock::time_point> started_;
  Clock::time_point last_output_{};
  std::uint64_t lines_taken_ = 0;
  std::string live_text_;
};

// The status bar's parts: the clock in a slot of its own width (so what follows it keeps
// its place while the digits change), and the silence note in orange.
void draw_job_clock(const JobClock& clock, JobClock::Clock::time_point now);
void draw_quiet_note(const JobClock& clock, JobClock::Clock::time_point now);

}  // namespace vexlo
