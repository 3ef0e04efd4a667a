/*
 * Replays flashing-tool transcripts line by line into a DeviceIdentity and compares the port,
 * chip, MAC and verified flag left at the end. Each table row pairs its lines with the identity
 * wanted after the last of them, so the lines that carry nothing are checked too: they must not
 * disturb a field. Every row starts from a fresh object, while inside a row state builds up from
 * line to line and their order counts.
 */
#include "runner/device_identity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexlo {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> lines;
  // A nullopt field means that no line of the row may supply a value; it is compared like the
  // others, so a wrongly accepted look-alike fails the row.
  DeviceIdentity want;
};

// Port, chip and MAC share one type and are passed on by position, so swapping two of them still
// compiles; keep the order the same here, in DeviceIdentity and in the rows.
DeviceIdentity identity(std::optional<std::string> port, std::optional<std::string> chip,
                        std::optional<std::string> mac, bool verified) {
  return DeviceIdentity{std::move(port), std::move(chip), std::move(mac), verified};
}

// Transcripts as the flashing tools print them, versions old and new, on both systems.
TEST(DeviceIdentity, TakesWhatEachFormOfOutputSays) {
  const std::vector<Case> cases = {
      {"classic transcript on Linux",
       {"esptool.py v4.5.1", "Serial port /dev/ttyUSB0", "Connecting....", "Chip is ESP32-D0WD-V3 (revision v3.1)",
        "Features: WiFi, BT, Dual Core, 240MHz, VRef calibration in efuse, Coding Scheme None", "Crystal is 40MHz",
        "MAC: 24:0a:c4:5e:11:a3", "Uploading stub...", "Writing at 0x00010000... (100 %)",
        "Wrote 1048576 bytes (655360 compressed) at 0x00010000 in 9.1 seconds", "Hash of data verified.", "Leaving...",
        "Hard resetting via RTS pin..."},
       identity("/dev/ttyUSB0", "ESP32-D0WD-V3 (revision v3.1)", "24:0a:c4:5e:11:a3", true)},
      {"Windows port, older chip name, no write",
       {"Serial port COM3", "Connecting........_", "Chip is ESP32D0WDQ6 (revision 1)", "MAC: 30:ae:a4:07:0d:64"},
       identity("COM3", "ESP32D0WDQ6 (revision 1)", "30:ae:a4:07:0d:64", false)},
      {"newer tools: chip type with padded labels, a port ending in a colon",
       {"Serial port /dev/ttyACM0:", "Connecting...", "Chip type:          ESP32-S3 (QFN56) (revision v0.1)",
        "Features:          Wi-Fi, BT 5 (LE), Dual Core + LP Core, 240MHz", "MAC:                f4:12:fa:43:8c:10",
        "BASE MAC:           f4:12:fa:43:8c:00", "Hash of data verified."},
       identity("/dev/ttyACM0", "ESP32-S3 (QFN56) (revision v0.1)", "f4:12:fa:43:8c:10", true)},
      {"upper-case MAC kept as printed, CR LF line ends, coloured chip line",
       {"Serial port COM12\r", "Chip is \x1b[1mESP32-C3 (QFN32) (revision v0.4)\x1b[0m", "MAC: 7C:DF:A1:00:2B:3C\r"},
       identity("COM12", "ESP32-C3 (QFN32) (revision v0.4)", "7C:DF:A1:00:2B:3C", false)},
      {"the first board named stays: a second connect in one run does not replace it",
       {"Serial port /dev/ttyUSB0", "MAC: 24:0a:c4:5e:11:a3", "Serial port /dev/ttyUSB1", "MAC: 24:0a:c4:5e:11:ff"},
       identity("/dev/ttyUSB0", std::nullopt, "24:0a:c4:5e:11:a3", false)},
      {"look-alikes name nothing",
       {"MAC: unknown", "MAC: 24:0a:c4:5e:11", "Serial port", "Serial port /dev/ttyUSB0 busy, retrying",
        "A fatal error occurred: Hash of data verified. was not printed", "Chip is", "  Hash of data verified?"},
       identity(std::nullopt, std::nullopt, std::nullopt, false)},
      {"a failed connect leaves the port alone known",
       {"Serial port /dev/ttyUSB0", "Connecting...............______",
        "A fatal error occurred: Failed to connect to ESP32: Wrong boot mode detected (0x13)! "
        "The chip needs to be in download mode."},
       identity("/dev/ttyUSB0", std::nullopt, std::nullopt, false)},
  };
  for (const Case& c : cases) {
    DeviceIdentity got;
    // In the padded-label row, the "MAC:" line sets the address ending in 8c:10, and the "BASE
    // MAC:" line ending in 8c:00 comes next and must leave it alone.
    for (const std::string& line : c.lines) got.take_line(line);
    // EXPECT rather than ASSERT, so one run reports each wrong field of each row, with the row's
    // name beside it.
    EXPECT_EQ(got.port, c.want.port) << c.name;
    EXPECT_EQ(got.chip, c.want.chip) << c.name;
    EXPECT_EQ(got.mac, c.want.mac) << c.name;
    EXPECT_EQ(got.verified, c.want.verified) << c.name;
  }
}

}  // namespace
}  // namespace vexlo
