#include "shell/key_taps.h"

#include <algorithm>

#include <GLFW/glfw3.h>

namespace vexlo {

bool KeyTaps::kept_for(int key) const {
  return std::any_of(kept_.begin(), kept_.end(), [key](const Event& e) { return e.key == key; });
}

bool KeyTaps::changed(int key) const { return std::find(changed_.begin(), changed_.end(), key) != changed_.end(); }

void KeyTaps::key(GLFWwindow* window, int key, int scancode, int action, int mods) {
  const bool change = action != GLFW_REPEAT;
  // Behind a kept event everything for that key waits, so that its order stays.
  if (kept_for(key) || (change && changed(key))) {
    kept_.push_back(Event{window, key, scancode, action, mods});
    return;
  }
  if (change) changed_.push_back(key);
  forward_(window, key, scancode, action, mods);
}

void KeyTaps::hand_on_kept() {
  std::vector<Event> kept;
  kept.swap(kept_);
  for (const Event& e : kept) key(e.window, e.key, e.scancode, e.action, e.mods);
}

}  // namespace vexlo
