#include "shell/window_shell.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/file_drop.h"
#include "ui/fonts.h"
#include "ui/ui.h"
#include "imgui.h"
#include "shell/end_requests.h"
#include "platform/path_text.h"
#include "shell/window_system_endings.h"
#include "imgui_impl_glfw.h"
#include "imgui_impl_opengl3.h"

namespace vexlo {
static_assert(ui::kKeyF == GLFW_KEY_F && ui::kKeyF3 == GLFW_KEY_F3, "the find bar's keys as the backend reports them");
namespace {

std::string g_glfw_error;

void on_glfw_error(int code, const char* description) {
  g_glfw_error = std::string(description ? description : "unknown error") + " (GLFW error 0x";
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X)", static_cast<unsigned>(code));
  g_glfw_error += hex;
}

std::string failure(const char* what) {
  return g_glfw_error.empty() ? std::string(what) : std::string(what) + ": " + g_glfw_error;
}

float usable_scale(float xs, float ys) {
  const float s = std::max(xs, ys);
  return s > 0.25f && s < 8.0f ? s : 1.0f;
}

float content_scale(GLFWwindow* window) {
  float xs = 1, ys = 1;
  glfwGetWindowContentScale(window, &xs, &ys);
  return usable_scale(xs, ys);
}

// The scale a new window is likely to open at, before there is one.
float primary_monitor_scale() {
  float xs = 1, ys = 1;
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(monitor, &xs, &ys);
  return usable_scale(xs, ys);
}

// Fonts, style and size limits all follow the display's scale; redone when the window
// moves to a display with another scale.
void apply_scale(GLFWwindow* window, const WindowOptions& options, float scale, Fonts& fonts, bool renderer_ready) {
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  style.ScaleAllSizes(scale);
  ImGui::GetStyle() = style;
  // The code points met so far come along to the new scale.
  if (!fonts.body) fonts = load_fonts(*ImGui::GetIO().Fonts, scale);
  else if (fonts.scale != scale) fonts = load_fonts(*ImGui::GetIO().Fonts, scale, fonts.files, fonts.added);
  if (renderer_ready) {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  }
  // GLFW's window sizes are in screen coordinates, which are pixels on X11 and Windows.
  glfwSetWindowSizeLimits(window, static_cast<int>(options.min_width * scale + 0.5f),
                          static_cast<int>(options.min_height * scale + 0.5f), GLFW_DONT_CARE, GLFW_DONT_CARE);
}

// Input goes to the toolkit through these, so that what queued while a modal dialog was
// open can be dropped instead of acting as clicks and keys in the window behind it.
// Releases still pass: a key or button held before the dialog must not stay down.
bool g_drop_input = false;

void on_mouse_button(GLFWwindow* w, int button, int action, int mods) {
  if (!g_drop_input || action == GLFW_RELEASE) ImGui_ImplGlfw_MouseButtonCallback(w, button, action, mods);
}
void on_scroll(GLFWwindow* w, double dx, double dy) {
  if (!g_drop_input) ImGui_ImplGlfw_ScrollCallback(w, dx, dy);
}
void on_key(GLFWwindow* w, int key, int scancode, int action, int mods) {
  if (!g_drop_input || action == GLFW_RELEASE) ImGui_ImplGlfw_KeyCallback(w, key, scancode, action, mods);
}
void on_char(GLFWwindow* w, unsigned int c) {
  if (!g_drop_input) ImGui_ImplGlfw_CharCallback(w, c);
}

// Files dropped on the window land on what the last frame drew there. GLFW moves its
// pointer to the drop point (on X11 from the drag's last position, on Windows from the
// drop itself) just before it reports the drop; the real pointer may be elsewhere by then,
// or, for a drop made by another program, never have been there.
std::vector<ui::DropZoneRect> g_drop_zones;
ImVec2 g_pointer;

void on_cursor_pos(GLFWwindow*, double x, double y) { g_pointer = ImVec2(static_cast<float>(x), static_cast<float>(y)); }

void on_drop(GLFWwindow* w, int count, const char** names) {
  auto* app = static_cast<ToolApp*>(glfwGetWindowUserPointer(w));
  if (!app) return;
  if (g_drop_input) {
    app->log.append_line("Drop ignored: it came while a dialog was open.");
    return;
  }
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < count; ++i) paths.push_back(path_from_utf8(names[i]));
  drop_files(*app, ui::drop_zone_at(g_drop_zones, g_pointer), paths);
}

