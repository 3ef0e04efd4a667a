#include "shell/window_shell.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/file_drop.h"
#include "imgui.h"
#include "imgui_impl_glfw.h"
#include "platform/path_text.h"
#include "platform/single_instance.h"
#include "shell/clipboard.h"
#include "shell/end_requests.h"
#include "shell/key_taps.h"
#include "shell/pointer_taps.h"
#include "shell/renderer.h"
#include "shell/window_system_endings.h"
#include "ui/fonts.h"
#include "ui/ui.h"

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
void apply_scale(GLFWwindow* window, const WindowOptions& options, float scale, Fonts& fonts, Renderer* renderer) {
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  style.ScaleAllSizes(scale);
  ImGui::GetStyle() = style;
  // The code points met so far come along to the new scale.
  if (!fonts.body) fonts = load_fonts(*ImGui::GetIO().Fonts, scale);
  else if (fonts.scale != scale) fonts = load_fonts(*ImGui::GetIO().Fonts, scale, fonts.files, fonts.added);
  if (renderer) renderer->rebuild_fonts();
  // GLFW's window sizes are in screen coordinates, which are pixels on X11 and Windows.
  glfwSetWindowSizeLimits(window, static_cast<int>(std::lround(options.min_width * scale)),
                          static_cast<int>(std::lround(options.min_height * scale)), GLFW_DONT_CARE, GLFW_DONT_CARE);
}

// Input goes to the toolkit through these, so that what queued while a modal dialog was
// open can be dropped instead of acting as clicks and keys in the window behind it.
// Releases still pass: a key or button held before the dialog must not stay down.
bool g_drop_input = false;
// A close asked for (by the window or by a caught ending) and not yet answered.
bool g_close_asked = false;
// Counts every event the window gets, so that a wait that ended at its deadline can tell
// whether anything came with it.
unsigned g_events = 0;

// The pointer's moves and buttons, handed to the toolkit a change a frame.
PointerTaps g_pointer_taps;

void on_mouse_button(GLFWwindow*, int button, int action, int) {
  ++g_events;
  if (!g_drop_input || action == GLFW_RELEASE) g_pointer_taps.button(button, action == GLFW_PRESS);
}
void on_scroll(GLFWwindow* w, double dx, double dy) {
  ++g_events;
  if (!g_drop_input) ImGui_ImplGlfw_ScrollCallback(w, dx, dy);
}
KeyTaps g_key_taps(ImGui_ImplGlfw_KeyCallback);

void on_key(GLFWwindow* w, int key, int scancode, int action, int mods) {
  ++g_events;
  if (!g_drop_input || action == GLFW_RELEASE) g_key_taps.key(w, key, scancode, action, mods);
}
void on_char(GLFWwindow* w, unsigned int c) {
  ++g_events;
  if (!g_drop_input) ImGui_ImplGlfw_CharCallback(w, c);
}
void on_focus(GLFWwindow* w, int focused) {
  ++g_events;
  ImGui_ImplGlfw_WindowFocusCallback(w, focused);
}
void on_cursor_enter(GLFWwindow* w, int entered) {
  ++g_events;
  ImGui_ImplGlfw_CursorEnterCallback(w, entered);
}

// Files dropped on the window land on what the last frame drew there. GLFW moves its
// pointer to the drop point (on X11 from the drag's last position, on Windows from the
// drop itself) just before it reports the drop; the real pointer may be elsewhere by then,
// or, for a drop made by another program, never have been there.
std::vector<ui::DropZoneRect> g_drop_zones;
ImVec2 g_pointer;

void on_cursor_pos(GLFWwindow*, double x, double y) {
  ++g_events;
  g_pointer = ImVec2(static_cast<float>(x), static_cast<float>(y));
  g_pointer_taps.move(g_pointer);
}

void on_drop(GLFWwindow* w, int count, const char** names) {
  ++g_events;
  auto* app = static_cast<ToolApp*>(glfwGetWindowUserPointer(w));
  if (!app) return;
  if (g_drop_input) {
    app->log.append_line("Drop ignored: it came while a dialog was open.");
    return;
  }
  std::vector<std::filesystem::path> paths;
  paths.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) paths.push_back(path_from_utf8(names[i]));
  drop_files(*app, ui::drop_zone_at(g_drop_zones, g_pointer), paths);
}

