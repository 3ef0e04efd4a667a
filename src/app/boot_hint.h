// The box that tells the operator to hold BOOT next time.
#pragma once

namespace vexlo {

// Draws the hint box; true when "Dismiss" was clicked.
bool draw_boot_hint();

// The same box with another title and advice (the serial port hints).
bool draw_hint_box(const char* title, const char* advice);

}  // namespace vexlo
