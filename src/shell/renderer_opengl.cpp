#include <GLFW/glfw3.h>

#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "shell/renderer.h"
#ifndef _WIN32
#include "imgui_impl_opengl2.h"
#endif

namespace vexlo {
namespace {

class OpenGlRenderer final : public Renderer {
 public:
  OpenGlRenderer(GLFWwindow* window, bool legacy) : window_(window), legacy_(legacy) {}
  ~OpenGlRenderer() override {
#ifndef _WIN32
    if (legacy_) {
      ImGui_ImplOpenGL2_Shutdown();
      return;
    }
#endif
    ImGui_ImplOpenGL3_Shutdown();
  }

  void new_frame() override {
#ifndef _WIN32
    if (legacy_) return ImGui_ImplOpenGL2_NewFrame();
#endif
    ImGui_ImplOpenGL3_NewFrame();
  }

  void present(ImDrawData* frame) override {
    int fb_w = 0, fb_h = 0;
    glfwGetFramebufferSize(window_, &fb_w, &fb_h);
    glViewport(0, 0, fb_w, fb_h);
    glClearColor(0.10f, 0.10f, 0.10f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
#ifndef _WIN32
    if (legacy_) ImGui_ImplOpenGL2_RenderDrawData(frame);
    else
#endif
      ImGui_ImplOpenGL3_RenderDrawData(frame);
    glfwSwapBuffers(window_);
  }

  void rebuild_fonts() override {
#ifndef _WIN32
    if (legacy_) {
      ImGui_ImplOpenGL2_DestroyFontsTexture();
      ImGui_ImplOpenGL2_CreateFontsTexture();
      return;
    }
#endif
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  }

 private:
  GLFWwindow* window_;
  bool legacy_;
};

}  // namespace

std::unique_ptr<Renderer> start_opengl(GLFWwindow* window, bool legacy, std::string& error) {
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  bool ok = false;
#ifndef _WIN32
  if (legacy) ok = ImGui_ImplOpenGL2_Init();
  else
#endif
    ok = !legacy && ImGui_ImplOpenGL3_Init("#version 130");
  if (ok) return std::make_unique<OpenGlRenderer>(window, legacy);
  error = "cannot set up the OpenGL renderer";
  glfwMakeContextCurrent(nullptr);
  return nullptr;
}

}  // namespace vexlo
