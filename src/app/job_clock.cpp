/*
 * Times the running job and draws the result in the status bar. follow() alone changes the clock's
 * state; elapsed() and quiet() derive their answers from that state and the caller's time point.
 * Both draw functions add nothing when the answer they ask for is none.
 */
#include "app/job_clock.h"

#include <algorithm>
#include <cstdio>

#include "imgui.h"
#include "ui/ui.h"

namespace vexlo {

std::string elapsed_text(std::chrono::seconds elapsed) {
  const long long total = std::max<long long>(0, elapsed.count());
  char text[32];
  // 3723 s gives 3723 / 3600 = 1, 3723 / 60 % 60 = 2 and 3723 % 60 = 3, so "1:02:03".
  if (total >= 3600) std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  else std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  return text;
}

void JobClock::follow(bool running, std::uint64_t lines_taken, std::string_view live_text, Clock::time_point now) {
  if (!running) {
    started_.reset();
    live_text_.clear();
    // Keeps the count current while idle, so lines taken before a start are not mistaken for the
    // new job's output.
    lines_taken_ = lines_taken;
    return;
  }
  if (!started_) {
    started_ = now;
    last_output_ = now;
  }
  if (lines_taken != lines_taken_ || live_text != live_text_) {
    last_output_ = now;
    lines_taken_ = lines_taken;
    // Only a line a tool keeps rewriting lands here; a frame compares it and copies it
    // only when it changed.
    live_text_.assign(live_text);
  }
}

std::optional<std::chrono::seconds> JobClock::elapsed(Clock::time_point now) const {
  if (!started_) return std::nullopt;
  return std::chrono::floor<std::chrono::seconds>(now - *started_);
}

std::optional<std::chrono::seconds> JobClock::quiet(Clock::time_point now) const {
  if (!started_) return std::nullopt;
  // Rounds down before comparing: 9.9 s becomes 9 and stays unreported.
  const auto silent = std::chrono::floor<std::chrono::seconds>(now - last_output_);
  if (silent < kQuietAfter) return std::nullopt;
  return silent;
}

void draw_job_clock(const JobClock& clock, JobClock::Clock::time_point now) {
  const auto elapsed = clock.elapsed(now);
  if (!elapsed) return;
  const std::string text = elapsed_text(*elapsed);
  ImGui::SameLine(0.0f, ui::pt(8));
  // Wide enough for any time under an hour; digits are the same width in the fonts in use.
  const float text_w = ImGui::CalcTextSize(text.c_str()).x;
  // Going from "9:59" to "10:00" leaves the slot unchanged; from an hour on it grows with the
  // text.
  const float slot = std::max(ImGui::CalcTextSize("00:00").x, text_w);
  ui::weak(text);
  if (slot > text_w) {
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::Dummy(ImVec2(slot - text_w, 0.0f));
  }
}

void draw_quiet_note(const JobClock& clock, JobClock::Clock::time_point now) {
  const auto quiet = clock.quiet(now);
  if (!quiet) return;
  ImGui::SameLine(0.0f, ui::pt(12));
  ui::colored_line("no output for " + std::to_string(quiet->count()) + " s", IM_COL32(230, 160, 60, 255));
}

}  // namespace vexlo
