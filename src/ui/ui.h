// Small widget helpers shared by the frame loop and the tabs. Sizes are in points and
// scaled here; every helper reports what it drew to the UI probe.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "imgui.h"
#include "ui/fonts.h"

namespace vexlo::ui {

inline constexpr ImU32 kRed = IM_COL32(220, 80, 80, 255);
inline constexpr ImU32 kGreen = IM_COL32(80, 180, 80, 255);
inline constexpr ImU32 kOrange = IM_COL32(230, 160, 60, 255);

// Keys the toolkit has no name for, as the window's platform backend numbers them (GLFW's
// key codes, checked where the window is made).
inline constexpr int kKeyF = 70;
inline constexpr int kKeyF3 = 292;

// The places that take files dropped on the window.
enum class DropZone { UploadSource, ExtractOutput, ConfigEditor };
struct DropZoneRect {
  DropZone zone;
  ImVec2 min, max;  // screen rectangle, as far as it was in view
};

// What the shell gives a frame, and what the frame asks of the shell.
struct Frame {
  const Fonts* fonts = nullptr;
  // Set by the frame: draw the next frame no later than this from now.
  std::optional<std::chrono::milliseconds> repaint_after;
  // Set by the frame: a modal dialog was shown, so input that queued meanwhile is stale.
  bool dialog_shown = false;
  // Given by the shell: called with true before a modal dialog opens and false after it
  // closed; input that reaches the window in between is dropped.
  void (*modal)(bool open) = nullptr;
  // Set by the frame: code points drawn with a font that has no glyph for them. The
  // shell adds them from the fallback fonts before the next frame.
  CodePointsByFont missing_glyphs;
  // Set by the frame: where it drew the places that take dropped files. A drop before the
  // next frame lands on what is on screen, so the shell keeps these until then.
  std::vector<DropZoneRect> drop_zones;
  // Given by the shell: the largest text, in bytes, that the clipboard takes from us (on
  // X11 the server's largest request); none when there is no such limit.
  std::optional<std::size_t> clipboard_limit;
  bool glyphs_missing() const {
    for (const auto& cps : missing_glyphs)
      if (!cps.empty()) return true;
    return false;
  }
  void request_repaint_after(std::chrono::milliseconds delay) {
    if (!repaint_after || delay < *repaint_after) repaint_after = delay;
  }
  // Set by the frame: while the window waits for input, ask the application no later than
  // this from now whether something it shows has changed outside (look_while_idle); a frame
  // is drawn only when it has.
  std::optional<std::chrono::milliseconds> look_after;
  void request_look_after(std::chrono::milliseconds delay) {
    if (!look_after || delay < *look_after) look_after = delay;
  }
};

// The frame being drawn (set by the frame loop for the duration of `update`).
Frame& frame();
void set_frame(Frame* frame);

// Around a modal dialog: the shell drops input that arrives while it is open or queued
// behind it.
class ModalScope {
 public:
  ModalScope() {
    frame().dialog_shown = true;
    if (frame().modal) frame().modal(true);
  }
  ~ModalScope() {
    if (frame().modal) frame().modal(false);
  }
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;
};

// Every text drawn goes through one of these, so that a code point the atlas lacks is
// noticed: the helpers below and the toolkit's item labels call note_text, the log view
// notes each glyph it cannot find.
void note_text(std::string_view utf8);  // drawn with the current font
void note_missing_glyph(const ImFont* font, char32_t cp);
// The characters typed since the last frame, as the text field about to be drawn with the
// current font will take them in: a letter new to the atlas is drawn with its glyph from
// the frame it is typed in, never as "�".
void note_typed_text();

float pt(float points);  // points → pixels at the display's scale
void space(float points);

void label(std::string_view text);                      // plain, one line
void label_wrapped(std::string_view text);              // plain, wrapped to the width
void colored(std::string_view text, ImU32 color);       // wrapped, in a colour
void colored_line(std::string_view text, ImU32 color);  // one line, in a colour
void weak(std::string_view text);                       // dimmed
// Dimmed, on one line of at most `width`: a longer text is cut with "…" and shown whole
// while the pointer rests on it.
void weak_fitted(std::string_view text, float width);
// While the pointer rests on the last item, a disabled one too: `text` beside it, wrapped.
void hover_text(std::string_view text);
// The same in a colour.
void colored_fitted(std::string_view text, ImU32 color, float width);
void strong(std::string_view text, ImFont* font, ImU32 color);
void heading(std::string_view text);

// Keyboard alone: the toolkit's keyboard navigation, set on a new context.
void configure_io(ImGuiIO& io);
// Tab and Shift+Tab go from control to control in drawing order (the toolkit's own tabbing
// knows only text fields), Enter presses the control with the focus frame as Space does.
// Called at the start of a frame, before anything is drawn.
void keyboard_focus();
// Enter (or the keypad's) was pressed in this frame and nothing else takes it: no field has
// the keyboard, no popup or question is open, and no control shows the focus frame (Enter
// presses that one). Asked before anything is drawn.
bool enter_unclaimed();
// The last item (or `id`, drawn as the last item) is a control that Tab stops at.
void focus_stop(ImGuiID id = 0);
// Gives the last item the keyboard focus, with its focus frame shown.
void take_keyboard_focus();
// The last item is a question's answer that leaves things as they are: it has the focus, shown,
// from the frame the question appears on, however the question was opened (a click too), so
// that Enter gives it as a system dialog's default button does.
void default_answer();
// Ctrl+Tab (+1) or Ctrl+Shift+Tab (-1) pressed this frame with no modal open, else 0. The
// toolkit's window switcher, which would take them as well, is kept shut: it has only this
// one window to switch to.
int tab_switch_keys();

// The item that has the keyboard (or the mouse held on it), by id; clearing lets it go.
bool is_active(ImGuiID id);
void clear_active_item();
// A modal popup is open over the window.
bool modal_open();
// A separator line across the current window at height `y` (screen coordinates).
void horizontal_line(float y);

// Asks for the frames that finish what the toolkit's popups started without further input:
// a box opened is measured hidden in its first frame, a box closed leaves the screen only in
// the frame after, and the dimmed background behind a question fades in over several frames.
// Called at the end of a frame with what it saw open at the end of the last one.
void request_popup_frames(std::vector<ImGuiID>& open_last_frame);

// Where each window the toolkit drew lay: its place, size, scroll and scroll bars.
struct WindowPlace {
  ImGuiID id = 0;
  ImVec2 pos, size, scroll;
  bool scrollbar_x = false, scrollbar_y = false;
  bool operator==(const WindowPlace& o) const {
    return id == o.id && pos.x == o.pos.x && pos.y == o.pos.y && size.x == o.size.x && size.y == o.size.y &&
           scroll.x == o.scroll.x && scroll.y == o.scroll.y && scrollbar_x == o.scrollbar_x &&
           scrollbar_y == o.scrollbar_y;
  }
};
// Asks for the frame after one in which a window moved, resized, scrolled, came or went, or
// gained or lost a scroll bar: the toolkit settles such a window from what the frame before
// measured (a scroll bar narrows what it holds, a hover text is kept inside the screen once
// its size is known), so the settled picture is drawn only in a later frame. Once nothing
// moves no frame is asked for. Called at the end of a frame with what the last one left.
void request_settling_frames(std::vector<WindowPlace>& last_frame);

// Buttons that do nothing while disabled; true on the frame they are clicked.
bool button(const char* label, bool enabled = true);
bool small_button(const char* label);
bool selectable_label(const char* label, bool selected);
bool checkbox(const char* label, bool* value, const char* tooltip);

ImU32 default_text_color();

// A group frame around what is drawn between the two calls: an inner margin of 6 points,
// the border and rounding of non-interactive widgets, and a fill when one is given. It
// spans the available width; wrapped texts inside wrap at its inner edge. Not nested.
void begin_group_frame();
void end_group_frame(std::optional<ImU32> fill = std::nullopt, std::optional<ImU32> border = std::nullopt,
                     float border_points = 1.0f);

// Files dropped on the part of [min, max) that is in view of the current window go to
// `zone`; the one-argument form takes the last item's rectangle.
void mark_drop_zone(DropZone zone);
void mark_drop_zone(DropZone zone, ImVec2 min, ImVec2 max);
// The place a drop at `at` lands on, if any; the one drawn last wins where two overlap.
std::optional<DropZone> drop_zone_at(const std::vector<DropZoneRect>& zones, ImVec2 at);

}  // namespace vexlo::ui
