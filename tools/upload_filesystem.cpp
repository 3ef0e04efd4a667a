// upload_filesystem.exe: packs data/ beside the tools into a SPIFFS image and flashes it
// onto the simulated device, replacing its whole file system.
#include <string>
#include <vector>

#include "sim_device/sim_device.h"
#include "sim_device/sim_os.h"

namespace sim = vexlo::sim;

namespace {

constexpr std::string_view kName = "upload_filesystem.exe";
constexpr std::string_view kUsage =
    "usage: upload_filesystem.exe [--silent]\n"
    "  packs data/ beside this program into the device's SPIFFS partition\n"
    "  --silent  do not ask before flashing";

// The usable part of the partition: two blocks stay free for garbage collection and
// one page in sixteen holds the lookup table.
constexpr std::size_t kSpiffsUsable = (sim::kSpiffsPartitionSize / 4096 - 2) * 15 * 256;

int run(const std::vector<std::string>& args) {
  bool silent = false;
  for (const auto& a : args) {
    if (a == "--silent") {
      silent = true;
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

  // data/ is found beside the executable, not in the working directory.
  auto data = tool.dir / "data";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(data / "factory_config.json", ec)) {
    return sim::fail(kName,
                     sim::display(data / "factory_config.json") + " not found; data/ must hold factory_config.json");
  }
  auto collected = sim::collect_dir(data);
  if (!collected.ok()) return sim::fail(kName, collected.error().text());
  const sim::FsImage& image = collected.value();
  for (const auto& f : image) {
    // Checked here, before the device is touched: the image would not read back.
    if (auto problem = sim::object_name_problem(f.name)) {
      return sim::fail(kName, "cannot pack \"" + sim::shown_name(f.name) + "\": the name " + *problem +
                                  ", which the device's file system cannot hold");
    }
    if (f.name.size() > sim::kSpiffsMaxNameLength) {
      return sim::fail(kName, "SPIFFS object name too long (max " + std::to_string(sim::kSpiffsMaxNameLength) +
                                  " bytes): " + f.name);
    }
  }
  std::size_t used = sim::spiffs_usage(image);
  if (used > kSpiffsUsable) {
    return sim::fail(kName, "data/ needs " + std::to_string(used) + " bytes of SPIFFS but the partition holds " +
                                std::to_string(kSpiffsUsable));
  }

  if (!silent && !sim::confirm("Replace the device's file system with " + sim::display(data) + "?")) {
    return sim::fail(kName, "aborted, nothing was flashed");
  }

  sim::say("Packing " + sim::display(data) + " into a SPIFFS image (size 0x160000, page 256, block 4096)");
  std::size_t bytes = 0;
  for (const auto& f : image) {
    sim::pace(tool, 100);
    sim::say(f.name);
    bytes += f.bytes.size();
  }
  sim::say("Packed " + std::to_string(image.size()) + " files, " + std::to_string(bytes) + " bytes");
  sim::garbage(tool, 1);

  if (!sim::connect(tool,
                    "A fatal error occurred: Failed to connect to Espressif device: No "
                    "serial data received.")) {
    return sim::kExitFailed;
  }
  sim::say("Configuring flash size...");
  if (int code = sim::flash_file_system(tool, kName, image); code != sim::kExitOk) return code;
  sim::garbage(tool, 3);
  sim::hard_reset(tool);
  return sim::kExitOk;
}

}  // namespace

int main(int argc, char** argv) { return run(sim::utf8_arguments(argc, argv)); }
