// What the tabs act on beyond their own state: the runner, the log, the platform's dialogs
// and the folder the distribution lives in. ToolApp lends them for a frame; the tabs see
// nothing else of it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/native_dialogs.h"
#include "log/log_text.h"
#include "runner/job_runner.h"

namespace vexlo {

struct TabServices {
  JobRunner& runner;
  LogText& log;
  NativeDialogs& dialogs;
  // The folder of the sibling tools and data/, asked anew on every call.
  const std::function<std::filesystem::path()>& dist_dir;
  // File work of the program's own in progress on a worker (a staging): like a job, it
  // keeps every action that starts a tool disabled.
  bool file_work = false;

  // Nothing runs: neither a tool nor file work of ours. The actions that start a tool
  // are enabled only then.
  bool idle() const { return !runner.running && !file_work; }

  // dist_dir() / file_name, and dist_dir() / "data".
  std::filesystem::path tool_path(std::string_view file_name) const;
  std::filesystem::path data_dir() const;

  // Shows the folder picker, open in the distribution's folder, and waits for it. The
  // chosen folder, or none when the operator cancelled; when no picker could be shown, a
  // log line says why.
  std::optional<std::filesystem::path> pick_folder(const std::string& title);
  // The same for the file-open dialog, and for the save dialog proposing `file_name`.
  std::optional<std::filesystem::path> open_file(const std::string& title, const DialogFilter& filter);
  std::optional<std::filesystem::path> save_file(const std::string& title, const std::string& file_name,
                                                 const DialogFilter& filter);
};

}  // namespace vexlo
