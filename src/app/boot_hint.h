// The box that tells the operator to hold BOOT next time.
#pragma once

namespace vexlo {

// Draws the hint box; true when "Dismiss" was clicked.
bool draw_boot_hint();

}  // namespace vexlo
