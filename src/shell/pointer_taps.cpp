#include "shell/pointer_taps.h"

#include <algorithm>

namespace vexlo {

void PointerTaps::move(ImVec2 pos) {
  // Moves after the last button change fold into one: only the last place counts.
  if (!queue_.empty() && queue_.back().button < 0) queue_.back().pos = pos;
  else queue_.push_back(Event{pos});
}

void PointerTaps::button(int button, bool down) {
  if (button < 0 || button >= kButtons) return;
  // Where the last move went; with none seen yet, where the backend finds the pointer.
  const ImVec2 at = !queue_.empty() ? queue_.back().pos : pos_;
  queue_.push_back(Event{at, button, down});
}

void PointerTaps::begin_frame(ImGuiIO& io) {
  bool changed = false;
  while (!queue_.empty()) {
    const Event e = queue_.front();
    queue_.pop_front();
    if (e.pos.x > -FLT_MAX) {
      pos_ = e.pos;
      has_pos_ = true;
    }
    if (e.button >= 0 && down_[e.button] != e.down) {
      down_[e.button] = e.down;
      changed = true;
      break;
    }
  }
  const bool backend_has_pos = io.MousePos.x > -FLT_MAX && io.MousePos.y > -FLT_MAX;
  if (has_pos_ && (backend_has_pos || changed)) io.MousePos = pos_;
  for (int b = 0; b < kButtons; ++b) io.MouseDown[b] = down_[b];
}

void PointerTaps::drop_presses() {
  std::erase_if(queue_, [](const Event& e) { return e.button >= 0 && e.down; });
}

}  // namespace vexlo