void install_input_callbacks(GLFWwindow* window) {
  glfwSetWindowFocusCallback(window, ImGui_ImplGlfw_WindowFocusCallback);
  glfwSetCursorEnterCallback(window, ImGui_ImplGlfw_CursorEnterCallback);
  glfwSetMouseButtonCallback(window, on_mouse_button);
  glfwSetScrollCallback(window, on_scroll);
  glfwSetKeyCallback(window, on_key);
  glfwSetCharCallback(window, on_char);
  glfwSetMonitorCallback(ImGui_ImplGlfw_MonitorCallback);
}

void drop_queued_input() {
  g_drop_input = true;
  glfwPollEvents();
  g_drop_input = false;
}

// After a dialog, a mouse button still held from a press made while it was open must not
// become a click: the toolkit also reads the buttons' state directly, so it is masked
// until every button is up again.
bool g_wait_for_release = false;

void mask_held_buttons() {
  if (!g_wait_for_release) return;
  ImGuiIO& io = ImGui::GetIO();
  bool held = false;
  for (bool& down : io.MouseDown) {
    held = held || down;
    down = false;
  }
  g_wait_for_release = held;
}

}  // namespace

std::optional<std::string> run_window(const WindowOptions& options, const AppFactory& create_app) {
  glfwSetErrorCallback(on_glfw_error);
  if (!glfwInit()) return failure("cannot initialise the window system");

  // The font atlas is built on a thread of its own while the window and its OpenGL context
  // are made, at the primary monitor's scale (built again below if the window opens at
  // another). The toolkit's context is made only once the atlas is done: until then the
  // two threads share nothing.
  ImFontAtlas atlas;  // outlives the toolkit context, which only borrows it
  Fonts fonts;
  std::thread build_atlas([&atlas, &fonts, s = primary_monitor_scale()] { fonts = load_fonts(atlas, s); });

  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_name.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_name.c_str());
  GLFWwindow* window = glfwCreateWindow(static_cast<int>(options.width), static_cast<int>(options.height),
                                        options.title.c_str(), nullptr, nullptr);
  if (!window) {
    std::string error = failure("cannot create the window or its OpenGL 3 context");
    build_atlas.join();
    glfwTerminate();
    return error;
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  build_atlas.join();
  IMGUI_CHECKVERSION();
  ImGui::CreateContext(&atlas);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing is saved between runs
  io.LogFilename = nullptr;
  ui::configure_io(io);

  float scale = content_scale(window);
  apply_scale(window, options, scale, fonts, false);
  ImGui_ImplGlfw_InitForOpenGL(window, false);
  install_input_callbacks(window);
  if (!ImGui_ImplOpenGL3_Init("#version 130")) {
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return std::string("cannot set up the OpenGL renderer");
  }

  std::unique_ptr<ToolApp> app = create_app();
  // A close that the application answers with a question is called off until the answer.
  glfwSetWindowUserPointer(window, app.get());
  glfwSetCursorPosCallback(window, on_cursor_pos);
  glfwSetDropCallback(window, on_drop);
  glfwSetWindowCloseCallback(window, [](GLFWwindow* w) {
    auto* asked = static_cast<ToolApp*>(glfwGetWindowUserPointer(w));
    if (asked && !asked->may_close_now()) glfwSetWindowShouldClose(w, GLFW_FALSE);
  });
  // From here on every ending that can be caught waits for a running job.
  std::optional<EndRequests> end_requests(std::in_place, [] { glfwPostEmptyEvent(); });
  unsigned endings_seen = 0;
  watch_endings(window, app->runner);
  // Only the fallback lookup's own state: no toolkit or application state is touched.
  // Started once the first frame is on screen, so that it does not compete with it.
  std::thread warm_fonts;

  using Clock = std::chrono::steady_clock;
  // Clock::time_point::max() when no repaint is due; a plain value keeps GCC's
  // -Wmaybe-uninitialized (a false positive on std::optional at -O3) quiet.
  constexpr Clock::time_point kNoRepaint = Clock::time_point::max();
  Clock::time_point repaint_at = kNoRepaint;
  // The toolkit settles hover and click states a frame late, and a window it opens (a menu,
  // a tooltip) is measured in hidden frames before it shows: input earns three more frames.
  constexpr int kFramesAfterInput = 3;
  int extra_frames = kFramesAfterInput;
  for (;;) {
    if (extra_frames > 0) {
      --extra_frames;
      glfwPollEvents();
    } else if (repaint_at != kNoRepaint) {
      const double wait = std::chrono::duration<double>(repaint_at - Clock::now()).count();
      if (wait > 0) glfwWaitEventsTimeout(wait);
      else glfwPollEvents();
      if (Clock::now() < repaint_at) extra_frames = kFramesAfterInput;  // woken by input
    } else {
      glfwWaitEvents();
      extra_frames = kFramesAfterInput;
    }
    // A close, or a caught ending, while a job runs keeps the window: it says what it
    // waits for, offers Stop, and closes itself after the job's exit line.
    // A caught ending is a close like the window's own: it, too, asks about edits that
    // were not uploaded.
    if (const unsigned endings = end_requests->count(); endings != endings_seen) {
      endings_seen = endings;
      if (app->may_close_now()) glfwSetWindowShouldClose(window, GLFW_TRUE);
    }
    if (glfwWindowShouldClose(window)) {
      if (!app->runner.running) break;
      glfwSetWindowShouldClose(window, GLFW_FALSE);
      app->closing = true;
    }
    if (window_gone()) break;  // nothing can be shown: the wait below is invisible

    if (const float now_scale = content_scale(window); now_scale != scale) {
      scale = now_scale;
      apply_scale(window, options, scale, fonts, true);
    }

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    mask_held_buttons();
    ImGui::NewFrame();
    ui::Frame frame;
    frame.fonts = &fonts;
    frame.modal = [](bool open) { g_drop_input = open; };
    app->update(frame);
    g_drop_zones = std::move(frame.drop_zones);
    job_shown(app->runner.running);
    if (app->close_confirmed()) glfwSetWindowShouldClose(window, GLFW_TRUE);
    // A text field that has the keyboard wants its cursor to blink.
    if (io.WantTextInput) frame.request_repaint_after(std::chrono::milliseconds(500));
    ImGui::Render();

    // Code points the frame drew without a glyph: one atlas rebuild for all of them, and
    // the frame is not shown but drawn again at once with them, so that a new name never
    // flashes up as replacement marks first. Each code point is looked up once, so this
    // holds back at most one frame for every batch of new ones.
    const bool redraw =
        frame.glyphs_missing() && add_missing_glyphs(*io.Fonts, fonts, std::move(frame.missing_glyphs));
    if (redraw) {
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      ImGui_ImplOpenGL3_CreateFontsTexture();
      extra_frames = std::max(extra_frames, 1);
    } else {
      int fb_w = 0, fb_h = 0;
      glfwGetFramebufferSize(window, &fb_w, &fb_h);
      glViewport(0, 0, fb_w, fb_h);
      glClearColor(0.10f, 0.10f, 0.10f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      glfwSwapBuffers(window);
      if (!warm_fonts.joinable()) warm_fonts = std::thread(warm_fallback_fonts);
    }

    repaint_at = frame.repaint_after ? Clock::now() + *frame.repaint_after : kNoRepaint;
    if (frame.dialog_shown) {
      drop_queued_input();
      g_wait_for_release = true;
      extra_frames = 1;  // redraw at once over what the dialog covered
    }
    if (app->closing && !app->runner.running) break;  // the exit line has been drawn
  }

  // A running job's tool must not meet closed pipes (a flasher killed by SIGPIPE, or
  // failing its writes, halfway through can leave the device without a bootable image).
  // A job still runs here only when the window was destroyed under us: everything then
  // stays as it is until the tool has ended, its output read and dropped meanwhile, so
  // nothing in the teardown, a graphics driver's fault included, can take the pipes down
  // with it. The window system's events are still taken meanwhile. Then shut down in the
  // reverse order of creation.
  glfwSetWindowCloseCallback(window, nullptr);
  glfwSetDropCallback(window, nullptr);
  if (!window_gone()) glfwHideWindow(window);
  if (warm_fonts.joinable()) warm_fonts.join();
  app->runner.discard_until_idle([] { glfwWaitEventsTimeout(0.01); });
  stop_watching_endings();
  end_requests.reset();
  app.reset();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return std::nullopt;
}

}  // namespace vexlo