void install_input_callbacks(GLFWwindow* window) {
  glfwSetWindowFocusCallback(window, on_focus);
  glfwSetCursorEnterCallback(window, on_cursor_enter);
  // What asks for a new frame without being input.
  glfwSetWindowRefreshCallback(window, [](GLFWwindow*) { ++g_events; });
  glfwSetFramebufferSizeCallback(window, [](GLFWwindow*, int, int) { ++g_events; });
  glfwSetWindowContentScaleCallback(window, [](GLFWwindow*, float, float) { ++g_events; });
  glfwSetWindowIconifyCallback(window, [](GLFWwindow*, int) { ++g_events; });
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
  g_pointer_taps.drop_presses();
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

// A later start from the same folder asked for this window: up, in front, with the
// keyboard (on X11 through the window manager's _NET_ACTIVE_WINDOW where there is one).
void bring_to_front(GLFWwindow* window, const WindowOptions& options) {
  if (glfwGetWindowAttrib(window, GLFW_ICONIFIED)) glfwRestoreWindow(window);
  glfwShowWindow(window);
  glfwFocusWindow(window);
  options.instance->raised();
}

// The window a renderer needs: one with an OpenGL context of the version asked for, or
// with none. Made hidden, so that a renderer that fails leaves nothing on screen; one that
// does not fit the next renderer is replaced.
enum class ClientApi { OpenGl3, OpenGlAny, None };

class WindowMaker {
 public:
  explicit WindowMaker(const WindowOptions& options) : options_(options) {}
  WindowMaker(const WindowMaker&) = delete;
  WindowMaker& operator=(const WindowMaker&) = delete;
  ~WindowMaker() { drop(); }

  GLFWwindow* get(ClientApi api, std::string& error) {
    if (window_ && api_ == api) return window_;
    drop();
    glfwDefaultWindowHints();
    if (api == ClientApi::OpenGl3) {
      glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
      glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    } else if (api == ClientApi::None) {
      glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    }
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, options_.app_name.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options_.app_name.c_str());
    g_glfw_error.clear();
    window_ = glfwCreateWindow(static_cast<int>(options_.width), static_cast<int>(options_.height),
                               options_.title.c_str(), nullptr, nullptr);
    api_ = api;
    if (!window_)
      error = failure(api == ClientApi::None ? "cannot create the window" : "cannot create the window or its context");
    return window_;
  }

  void drop() {
    if (window_) glfwDestroyWindow(window_);
    window_ = nullptr;
  }

  // The window the chosen renderer draws on: from here on the caller destroys it.
  GLFWwindow* take() { return std::exchange(window_, nullptr); }

 private:
  const WindowOptions& options_;
  GLFWwindow* window_ = nullptr;
  ClientApi api_ = ClientApi::None;
};

RendererCandidate opengl_candidate(WindowMaker& maker, bool legacy) {
  return {legacy ? "OpenGL 2" : "OpenGL 3", [&maker, legacy](std::string& error) -> std::unique_ptr<Renderer> {
            GLFWwindow* window = maker.get(legacy ? ClientApi::OpenGlAny : ClientApi::OpenGl3, error);
            if (!window) return nullptr;
            auto renderer = start_opengl(window, legacy, error);
            if (!renderer) maker.drop();
            return renderer;
          }};
}

#ifdef _WIN32
RendererCandidate direct3d11_candidate(WindowMaker& maker, D3DDriver driver) {
  return {driver == D3DDriver::Hardware ? "Direct3D 11" : "Direct3D 11 (WARP)",
          [&maker, driver](std::string& error) -> std::unique_ptr<Renderer> {
            GLFWwindow* window = maker.get(ClientApi::None, error);
            return window ? start_direct3d11(window, driver, error) : nullptr;
          }};
}
#endif

