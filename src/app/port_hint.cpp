/*
 * Turns the reason a serial port could not be used into its advice box and passes on that box's
 * result.
 */
#include "app/port_hint.h"

#include "app/boot_hint.h"

namespace vexlo {

bool draw_port_hint(PortHint hint) {
  switch (hint) {
    case PortHint::Busy:
      return draw_hint_box("The serial port is in use by another program.",
                           "Close the serial monitor or the other flasher that has the port open, then click "
                           "\u25B6 again. If nothing else uses it, unplug the device and plug it in again.");
    // Leaves the switch for the box below, so a value other than Busy still gets a box.
    case PortHint::NoPort: break;
  }
  return draw_hint_box("No serial port with a device on it was found.",
                       "Connect the device with a data cable (a charge-only cable has no data wires) and "
                       "check that the driver for its USB serial chip is installed, then click \u25B6 again.");
}

}  // namespace vexlo
