// Files that only grow: a record kept while things happen, where each piece must land whole
// at the end even while another program appends to the same file.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/os_error.h"

namespace vexlo::files {

class AppendFile {
 public:
  // Opens `path` for appending, creating it when missing; with `fresh`, a file already there
  // is an error (EEXIST / ERROR_FILE_EXISTS) instead. Readers and other appenders may have it
  // open meanwhile.
  //
  // `room`: how the file takes its room on the disk. Room::Ahead is for a file that is this
  // program's alone and may grow large (a run's log): the room is taken a step ahead of the
  // writes (as large as what was written, 1 to 32 MB), which spares the file system finding
  // room write by write, and the size stays what was written; what was taken and not
  // written goes back when the file is closed. Where the system cannot, as written.
  enum class Room { AsWritten, Ahead };
  static Result<AppendFile> open(const std::filesystem::path& path, bool fresh = false, Room room = Room::AsWritten);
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
Result<bool> create_file_once(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vexlo::files
