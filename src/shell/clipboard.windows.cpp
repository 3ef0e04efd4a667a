#include "shell/clipboard.h"

namespace vexlo {

// GLFW puts the text into global memory of its own and hands that to the clipboard, which
// takes any size the memory allows.
std::optional<std::size_t> clipboard_limit() { return std::nullopt; }

}  // namespace vexlo
