// The boxes that say what to do when the serial port is held by another program, or there
// is none.
#pragma once

#include "runner/device_messages.h"

namespace vexlo {

// Draws the box for `hint`; true when "Dismiss" was clicked.
bool draw_port_hint(PortHint hint);

}  // namespace vexlo
