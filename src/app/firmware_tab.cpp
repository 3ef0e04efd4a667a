#include "app/firmware_tab.h"

#include <chrono>
#include <string>
#include <vector>

#include "app/config_editor_tab.h"
#include "app/tab_services.h"
#include "imgui.h"
#include "platform/file_ops.h"
#include "platform/local_time.h"
#include "platform/path_text.h"
#include "runs/run_record.h"
#include "ui/ui.h"

namespace vexlo {
namespace {
constexpr const char* kTool = "update_firmware.exe";
constexpr const char* kHover =
    "When checked, runs `update_firmware.exe --overwrite-config` which also builds a SPIFFS image from "
    "data/factory_config.json and flashes it. Use this when the firmware change requires a fresh config "
    "\u2014 otherwise leave unchecked so existing device state (current_config.json) is preserved.";

constexpr const char* kBackupHover =
    "--overwrite-config replaces the device's file system, current_config.json included. When checked, Run "
    "first reads the device's files into extracted_configs/backup_<time>/ and flashes only when that succeeded.";

std::vector<std::string> firmware_args(bool overwrite_config) {
  std::vector<std::string> args{"--silent"};
  if (overwrite_config) args.emplace_back("--overwrite-config");
  return args;
}

// Nanoseconds since the epoch to whole seconds, rounding down also before 1970.
std::int64_t unix_seconds(std::int64_t ns) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  return ns / kSecond - (ns % kSecond < 0 ? 1 : 0);
}

// bin/firmware.bin's size, time and hash, or why there are none.
void draw_image_lines(FirmwareTabState& state) {
  if (const auto* problem = std::get_if<ImageProblem>(&state.image.state())) {
    switch (problem->kind) {
      case ImageProblem::Kind::Missing: ui::colored("bin/firmware.bin not found", ui::kRed); break;
      case ImageProblem::Kind::NotAFile: ui::colored("bin/firmware.bin is not a file", ui::kRed); break;
      case ImageProblem::Kind::Unreadable:
        ui::colored("bin/firmware.bin could not be read: " + problem->error, ui::kRed);
        break;
    }
    state.hash_copied = false;
    return;
  }
  const auto& image = std::get<FirmwareImage>(state.image.state());
  ui::label("bin/firmware.bin: " + size_text(image.stamp.size) + ", modified " +
            local_minute_text(unix_seconds(image.stamp.modified_ns)));
  if (!image.sha256) {
    ui::weak("SHA-256: computing\u2026");
    state.hash_copied = false;
    return;
  }
  const std::string shown = "SHA-256: " + short_hash(*image.sha256) + "##firmware_sha256";
  if (ui::selectable_label(shown.c_str(), false)) {
    ImGui::SetClipboardText(image.sha256->c_str());
    state.hash_copied = true;
  }
  if (!ImGui::IsItemHovered()) {
    state.hash_copied = false;
    return;
  }
  const std::string tip = *image.sha256 + (state.hash_copied ? "\nCopied." : "\nClick to copy.");
  ImGui::BeginTooltip();
  ui::label(tip);
  ImGui::EndTooltip();
}

// The distribution's name and what bin/firmware.bin is: the operator can tell what will be
// flashed before flashing it. The Run button does not depend on any of it.
void draw_image_info(FirmwareTabState& state, const std::filesystem::path& dist) {
  if (const auto name = distribution_name(dist)) ui::label("Distribution: " + *name);

  state.image.poll(dist / "bin" / "firmware.bin");
  // The worker's result reaches the window only through a frame.
  if (state.image.reading()) ui::frame().request_repaint_after(std::chrono::milliseconds(50));
  // A file replaced while nobody touches the window is shown all the same, without a frame
  // a second for a file that stays as it is.
  ui::frame().request_look_after(ImageWatch::kIdentityEvery);

  // Two rows whatever is shown, so the Run button stays where it is while the file is
  // being replaced, under a pointer about to click it.
  const float top = ImGui::GetCursorPosY();
  draw_image_lines(state);
  const float missing = 2 * ImGui::GetTextLineHeightWithSpacing() - (ImGui::GetCursorPosY() - top);
  if (missing > 0) ImGui::Dummy(ImVec2(0, missing - ImGui::GetStyle().ItemSpacing.y));
}
}  // namespace

bool firmware_changed_outside(FirmwareTabState& state, const std::filesystem::path& dist) {
  return state.image.changed(dist / "bin" / "firmware.bin");
}

void draw_firmware_tab(TabServices& services, bool& overwrite_config, FirmwareTabState& state) {
  ui::heading("Update firmware");
  ui::label_wrapped(
      "Flashes bin/firmware.bin (bundled in this dist package) to the connected Vexlo device via "
      "update_firmware.exe.");
  draw_image_info(state, services.dist_dir());
  ui::space(8);
  ui::checkbox("Also rebuild and flash filesystem (--overwrite-config)", &overwrite_config, kHover);
  if (overwrite_config) {
    ImGui::Indent(ui::pt(20));
    ui::checkbox("Back up the device's files first", &state.backup_first, kBackupHover);
    ImGui::Unindent(ui::pt(20));
  }
  ui::space(12);

  const std::filesystem::path tool = services.tool_path(kTool);
  if (!files::path_exists(tool)) {
    ui::colored("update_firmware.exe not found alongside this binary (" + path_display(tool) + ").", ui::kRed);
    ui::label_wrapped("Drop vexlo-tool.exe into an unpacked vexlo_fw_vX.Y.Z/ directory so the CLI .exes are siblings.");
  }
  if (ui::button("\u25B6  Run update_firmware.exe", firmware_update_enabled(services)))
    run_firmware_update(services, overwrite_config, state.backup_first, state, unix_now());
}

bool firmware_update_enabled(const TabServices& services) {
  return files::path_exists(services.tool_path(kTool)) && services.idle();
}

void run_firmware_update(TabServices& services, bool overwrite_config, bool backup_first, FirmwareTabState& state,
                         std::int64_t unix_seconds) {
  state.flash_after_backup = false;
  if (!overwrite_config || !backup_first) {
    services.runner.start(services.tool_path(kTool), firmware_args(overwrite_config), std::nullopt);
    return;
  }
  const std::filesystem::path dist = services.dist_dir();
  const std::filesystem::path dir = dist / "extracted_configs" / ("backup_" + utc_stamp(unix_seconds));
  // Through the runner's channel, so that it comes in order with the lines of the job.
  services.runner.tx.send(
      Info{"Backing up the device's files to " + path_display(dir) + " before they are replaced\u2026"});
  services.runner.start(services.tool_path("extract_config.exe"),
                        {"--method", "filesystem", "--output-dir", path_display(dir)}, dist);
  state.flash_after_backup = true;
}

void continue_after_backup(TabServices& services, FirmwareTabState& state, const RunRecord& ended, bool closing) {
  if (!state.flash_after_backup) return;
  state.flash_after_backup = false;
  if (ended.result != RunResult::Passed) {
    services.runner.tx.send(Info{std::string("The backup ") +
                                 (ended.result == RunResult::Stopped ? "was stopped" : "failed") +
                                 ": nothing was flashed, the device's files are as they were."});
    return;
  }
  if (closing) {
    services.runner.tx.send(Info{"The window is closing: the flash after the backup was not started."});
    return;
  }
  services.runner.start(services.tool_path(kTool), firmware_args(true), std::nullopt);
}

}  // namespace vexlo
