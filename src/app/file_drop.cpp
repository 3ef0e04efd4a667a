/*
 * Turns files dropped on the window into a change of the Filesystem tab's or Config Editor's
 * state, or into one log line saying why nothing changed. The checks run from general to specific:
 * the state of the window, then the drop itself, then the zone it landed on. Each helper returns a
 * reason, or none to go on, so the first reason found is the one logged. State is written only
 * after the checks for its zone have passed.
 */
#include "app/file_drop.h"

#include <string>
#include <system_error>

#include "app/app.h"
#include "imgui.h"
#include "platform/file_ops.h"
#include "platform/path_text.h"

namespace vexlo {
namespace {

namespace fs = std::filesystem;

// These match the section titles the Filesystem tab draws, so a log line points at text the
// operator can see; change them together.
constexpr const char* kUploadGroup = "\"Upload filesystem to device\"";
constexpr const char* kExtractGroup = "\"Extract filesystem from device\"";

// The error_code overload keeps a failed query from throwing in the middle of a drop; such a path
// counts as no folder.
bool is_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path_for_system(path), error) && !error;
}

std::string quoted(const fs::path& path) {
  // Appended, not added up: GCC 12 at -O3 warns falsely (-Wrestrict) on "\"" + text.
  std::string text(1, '"');
  text += path_display(path);
  text += '"';
  return text;
}

// One dropped item that is there, or why not.
std::optional<std::string> one_item(const std::vector<fs::path>& paths, const std::string& place, const char* takes) {
  // take() has already turned away an empty drop, so the count here is two or more: "3 items were
  // dropped, and the Config Editor takes one .json file at a time."
  if (paths.size() != 1)
    return std::to_string(paths.size()) + " items were dropped, and " + place + " takes " + takes + ".";
  if (!files::path_exists(paths[0])) return quoted(paths[0]) + " is not a file or folder on this computer.";
  return std::nullopt;
}

// One folder for the Filesystem tab's `group`, or why not.
std::optional<std::string> one_folder(const std::vector<fs::path>& paths, const char* group, const char* needs) {
  // one_item goes first because it proves there is exactly one path, which makes paths[0] valid
  // below.
  if (auto why = one_item(paths, group, "one folder")) return why;
  if (!is_folder(paths[0])) return quoted(paths[0]) + " is a file; " + needs;
  return std::nullopt;
}

// What the drop did not do, or none once it has done it.
std::optional<std::string> take(ToolApp& app, std::optional<ui::DropZone> zone, const std::vector<fs::path>& paths) {
  if (app.closing) return "the window closes once " + app.runner.running.value_or("the tool") + " has finished.";
  // A question over the window waits for its answer; nothing behind it changes meanwhile.
  if (app.config_editor.question || app.confirming_stop || ui::modal_open())
    return "a question is open in the window; answer it first.";
  if (paths.empty()) return "the drop named no file or folder.";
  // Without a zone nothing can be accepted; the open tab only decides which hint the operator
  // gets.
  if (!zone) {
    switch (app.tab) {
      case Tab::Firmware:
        return "the Firmware tab takes no dropped files. Folders go on the Filesystem tab, .json files on the "
               "Config Editor.";
      case Tab::Filesystem: return "drop a folder on " + std::string(kUploadGroup) + " or on " + kExtractGroup + ".";
      case Tab::ConfigEditor: return std::string("drop the .json file on the Config Editor, above the log.");
      case Tab::Runs:
        return "the Runs tab takes no dropped files. Folders go on the Filesystem tab, .json files on the "
               "Config Editor.";
    }
  }
  switch (*zone) {
    case ui::DropZone::UploadSource:
      if (auto why =
              one_folder(paths, kUploadGroup, "the upload source is a folder, the one holding factory_config.json."))
        return why;
      // A folder without factory_config.json is still taken here; the tab then shows its red line
      // and keeps the upload button disabled.
      choose_upload_source(app.filesystem, paths[0]);
      return std::nullopt;
    case ui::DropZone::ExtractOutput:
      if (auto why = one_folder(paths, kExtractGroup, "extracted files go into a folder.")) return why;
      app.filesystem.extract_output_dir = paths[0];
      return std::nullopt;
    case ui::DropZone::ConfigEditor:
      if (auto why = one_item(paths, "the Config Editor", "one .json file at a time")) return why;
      // Tested before the extension, so a folder named backup.json is reported as a folder and not
      // passed on as a document.
      if (is_folder(paths[0])) return quoted(paths[0]) + " is a folder; the Config Editor loads a .json file.";
      // In any case: the file dialog's filter shows CONFIG.JSON too.
      if (!has_json_extension(paths[0], LetterCase::Any))
        return quoted(paths[0]) + " is not a .json file, which is all the Config Editor loads.";
      // A load is not requested while other file work is pending; the dropped path is not kept,
      // hence the advice to drop it again.
      if (app.config_editor.file_work)
        return "the Config Editor is busy " + app.config_editor.file_work->what +
               "; drop the file again once it has finished.";
      request_load(app.config_editor, paths[0]);
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

void drop_files(ToolApp& app, std::optional<ui::DropZone> zone, const std::vector<fs::path>& paths) {
  if (auto why = take(app, zone, paths)) app.log.append_line("Drop ignored: " + *why);
}

}  // namespace vexlo
