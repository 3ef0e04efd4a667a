// The platform's own modal dialogs: a folder picker and a file-open dialog. The tabs see
// only this interface, so tests can give scripted answers.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/os_error.h"

namespace vexlo {

struct DialogFilter {
  std::string name;       // shown to the operator, e.g. "JSON"
  std::string extension;  // without the dot, e.g. "json"; matched in any letter case
};

struct DialogResult {
  std::optional<std::filesystem::path> path;  // the chosen folder or file; none when cancelled
  std::optional<OsError> failure;             // why no dialog could be shown (then `path` is none)
};

class NativeDialogs {
 public:
  virtual ~NativeDialogs() = default;
  // Each blocks until the operator closes the dialog, which opens showing `folder` (on
  // Windows unless the system remembers another folder for the program's dialogs).
  virtual DialogResult pick_folder(const std::string& title, const std::filesystem::path& folder) = 0;
  virtual DialogResult open_file(const std::string& title, const DialogFilter& filter,
                                 const std::filesystem::path& folder) = 0;
  // Where to write a file: proposes `file_name`, asks before replacing an existing file.
  virtual DialogResult save_file(const std::string& title, const std::string& file_name, const DialogFilter& filter,
                                 const std::filesystem::path& folder) = 0;
};

// The dialogs of this system: Windows' common item dialogs, owned by the active window;
// on Linux the GTK 3 file chooser, loaded on first use so that start-up never pays for it.
std::unique_ptr<NativeDialogs> make_native_dialogs();

}  // namespace vexlo
