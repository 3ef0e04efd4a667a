// Recognising what the sibling tools say about the device in their output: not in download
// mode, its serial port held by another program, or no serial port at all.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace vexlo {

inline constexpr std::array<std::string_view, 5> DOWNLOAD_MODE_PATTERNS = {
    "Wrong boot mode detected",   "needs to be in download mode",
    "Failed to connect to ESP32", "Failed to connect to Espressif device",
    "Error reading MAC",
};

// True when `line` contains any of the patterns (plain, case-sensitive substring test).
bool is_download_mode_error(std::string_view line);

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

}  // namespace vexlo
