// Recognising the tools' "the serial port is held by another program" and "no serial port
// at all" messages, and the boxes that say what to do about each.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace vexlo {

enum class PortHint { Busy, NoPort };

// What the flashing tool and its serial library print when another program has the port
// open (Windows, Linux, the tool's own wording and its own hint line).
inline constexpr std::array<std::string_view, 4> PORT_BUSY_PATTERNS = {
    "the port is busy or doesn't exist",
    "PermissionError(13, 'Access is denied.'",
    "Device or resource busy",
    "Check if the port is not used by another task",
};

// ... and when there is no port, or none with a device behind it.
inline constexpr std::array<std::string_view, 5> NO_PORT_PATTERNS = {
    "No serial ports found",
    "Could not connect to an Espressif device on any of the",
    "FileNotFoundError(2, 'The system cannot find the file specified.'",
    "[Errno 2] could not open port",
    "Check if the port is correct and ESP connected",
};

// Which box the last line of `lines` (LF between them) that holds a pattern calls for: the
// download-mode one or a port one; none when no line holds one. The tool's first line for a
// port it cannot open says "busy or doesn't exist" and the line after it tells which, so
// the later line wins.
struct DeviceHint {
  bool download_mode = false;
  std::optional<PortHint> port;
};
std::optional<DeviceHint> latest_device_hint(std::string_view lines);

// Draws the box for `hint`; true when "Dismiss" was clicked.
bool draw_port_hint(PortHint hint);

}  // namespace vexlo