// Windows: Direct3D 11 on the GPU, then on Windows' own software rasteriser (WARP,
// which is there without a GPU driver and over Remote Desktop), then OpenGL 3.
// Elsewhere: OpenGL 3, then OpenGL 2 for a driver that offers nothing newer.
std::vector<RendererCandidate> renderer_candidates(WindowMaker& maker) {
  std::vector<RendererCandidate> candidates;
#ifdef _WIN32
  candidates.push_back(direct3d11_candidate(maker, D3DDriver::Hardware));
  candidates.push_back(direct3d11_candidate(maker, D3DDriver::Warp));
  candidates.push_back(opengl_candidate(maker, false));
#else
  candidates.push_back(opengl_candidate(maker, false));
  candidates.push_back(opengl_candidate(maker, true));
#endif
  return candidates;
}

ClientApi first_client_api() {
#ifdef _WIN32
  return ClientApi::None;
#else
  return ClientApi::OpenGl3;
#endif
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

  // The first renderer's window is made meanwhile.
  WindowMaker maker(options);
  std::string first_error;
  maker.get(first_client_api(), first_error);

  build_atlas.join();
  IMGUI_CHECKVERSION();
  ImGui::CreateContext(&atlas);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing is saved between runs
  io.LogFilename = nullptr;
  ui::configure_io(io);

  const std::vector<RendererCandidate> candidates = renderer_candidates(maker);
  RendererChoice choice = choose_renderer(candidates);
  if (!choice.renderer) {
    ImGui::DestroyContext();
    maker.drop();
    glfwTerminate();
    return "cannot start any renderer: " + choice.failures;
  }
  std::unique_ptr<Renderer> renderer = std::move(choice.renderer);
  GLFWwindow* window = maker.take();

  float scale = content_scale(window);
  apply_scale(window, options, scale, fonts, nullptr);
  ImGui_ImplGlfw_InitForOther(window, false);
  install_input_callbacks(window);
  glfwShowWindow(window);

  const std::optional<std::size_t> clipboard_bytes = clipboard_limit();
  std::unique_ptr<ToolApp> app = create_app();
  // A close that the application answers with a question is called off until the answer.
  glfwSetWindowUserPointer(window, app.get());
  glfwSetCursorPosCallback(window, on_cursor_pos);
  glfwSetDropCallback(window, on_drop);
  // The close is answered after the next frame, not here: keys typed just before it may
  // still wait in the toolkit's queue, and only that frame puts them into the document
  // whose unsent edits the answer asks about.
  glfwSetWindowCloseCallback(window, [](GLFWwindow* w) {
    ++g_events;
    glfwSetWindowShouldClose(w, GLFW_FALSE);
    g_close_asked = true;
  });
  if (options.instance) options.instance->listen([] { glfwPostEmptyEvent(); });
  // A job's end: the X bell where the system's sound cannot be played, and a request for
  // attention while the window is behind others.
  app->endings.sounds = std::make_unique<SystemSounds>([] { ring_bell(); });
  app->taskbar.set_attention_request([window] {
    if (!glfwGetWindowAttrib(window, GLFW_FOCUSED)) glfwRequestWindowAttention(window);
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
  // When the application wants to be asked whether something it shows changed outside
  // (look_while_idle), and how often.
  Clock::time_point look_at = kNoRepaint;
  std::chrono::milliseconds look_every{1000};
  // The toolkit settles hover and click states a frame late, and a window it opens (a menu,
  // a tooltip) is measured in hidden frames before it shows: input earns three more frames.
  constexpr int kFramesAfterInput = 3;
  int extra_frames = kFramesAfterInput;
  for (;;) {
    bool look_only = false;  // only the look is due: a frame only when it finds a change
    // Input kept back from the last frame goes on now, and is drawn.
    if (g_key_taps.keeping() || g_pointer_taps.keeping()) {
      g_key_taps.hand_on_kept();
      extra_frames = std::max(extra_frames, 1);
    }
    if (extra_frames > 0) {
      --extra_frames;
      const unsigned events_before = g_events;
      glfwPollEvents();
      // Input read here gets its own frames after it, as input that woke the wait does:
      // a click read by the last of them would otherwise stay pressed, its release never
      // drawn, until the next input came.
      if (g_events != events_before) extra_frames = kFramesAfterInput;
    } else if (repaint_at != kNoRepaint || look_at != kNoRepaint) {
      const Clock::time_point due = std::min(repaint_at, look_at);
      const unsigned events_before = g_events;
      const double wait = std::chrono::duration<double>(due - Clock::now()).count();
      if (wait > 0) glfwWaitEventsTimeout(wait);
      else glfwPollEvents();
      const Clock::time_point now = Clock::now();
      if (now < due) extra_frames = kFramesAfterInput;  // woken by input
      else look_only = now < repaint_at && g_events == events_before;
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
      g_close_asked = true;
    }
    if (glfwWindowShouldClose(window)) {
      if (!app->busy()) break;
      glfwSetWindowShouldClose(window, GLFW_FALSE);
      app->closing = true;
    }
    if (window_gone()) break;  // nothing can be shown: the wait below is invisible
    if (options.instance && options.instance->take_raise_request()) bring_to_front(window, options);

    if (look_only && !g_close_asked && !app->look_while_idle()) {
      look_at = Clock::now() + look_every;
      continue;
    }

    if (const float now_scale = content_scale(window); now_scale != scale) {
      scale = now_scale;
      apply_scale(window, options, scale, fonts, renderer.get());
    }

    renderer->new_frame();
    ImGui_ImplGlfw_NewFrame();
    g_pointer_taps.begin_frame(io);
    mask_held_buttons();
    g_key_taps.frame_began();
    ImGui::NewFrame();
    ui::Frame frame;
    frame.fonts = &fonts;
    frame.modal = [](bool open) { g_drop_input = open; };
    frame.clipboard_limit = clipboard_bytes;
    app->update(frame);
    if (g_close_asked) {
      g_close_asked = false;
      if (app->may_close_now()) glfwSetWindowShouldClose(window, GLFW_TRUE);
      extra_frames = std::max(extra_frames, 1);  // the close, or the question, at once
    }
    g_drop_zones = std::move(frame.drop_zones);
    job_shown(app->runner.running, unsent_edits_sentence(app->config_editor));
    if (app->close_confirmed()) glfwSetWindowShouldClose(window, GLFW_TRUE);
    // A text field that has the keyboard wants its cursor to blink.
    if (io.WantTextInput) frame.request_repaint_after(std::chrono::milliseconds(500));
    ImGui::Render();

    // Code points the frame drew without a glyph: one atlas rebuild for all of them, and
    // the frame is not shown but drawn again at once with them, so that a new name never
    // flashes up as replacement marks first. Each code point is looked up once, so this
    // holds back at most one frame for every batch of new ones.
    const bool redraw = frame.glyphs_missing() && add_missing_glyphs(*io.Fonts, fonts, std::move(frame.missing_glyphs));
    if (redraw) {
      renderer->rebuild_fonts();
      extra_frames = std::max(extra_frames, 1);
    } else {
      renderer->present(ImGui::GetDrawData());
      if (!warm_fonts.joinable()) warm_fonts = std::thread(warm_fallback_fonts);
    }

    repaint_at = frame.repaint_after ? Clock::now() + *frame.repaint_after : kNoRepaint;
    if (frame.look_after) look_every = *frame.look_after;
    look_at = frame.look_after ? Clock::now() + look_every : kNoRepaint;
    if (frame.dialog_shown) {
      drop_queued_input();
      g_wait_for_release = true;
      extra_frames = 1;  // redraw at once over what the dialog covered
    }
    if (app->closing && !app->busy()) break;  // the exit line has been drawn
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
  if (options.instance) options.instance->stop_listening();  // it wakes this loop
  if (!window_gone()) glfwHideWindow(window);
  if (warm_fonts.joinable()) warm_fonts.join();
  app->runner.discard_until_idle([] { glfwWaitEventsTimeout(0.01); });
  stop_watching_endings();
  end_requests.reset();
  app.reset();
  renderer.reset();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return std::nullopt;
}

}  // namespace vexlo
