// The serial-port hints: the lines the flashing tool and its serial library print, as the
// versions in use word them, each raising its box in the window, and the simulated
// device's port faults end to end.
#include "app/port_hint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/boot_hint.h"
#include "dist_fixture.h"

namespace vexlo::test {
namespace {

constexpr const char* kBusyTitle = "The serial port is in use by another program.";
constexpr const char* kBusyAdvice =
    "Close the serial monitor or the other flasher that has the port open, then click \u25B6 again. If "
    "nothing else uses it, unplug the device and plug it in again.";
constexpr const char* kNoPortTitle = "No serial port with a device on it was found.";
constexpr const char* kNoPortAdvice =
    "Connect the device with a data cable (a charge-only cable has no data wires) and check that the "
    "driver for its USB serial chip is installed, then click \u25B6 again.";
constexpr const char* kBootTitle = "Device wasn't in download mode for the previous attempt.";

enum class Box { None, Boot, Busy, NoPort };

struct LineCase {
  const char* source;              // where the wording comes from
  std::vector<std::string> lines;  // standard error, one event each
  Box box;
};

// Exact texts. esptool 4.x and later (loader.py) wraps the serial library's message in its
// own, and adds a hint line for two of the causes; esptool 3.x let the library's exception
// through; every version since 2.x says the same when no port answers.
const std::vector<LineCase> kLines = {
    {"esptool 4.x, Windows, port held",
     {"A fatal error occurred: Could not open COM3, the port is busy or doesn't exist.",
      "(could not open port 'COM3': PermissionError(13, 'Access is denied.', None, 5))", "",
      "Hint: Check if the port is not used by another task"},
     Box::Busy},
    {"esptool 4.x, Linux, port held",
     {"A fatal error occurred: Could not open /dev/ttyUSB0, the port is busy or doesn't exist.",
      "([Errno 16] could not open port /dev/ttyUSB0: [Errno 16] Device or resource busy: '/dev/ttyUSB0')"},
     Box::Busy},
    {"esptool 4.x, first line alone",
     {"A fatal error occurred: Could not open COM3, the port is busy or doesn't exist."},
     Box::Busy},
    {"esptool 3.x, Windows, port held",
     {"serial.serialutil.SerialException: could not open port 'COM3': PermissionError(13, 'Access is denied.', None, "
      "5)"},
     Box::Busy},
    {"esptool 3.x, Linux, port held",
     {"serial.serialutil.SerialException: [Errno 16] could not open port /dev/ttyUSB0: [Errno 16] Device or "
      "resource busy: '/dev/ttyUSB0'"},
     Box::Busy},
    {"esptool 4.x, Windows, no such port: the second line tells",
     {"A fatal error occurred: Could not open COM9, the port is busy or doesn't exist.",
      "(could not open port 'COM9': FileNotFoundError(2, 'The system cannot find the file specified.', None, 2))", "",
      "Hint: Check if the port is correct and ESP connected"},
     Box::NoPort},
    {"esptool 4.x, Linux, no such port",
     {"A fatal error occurred: Could not open /dev/ttyUSB0, the port is busy or doesn't exist.",
      "([Errno 2] could not open port /dev/ttyUSB0: [Errno 2] No such file or directory: '/dev/ttyUSB0')"},
     Box::NoPort},
    {"esptool 2.x to 5.x, nothing answered",
     {"A fatal error occurred: Could not connect to an Espressif device on any of the 0 available serial ports."},
     Box::NoPort},
    {"other flashers' wording", {"Error: No serial ports found"}, Box::NoPort},
    {"a port line after the download-mode one replaces its box",
     {"A fatal error occurred: Failed to connect to ESP32: Timed out waiting for packet header",
      "Could not connect to an Espressif device on any of the 2 available serial ports."},
     Box::NoPort},
    {"and the other way round",
     {"Could not open COM3, the port is busy or doesn't exist.",
      "A fatal error occurred: Failed to connect to ESP32: Wrong boot mode detected (0x13)! The chip needs to be in "
      "download mode."},
     Box::Boot},
    // Near misses: the same words about something else than the port.
    {"a missing file",
     {"update_firmware.exe: error: cannot read bin/firmware.bin: No such file or directory"},
     Box::None},
    {"access denied on a file", {"extract_config.exe: error: cannot write out/a.json: Access is denied."}, Box::None},
    {"the port named as usual", {"Serial port COM3"}, Box::None},
    {"lower case", {"no serial ports found"}, Box::None},
};

class DeviceHints : public DistFixture {
 protected:
  Box box_shown() const {
    const bool boot = find(kBootTitle), busy = find(kBusyTitle), none = find(kNoPortTitle);
    EXPECT_LE(int(boot) + int(busy) + int(none), 1) << "one box at a time";
    return boot ? Box::Boot : busy ? Box::Busy : none ? Box::NoPort : Box::None;
  }
  void put_firmware() {
    fs::create_directories(dir() / "bin");
    std::string image(4096, '\0');
    image[0] = '\xE9';
    std::ofstream(dir() / "bin" / "firmware.bin", std::ios::binary) << image;
  }
  void set_fault(const std::string& modes) {
    fs::create_directories(dir() / "device");
    std::ofstream(dir() / "device" / "fault", std::ios::binary) << modes;
  }
};

TEST_F(DeviceHints, EachLineFromTheTableRaisesItsBox) {
  for (const LineCase& c : kLines) {
    SCOPED_TRACE(c.source);
    app.job.show_boot_hint = false;
    app.job.port_hint.reset();
    for (const std::string& line : c.lines) ASSERT_TRUE(app.runner.tx.send(Stderr{line}));
    frame();
    EXPECT_EQ(box_shown(), c.box);

    // The same lines in one piece (how a burst arrives) call for the same box.
    std::string joined;
    for (const std::string& line : c.lines) joined += (joined.empty() ? "" : "\n") + line;
    const auto hint = latest_device_hint(joined);
    const Box direct = !hint                          ? Box::None
                       : hint->download_mode          ? Box::Boot
                       : hint->port == PortHint::Busy ? Box::Busy
                                                      : Box::NoPort;
    EXPECT_EQ(direct, c.box);
  }
}

TEST_F(DeviceHints, BoxesSayWhatToDoAndGoLikeTheBootHint) {
  ASSERT_TRUE(app.runner.tx.send(Stderr{"Device or resource busy"}));
  frame();
  ASSERT_NE(find(kBusyTitle), nullptr);
  EXPECT_TRUE(find(kBusyTitle)->strong);
  EXPECT_EQ(find(kBusyTitle)->color, IM_COL32(120, 80, 0, 255)) << "the hint box's colours";
  EXPECT_NE(find(kBusyAdvice), nullptr);
  EXPECT_NE(find("\u26A0"), nullptr);
  EXPECT_LT(find(kBusyTitle)->max.y, find("\u25B6  Run update_firmware.exe")->min.y) << "above the tab's content";
  ASSERT_TRUE(click("Dismiss"));
  frame();
  EXPECT_EQ(box_shown(), Box::None);

  ASSERT_TRUE(app.runner.tx.send(Stderr{"No serial ports found"}));
  frame();
  EXPECT_NE(find(kNoPortAdvice), nullptr);
  ASSERT_TRUE(app.runner.tx.send(Exited{"t", 1}));
  frame();
  EXPECT_EQ(box_shown(), Box::NoPort) << "a failed exit leaves it";
  ASSERT_TRUE(app.runner.tx.send(Exited{"t", 0}));
  frame();
  EXPECT_EQ(box_shown(), Box::None) << "a job that succeeds takes it away";
}

// The simulated device's port faults, through the real tool and the window: the box for
// each, and none once the port is free again.
TEST_F(DeviceHints, SimulatedPortFaultsShowTheirBoxes) {
  for (const fs::path& tool : {fs::path(VEXLO_SIM_UPDATE), fs::path(VEXLO_SIM_EXTRACT)})
    fs::copy_file(tool, dir() / tool.filename());
  put_firmware();
  const struct {
    const char* fault;
    Box box;
  } steps[] = {
      {"port-busy", Box::Busy}, {"no-port", Box::NoPort}, {"no-download-mode", Box::Boot}, {"none", Box::None}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.fault);
    set_fault(step.fault);
    frame();
    ASSERT_TRUE(click("\u25B6  Run update_firmware.exe"));
    run_until_idle();
    EXPECT_EQ(box_shown(), step.box) << app.log.text();
  }
  // The config menu's way in meets the same port.
  set_fault("port-busy");
  ASSERT_TRUE(click("Config Editor"));
  ASSERT_TRUE(click("\u27F3  Extract from device"));
  run_until_idle();
  EXPECT_EQ(box_shown(), Box::Busy) << app.log.text();
}

}  // namespace
}  // namespace vexlo::test
