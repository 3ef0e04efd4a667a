#include "shell/clipboard.h"

#include <X11/Xlib.h>

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

namespace vexlo {

std::optional<std::size_t> clipboard_limit() {
  Display* display = glfwGetX11Display();
  if (!display) return std::nullopt;
  // In units of four bytes; the extended size is 0 without the BIG-REQUESTS extension.
  long units = XExtendedMaxRequestSize(display);
  if (units == 0) units = XMaxRequestSize(display);
  // The request's own fields take 6 units, and a big request's length one more; the data
  // is padded to whole units.
  constexpr long kHeaderUnits = 7;
  if (units <= kHeaderUnits) return 0;
  return static_cast<std::size_t>(units - kHeaderUnits) * 4;
}

}  // namespace vexlo
