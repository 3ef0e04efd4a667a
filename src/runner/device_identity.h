// Which board a tool talked to, as the tool's own output says it: the serial port, the chip,
// the MAC address, and whether a write was read back and found right.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexlo {

struct DeviceIdentity {
  std::optional<std::string> port;  // "/dev/ttyUSB0", "COM3"
  std::optional<std::string> chip;  // "ESP32-D0WD-V3 (revision v3.1)"
  std::optional<std::string> mac;   // "24:0a:c4:5e:11:a3", as printed
  bool verified = false;            // a "Hash of data verified." line came

  // Takes one output line (no line feed). The first port, chip and MAC a run names are
  // kept: a tool that goes on to name a second MAC (a base MAC, a peer) does not replace
  // the board it connected to. Lines that say none of these leave it as it was.
  void take_line(std::string_view line);

  bool operator==(const DeviceIdentity&) const = default;
};

}  // namespace vexlo
