// The endings a window system announces outside GLFW's events, for the window shell. One
// source per window system: X11 and Windows.
#pragma once

#include <optional>
#include <string>

struct GLFWwindow;

namespace vexlo {

class JobRunner;

// Watches `window`, whose jobs run in `runner`, until stop_watching_endings():
// - X11: an X error about our window (another client destroyed it) makes window_gone()
//   true instead of ending the process; a lost connection to the X server, after which
//   Xlib lets no program go on, waits for the running job with its output read and
//   dropped, then ends the process with 0.
// - Windows: while a job runs, or while edits are not uploaded, the session may not end
//   (WM_QUERYENDSESSION is refused, with a reason naming the tool, the documents or both);
//   an end that comes all the same (WM_ENDSESSION) waits for a running job, then ends the
//   process with 0.
void watch_endings(GLFWwindow* window, JobRunner& runner);
void stop_watching_endings();

// Our window no longer exists: nothing can be shown any more.
bool window_gone();

// The display's bell (X11); a plain beep on Windows.
void ring_bell();

// Told every frame which job runs (its label), or that none does; and the sentence that
// names the documents with edits not uploaded, or "" when there are none.
void job_shown(const std::optional<std::string>& label, const std::string& unsent_edits);

}  // namespace vexlo
