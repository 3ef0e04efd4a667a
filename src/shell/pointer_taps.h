// The pointer handed to the toolkit at the pace it reads it. The toolkit takes one pointer
// place and one state of each button a frame, so a click read together with the moves
// around it (a quick hand, a frame that took long) would land where the pointer went after
// it, and a press and release read together would be one held button. Moves and button
// changes are therefore queued and handed on in order, a frame taking the moves up to the
// next button change and that change at the place it was made; what follows waits for the
// next frame.
#pragma once

#include <array>
#include <deque>

#include "imgui.h"

namespace vexlo {

class PointerTaps {
 public:
  static constexpr int kButtons = 5;  // as many as the toolkit reads

  // From the window system: the pointer moved to `pos`; button `button` went down or up.
  void move(ImVec2 pos);
  void button(int button, bool down);
  // After the window backend's new frame, before the toolkit's: the pointer place and
  // buttons this frame is to see. A place the backend did not give (the pointer is not
  // over the window) is kept, unless a button change is handed on now.
  void begin_frame(ImGuiIO& io);
  // Presses still queued are dropped (input made before a dialog opened); releases stay,
  // so that no button is left down.
  void drop_presses();
  // Something is queued: the next frame must come without waiting for input.
  bool keeping() const { return !queue_.empty(); }

 private:
  struct Event {
    ImVec2 pos;
    int button = -1;  // -1: a move
    bool down = false;
  };
  std::deque<Event> queue_;
  ImVec2 pos_{-FLT_MAX, -FLT_MAX};
  bool has_pos_ = false;
  std::array<bool, kButtons> down_{};
};

}  // namespace vexlo
