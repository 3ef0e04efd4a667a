/*
 * Shows the platform's file dialogs for the tabs and builds paths in the distribution's folder.
 * Each dialog method hands run_dialog a lambda, so the modal scope and the logging of failures are
 * written once.
 */
#include "app/tab_services.h"

#include <utility>

#include "platform/path_text.h"
#include "staging/dist_paths.h"
#include "ui/ui.h"

namespace vexlo {
namespace {
// Shows a dialog through `show`; the chosen path, with a failure to show it as a log line.
template <class Show>
std::optional<std::filesystem::path> run_dialog(Show show, LogText& log) {
  DialogResult result;
  {
    // Ends with this block, as soon as the dialog has returned and before the log is written;
    // result is declared outside to outlive it.
    ui::ModalScope modal;
    result = show();
  }
  if (result.failure) log.append_line(result.failure->text());
  return std::move(result.path);
}
}  // namespace

std::filesystem::path TabServices::tool_path(std::string_view file_name) const {
  // Qualified because the bare name would find this member, not the free function.
  return vexlo::tool_path(dist_dir(), file_name);
}

std::filesystem::path TabServices::data_dir() const { return vexlo::data_dir(dist_dir()); }

std::optional<std::filesystem::path> TabServices::pick_folder(const std::string& title) {
  return run_dialog([&] { return dialogs.pick_folder(title, dist_dir()); }, log);
}

std::optional<std::filesystem::path> TabServices::open_file(const std::string& title, const DialogFilter& filter) {
  return run_dialog([&] { return dialogs.open_file(title, filter, dist_dir()); }, log);
}

std::optional<std::filesystem::path> TabServices::save_file(const std::string& title, const std::string& file_name,
                                                            const DialogFilter& filter) {
  return run_dialog([&] { return dialogs.save_file(title, file_name, filter, dist_dir()); }, log);
}

}  // namespace vexlo
