// What the window system's clipboard takes from the program, for the window shell. One
// source per window system: X11 and Windows.
#pragma once

#include <cstddef>
#include <optional>

namespace vexlo {

// The largest text in bytes that the clipboard can take from us, or none when the window
// system sets no limit of its own. On X11, GLFW hands a selection to the program that
// pastes it in one ChangeProperty request (it has no incremental transfer), so the X
// server's largest request sets the limit; a larger text would leave the clipboard empty.
// Windows keeps the clipboard's text in memory of its own, of any size. Asked after
// glfwInit.
std::optional<std::size_t> clipboard_limit();

}  // namespace vexlo
