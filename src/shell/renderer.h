// What draws the toolkit's frames into the window, and the order in which the window
// shell tries the ways it knows: the first that starts is kept.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

struct ImDrawData;

namespace vexlo {

class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual void new_frame() = 0;
  // Clears the window, draws the frame and shows it.
  virtual void present(ImDrawData* frame) = 0;
  // The font atlas has changed: its texture is made again from it.
  virtual void rebuild_fonts() = 0;
};

struct RendererCandidate {
  const char* name;
  // The renderer, or nothing with `error` saying why not. Undoes its own work on failure,
  // so that the next candidate starts from a clean state.
  std::function<std::unique_ptr<Renderer>(std::string& error)> start;
};

struct RendererChoice {
  std::unique_ptr<Renderer> renderer;
  const char* name = nullptr;
  // Every failure on the way, "NAME: WHY" joined by "; " (all of them when none started).
  std::string failures;
};

inline RendererChoice choose_renderer(std::span<const RendererCandidate> candidates) {
  RendererChoice choice;
  for (const RendererCandidate& candidate : candidates) {
    std::string error;
    choice.renderer = candidate.start(error);
    if (choice.renderer) {
      choice.name = candidate.name;
      return choice;
    }
    if (!choice.failures.empty()) choice.failures += "; ";
    choice.failures += std::string(candidate.name) + ": " + (error.empty() ? "failed" : error);
  }
  return choice;
}

}  // namespace vexlo

struct GLFWwindow;

namespace vexlo {

// On a window made with an OpenGL context: the toolkit's OpenGL 3 backend, or with
// `legacy` its OpenGL 2 one, which asks for nothing newer than OpenGL 1.1's vertex arrays.
std::unique_ptr<Renderer> start_opengl(GLFWwindow* window, bool legacy, std::string& error);

#ifdef _WIN32
enum class D3DDriver { Hardware, Warp };
// On a window made without a client API: a Direct3D 11 device of that kind and a swap
// chain for the window. d3d11.dll and d3dcompiler_47.dll are loaded here, so that a
// Windows without them falls back instead of refusing to start the executable.
std::unique_ptr<Renderer> start_direct3d11(GLFWwindow* window, D3DDriver driver, std::string& error);
#endif

}  // namespace vexlo
