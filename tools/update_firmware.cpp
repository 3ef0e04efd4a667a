// update_firmware.exe: flashes bin/firmware.bin onto the simulated device and, with
// --overwrite-config, replaces its file system with data/factory_config.json alone.
#include <chrono>
#include <string>
#include <vector>

#include "sim_device/sim_device.h"
#include "sim_device/sim_os.h"

namespace sim = vexlo::sim;

namespace {

constexpr std::string_view kName = "update_firmware.exe";
constexpr std::string_view kUsage =
    "usage: update_firmware.exe [--silent] [--overwrite-config]\n"
    "  --silent            do not ask before flashing\n"
    "  --overwrite-config  also rebuild the file system from data/factory_config.json";

// Returns the process exit code. Arguments are handled left to right and the first decisive one
// wins: "--silent --help" prints the usage and returns kExitOk, while "foo --help" is a usage
// error. Repeating a flag changes nothing.
int run(const std::vector<std::string>& args) {
  bool silent = false;
  bool overwrite_config = false;
  for (const auto& a : args) {
    if (a == "--silent") {
      silent = true;
    } else if (a == "--overwrite-config") {
      overwrite_config = true;
    } else if (a == "--help" || a == "-h") {
      sim::say(kUsage);
      return sim::kExitOk;
    } else {
      return sim::usage_error(kName, "unexpected argument \"" + a + "\"", kUsage);
    }
  }

  auto opened = sim::open_tool(std::string(kName));
  if (!opened.ok()) return sim::usage_error(kName, opened.error().text(), kUsage);
  const sim::Tool& tool = opened.value();

  // Everything that can be checked on the PC is checked before touching the device, so
  // a refused run leaves the device as it was.
  auto fw_path = tool.dir / "bin" / "firmware.bin";
  auto firmware = sim::read_file(fw_path);
  if (!firmware.ok()) return sim::fail(kName, "no firmware image: " + firmware.error().text());
  const std::string& image = firmware.value();
  // The size test comes first so that image[0] is not read from an empty file. The cast matters
  // where char is signed: the byte 0xE9 would then compare as -23, not 233, and no image would
  // pass.
  if (image.size() < 24 || static_cast<unsigned char>(image[0]) != 0xE9) {
    return sim::fail(kName, sim::display(fw_path) + " is not an ESP32 app image (no 0xE9 magic byte)");
  }
  // An image of exactly kAppPartitionSize bytes still fits.
  if (image.size() > sim::kAppPartitionSize) {
    return sim::fail(kName, sim::display(fw_path) + " is " + std::to_string(image.size()) +
                                " bytes, more than the app partition holds (" + std::to_string(sim::kAppPartitionSize) +
                                ")");
  }
  std::string factory;
  // The contents stay in memory until the file system is built, so a missing factory file ends the
  // run before the firmware is replaced.
  if (overwrite_config) {
    auto fc_path = tool.dir / "data" / "factory_config.json";
    auto fc = sim::read_file(fc_path);
    if (!fc.ok()) return sim::fail(kName, "--overwrite-config needs " + fc.error().text());
    factory = std::move(fc.value());
  }

  // With --silent the && chain stops early and confirm is not called, so an unattended run does
  // not wait for an answer.
  if (!silent && !sim::confirm("Flash " + sim::display(fw_path) + " to the device?")) {
    return sim::fail(kName, "aborted, nothing was flashed");
  }

  if (!sim::connect(tool,
                    "A fatal error occurred: Failed to connect to ESP32: Wrong boot mode "
                    "detected (0x13)! The chip needs to be in download mode.")) {
    return sim::kExitFailed;
  }
  sim::say("Configuring flash size...");
  // A steady clock keeps the elapsed time right even if the system time is changed during the run.
  const auto started = std::chrono::steady_clock::now();
  // Random-looking code does not compress, so it goes over the link at full size.
  sim::show_flash_write(tool, sim::kAppAddress, image.size(), image.size(), started);
  auto flashed = tool.device / "firmware.bin";
  if (auto err = sim::write_file_atomic(flashed, image)) {
    return sim::fail(kName, "A fatal error occurred: flash write failed: " + err->text());
  }
  // The whole file is read back and compared byte for byte with the image in memory; no digest is
  // computed.
  auto readback = sim::read_file(flashed);
  if (!readback.ok() || readback.value() != image) {
    return sim::fail(kName, "A fatal error occurred: MD5 of file does not match data in flash!");
  }
  sim::say("Hash of data verified.");
  sim::garbage(tool, 1);

  if (overwrite_config) {
    sim::say("");
    sim::say("Building SPIFFS image from data/factory_config.json...");
    sim::say("/factory_config.json");
    const sim::FsImage fs_image{{"/factory_config.json", factory}};
    // A failure here returns at once, skipping the reset, and the firmware written above stays in
    // place.
    if (int code = sim::flash_file_system(tool, kName, fs_image); code != sim::kExitOk) return code;
  }
  sim::garbage(tool, 3);
  sim::hard_reset(tool);
  return sim::kExitOk;
}

}  // namespace

// utf8_arguments drops the program name, which run would otherwise reject as an unexpected
// argument.
int main(int argc, char** argv) { return run(sim::utf8_arguments(argc, argv)); }
