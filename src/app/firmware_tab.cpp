#include "app/firmware_tab.h"

#include <string>
#include <vector>

#include "app/tab_services.h"
#include "app/ui.h"
#include "platform/file_ops.h"
#include "platform/path_text.h"

namespace vexlo {
namespace {
constexpr const char* kTool = "update_firmware.exe";
constexpr const char* kHover =
    "When checked, runs `update_firmware.exe --overwrite-config` which also builds a SPIFFS image from "
    "data/factory_config.json and flashes it. Use this when the firmware change requires a fresh config "
    "\u2014 otherwise leave unchecked so existing device state (current_config.json) is preserved.";

std::vector<std::string> firmware_args(bool overwrite_config) {
  std::vector<std::string> args{"--silent"};
  if (overwrite_config) args.emplace_back("--overwrite-config");
  return args;
}
}  // namespace

void draw_firmware_tab(TabServices& services, bool& overwrite_config) {
  ui::heading("Update firmware");
  ui::label_wrapped(
      "Flashes bin/firmware.bin (bundled in this dist package) to the connected Vexlo device via "
      "update_firmware.exe.");
  ui::space(8);
  ui::checkbox("Also rebuild and flash filesystem (--overwrite-config)", &overwrite_config, kHover);
  ui::space(12);

  const std::filesystem::path tool = services.tool_path(kTool);
  const bool present = files::path_exists(tool);
  if (!present) {
    ui::colored("update_firmware.exe not found alongside this binary (" + path_display(tool) + ").", ui::kRed);
    ui::label_wrapped("Drop vexlo-tool.exe into an unpacked vexlo_fw_vX.Y.Z/ directory so the CLI .exes are siblings.");
  }
  if (ui::button("\u25B6  Run update_firmware.exe", present && !services.runner.running))
    services.runner.start(tool, firmware_args(overwrite_config), std::nullopt);
}

}  // namespace vexlo
