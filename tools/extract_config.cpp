// extract_config.exe: reads the simulated device's configuration back onto the PC.
//   --method filesystem  copies the whole SPIFFS file system into the output folder
//   --method menu        asks the device's config menu for its two JSON documents and
//                        saves them as factory_config_<stamp>.json / current_config_<stamp>.json
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/local_time.h"
#include "sim_device/sim_device.h"
#include "sim_device/sim_os.h"

namespace sim = vexlo::sim;

namespace {

constexpr std::string_view kName = "extract_config.exe";
constexpr std::string_view kUsage =
    "usage: extract_config.exe --method filesystem|menu [--output-dir DIR]\n"
    "  --method filesystem  copy every file of the device's SPIFFS partition into DIR\n"
    "  --method menu        save factory_config_<stamp>.json and current_config_<stamp>.json\n"
    "                       (the latter only when the device holds one) into DIR\n"
    "  --output-dir DIR     where to write; default ./extracted_configs/";

int extract_filesystem(const sim::Tool& tool, const sim::fs::path& out) {
  if (!sim::connect(tool,
                    "A fatal error occurred: Failed to connect to ESP32: Timed out waiting "
                    "for packet header")) {
    return sim::kExitFailed;
  }
  auto started = std::chrono::steady_clock::now();
  sim::show_flash_read(tool, sim::kSpiffsAddress, sim::kSpiffsPartitionSize, started);
  sim::hard_reset(tool);
  auto image = sim::load_device_fs(tool);
  if (!image.ok()) return sim::fail(kName, image.error().text());

  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) return sim::fail(kName, sim::Error::from("cannot create " + sim::display(out), ec).text());
  sim::say("Unpacking SPIFFS image into " + sim::display(out));
  sim::garbage(tool, 1);
  for (const auto& f : image.value()) {
    sim::pace(tool, 100);
    auto target = sim::unpack_path(out, f.name);
    if (auto err = sim::write_file_atomic(target, f.bytes)) return sim::fail(kName, err->text());
    sim::say(f.name + " > " + sim::display(target));
  }
  sim::garbage(tool, 3);
  sim::say("Extracted " + std::to_string(image.value().size()) + " files to " + sim::display(out));
  return sim::kExitOk;
}

int extract_menu(const sim::Tool& tool, const sim::fs::path& out) {
  if (sim::port_fault(tool)) return sim::kExitFailed;
  sim::say("Opening " + std::string(sim::serial_port_name()) + " at 115200 baud");
  sim::say("Resetting the device into its config menu...");
  sim::pace(tool, 800);
  if (tool.faults.no_download_mode) {
    sim::complain("A fatal error occurred: Error reading MAC! The device did not answer on " +
                  std::string(sim::serial_port_name()) + ".");
    return sim::kExitFailed;
  }
  sim::garbage(tool, 2);
  sim::say("Config menu ready.");
  auto image = sim::load_device_fs(tool);
  if (!image.ok()) return sim::fail(kName, image.error().text());
  const sim::FsFile* factory = sim::find_file(image.value(), "/factory_config.json");
  const sim::FsFile* current = sim::find_file(image.value(), "/current_config.json");
  if (factory == nullptr) return sim::fail(kName, "the device holds no factory_config.json");

  sim::say("> get factory_config.json");
  sim::pace(tool, 1000);
  sim::say("Received " + std::to_string(factory->bytes.size()) + " bytes");
  sim::garbage(tool, 1);
  sim::say("> get current_config.json");
  sim::pace(tool, 1000);
  if (current != nullptr) {
    sim::say("Received " + std::to_string(current->bytes.size()) + " bytes");
  } else {
    sim::say("Device holds no current_config.json; only the factory config is saved");
  }
  sim::garbage(tool, 0);

  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) return sim::fail(kName, sim::Error::from("cannot create " + sim::display(out), ec).text());
  std::string stamp = vexlo::utc_stamp(vexlo::unix_now());
  auto save = [&](std::string_view prefix, const sim::FsFile& f) -> bool {
    auto path = out / (std::string(prefix) + stamp + ".json");
    if (auto err = sim::write_file_atomic(path, f.bytes)) {
      sim::fail(kName, err->text());
      return false;
    }
    sim::say("Saved " + sim::display(path));
    return true;
  };
  if (!save("factory_config_", *factory)) return sim::kExitFailed;
  if (current != nullptr && !save("current_config_", *current)) return sim::kExitFailed;
  sim::say("> exit");
  sim::say("Device restarted.");
  return sim::kExitOk;
}

int run(const std::vector<std::string>& args) {
  std::optional<std::string> method;
  std::optional<std::string> output_dir;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& a = args[i];
    if (a == "--help" || a == "-h") {
      sim::say(kUsage);
      return sim::kExitOk;
    }
    if (a != "--method" && a != "--output-dir") {
      return sim::usage_error(kName, "unexpected argument \"" + a + "\"", kUsage);
    }
    if (i + 1 == args.size()) return sim::usage_error(kName, a + " needs a value", kUsage);
    auto& slot = a == "--method" ? method : output_dir;
    if (slot) return sim::usage_error(kName, a + " given twice", kUsage);
    slot = args[++i];
  }
  if (!method) return sim::usage_error(kName, "--method is required", kUsage);
  if (*method != "filesystem" && *method != "menu") {
    return sim::usage_error(kName, "unknown method \"" + *method + "\"", kUsage);
  }
  if (output_dir && output_dir->empty()) return sim::usage_error(kName, "--output-dir is empty", kUsage);

  auto opened = sim::open_tool(std::string(kName));
  if (!opened.ok()) return sim::usage_error(kName, opened.error().text(), kUsage);

  // The default is relative to the working directory, which is where the caller wants it.
  sim::fs::path out = output_dir ? sim::path_from_utf8(*output_dir) : sim::fs::path("extracted_configs");
  return *method == "menu" ? extract_menu(opened.value(), out) : extract_filesystem(opened.value(), out);
}

}  // namespace

int main(int argc, char** argv) { return run(sim::utf8_arguments(argc, argv)); }
