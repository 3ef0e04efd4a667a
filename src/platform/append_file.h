// Files that only grow: a record kept while things happen, where each piece must land whole
// at the end even while another program appends to the same file.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "platform/os_error.h"

namespace vexlo::files {

class AppendFile {
 public:
  // Opens `path` for appending, creating it when missing; with `fresh`, a file already there
  // is an error (EEXIST / ERROR_FILE_EXISTS) instead. Readers and other appenders may have it
  // open meanwhile.
  static std::variant<AppendFile, OsError> open(const std::filesystem::path& path, bool fresh = false);
  AppendFile(AppendFile&&) noexcept;
  AppendFile& operator=(AppendFile&&) noexcept;
  ~AppendFile();

  // Puts `bytes` at the end of the file with one system call (O_APPEND; on Windows
  // FILE_APPEND_DATA under a lock every appender takes), so that pieces from two programs
  // never interleave. What the system has taken survives the
  // end of this program, a kill included; sync() takes it to the disk.
  std::optional<OsError> append(std::string_view bytes);
  std::optional<OsError> sync();

 private:
  struct Impl;
  explicit AppendFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Creates `path` holding `bytes`, unless something is there already: written in full beside
// it first and then put in place under its name in one step that never replaces, so that no
// one ever finds the file without `bytes`. True when this call created it.
std::variant<bool, OsError> create_file_once(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vexlo::files
