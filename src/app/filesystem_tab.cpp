/*
 * Draws the Filesystem tab anew each frame and starts its two jobs, one packing a chosen folder
 * onto the device and one reading the device's files back. The chosen folders and the last upload
 * error live in FilesystemTabState, which dropped folders change too. Tools and source are looked
 * up on disk as the tab is drawn, so warnings and buttons follow outside changes. Both jobs go
 * through the same runner and can be started only while it is idle.
 */
#include "app/filesystem_tab.h"

#include <memory>
#include <string>
#include <vector>

#include "app/tab_services.h"
#include "imgui.h"
#include "platform/file_ops.h"
#include "platform/path_text.h"
#include "runner/job_runner.h"
#include "staging/staging.h"
#include "ui/ui.h"

namespace vexlo {
namespace {

// Checks only that the path exists; the file's contents are not read here.
bool source_holds_factory(const std::filesystem::path& source) {
  return files::path_exists(source / "factory_config.json");
}

void section_title(const char* text) {
  // The frame may carry no fonts; the title is then drawn with a null font instead of reading
  // through a null pointer.
  const Fonts* fonts = ui::frame().fonts;
  ui::strong(text, fonts ? fonts->section : nullptr, ui::default_text_color());
}

// The label beside a "Browse" button: the chosen folder, or `none` while there is none.
void chosen_dir_label(const std::optional<std::filesystem::path>& dir, const char* none) {
  ImGui::SameLine();
  ui::label_wrapped(dir ? path_display(*dir) : std::string(none));
}

void draw_upload_section(TabServices& services, FilesystemTabState& state) {
  section_title("Upload filesystem to device");
  ui::label_wrapped(
      "Copies the selected directory's contents into data/, then runs upload_filesystem.exe to pack + flash "
      "the SPIFFS image. The directory must contain factory_config.json (current_config.json is optional).");
  ui::space(4);
  // When the picker returns nothing, the folder chosen earlier stays.
  if (ui::button("Browse source dir...")) {
    if (auto picked = services.pick_folder("Select directory containing factory_config.json"))
      choose_upload_source(state, std::move(*picked));
  }
  chosen_dir_label(state.upload_source_dir, "(no source selected)");

  const std::filesystem::path tool = services.tool_path("upload_filesystem.exe");
  ui::space(4);
  if (!files::path_exists(tool)) ui::colored("upload_filesystem.exe not found at " + path_display(tool), ui::kRed);
  // With no folder chosen this stays silent, since the label above already says so.
  if (state.upload_source_dir && !source_holds_factory(*state.upload_source_dir))
    ui::colored("Source dir is missing factory_config.json", ui::kRed);
  if (state.upload_error) ui::colored(*state.upload_error, ui::kRed);

  // The button uses the same test as the callers of upload_filesystem_enabled, so a missing tool,
  // source or factory_config.json disables it.
  if (ui::button("\u25B6  Upload filesystem", upload_filesystem_enabled(services, state.upload_source_dir)))
    upload_filesystem(state, services.runner, tool, services.data_dir(), services.dist_dir());
}

void draw_extract_section(TabServices& services, FilesystemTabState& state) {
  section_title("Extract filesystem from device");
  ui::label_wrapped(
      "Runs extract_config.exe --method filesystem: reads the SPIFFS partition via esptool, unpacks it with "
      "mkspiffs, and drops the raw files into the chosen directory. Briefly reboots the device into download "
      "mode.");
  ui::space(4);
  if (ui::button("Browse output dir...")) {
    if (auto picked = services.pick_folder("Select directory to write extracted files into"))
      state.extract_output_dir = std::move(*picked);
  }
  chosen_dir_label(state.extract_output_dir, "(default: ./extracted_configs/)");

  const std::filesystem::path tool = services.tool_path("extract_config.exe");
  if (!files::path_exists(tool)) ui::colored("extract_config.exe not found at " + path_display(tool), ui::kRed);
  // Unlike the upload, this needs no chosen folder: the label above names the default used when
  // there is none.
  if (ui::button("\u25B6  Extract filesystem", extract_filesystem_enabled(services)))
    extract_filesystem(state, services.runner, tool, services.dist_dir());
}

}  // namespace

bool upload_filesystem_enabled(const TabServices& services, const std::optional<std::filesystem::path>& source) {
  // The order matters: source is tested before it is dereferenced, so no chosen folder gives
  // false.
  return files::path_exists(services.tool_path("upload_filesystem.exe")) && source && source_holds_factory(*source) &&
         services.idle();
}

bool extract_filesystem_enabled(const TabServices& services) {
  return files::path_exists(services.tool_path("extract_config.exe")) && services.idle();
}

void draw_filesystem_tab(TabServices& services, FilesystemTabState& state) {
  ui::heading("Filesystem");
  ui::space(8);
  ui::begin_group_frame();
  draw_upload_section(services, state);
  ui::end_group_frame();
  // No rectangle is passed, so the mark belongs directly after its own group; drop_files later
  // receives this zone for a folder dropped there.
  ui::mark_drop_zone(ui::DropZone::UploadSource);
  ui::space(12);
  ui::begin_group_frame();
  draw_extract_section(services, state);
  ui::end_group_frame();
  ui::mark_drop_zone(ui::DropZone::ExtractOutput);
}

}  // namespace vexlo
