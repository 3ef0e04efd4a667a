// Keys handed to the toolkit at the pace it reads them. The toolkit sees each key as down or
// up once a frame, so a press and its release read from the window system together (a quick
// tap, a frame that took long, keys sent by another program) would never be seen down: the
// key would be lost. A key therefore goes down or up at most once between two frames; a
// further change, with whatever comes after it for that key, is kept back and handed on
// before a later frame.
#pragma once

#include <vector>

struct GLFWwindow;

namespace vexlo {

class KeyTaps {
 public:
  // How a key event goes on to the toolkit (the GLFW backend's key callback).
  using Forward = void (*)(GLFWwindow*, int key, int scancode, int action, int mods);
  explicit KeyTaps(Forward forward) : forward_(forward) {}

  // A key event from the window system (GLFW's key callback): handed on now, or kept back.
  void key(GLFWwindow* window, int key, int scancode, int action, int mods);
  // A frame has begun: it has seen the keys handed on so far.
  void frame_began() { changed_.clear(); }
  // Before the next frame: the events kept back are handed on, as far as they go without a
  // key changing twice.
  void hand_on_kept();
  // Something is kept back: the next frame must come without waiting for input.
  bool keeping() const { return !kept_.empty(); }

 private:
  struct Event {
    GLFWwindow* window;
    int key, scancode, action, mods;
  };
  bool kept_for(int key) const;
  bool changed(int key) const;

  Forward forward_;
  std::vector<int> changed_;  // keys that went down or up since the last frame began
  std::vector<Event> kept_;
};

}  // namespace vexlo
