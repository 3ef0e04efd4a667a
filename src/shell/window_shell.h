// The native window: GLFW, the first renderer that starts on it (renderer.h), the
// toolkit's GLFW backend, and the event loop that calls the application once per frame.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vexlo {

class ToolApp;
class SingleInstance;

struct WindowOptions {
  std::string title;
  std::string app_name;                     // the window's identity (X11 class / instance name)
  float width = 960, height = 720;          // initial inner size, points
  float min_width = 720, min_height = 540;  // minimum inner size, points
  // The folder's claim, when this start holds it: a later start's request brings the
  // window to the front.
  SingleInstance* instance = nullptr;
};

using AppFactory = std::function<std::unique_ptr<ToolApp>()>;

// Runs the window until it is closed. Returns nothing on a normal close, or the
// description of what failed.
std::optional<std::string> run_window(const WindowOptions& options, const AppFactory& create_app);

}  // namespace vexlo
