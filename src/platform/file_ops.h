// The few file-system operations the tabs perform, each returning the system's own error
// (errno on POSIX, GetLastError() on Windows) so that messages carry the OS text and code.
// Call them qualified: several share a name with std::filesystem, which ADL would also find.
#pragma once

#include <filesystem>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/os_error.h"

namespace vexlo::files {

// Creates `dir` and every missing parent; an existing directory is no error.
std::optional<OsError> create_directories(const std::filesystem::path& dir);

// True when `path` exists, following symbolic links. Any failure, a dangling link included,
// counts as absent; the kind of entry does not matter.
bool path_exists(const std::filesystem::path& path);

// True when `path` names a regular file, links followed. Any failure counts as false.
bool is_regular_file(const std::filesystem::path& path);

// What is at a path, links followed, as cheaply as the system tells it: enough to notice
// that a file was replaced or written to without reading it.
struct FileStamp {
  enum class Kind { Missing, File, Other };  // Other: a folder, a device, a pipe
  Kind kind = Kind::Missing;
  std::uint64_t size = 0;        // of a File
  std::int64_t modified_ns = 0;  // of a File: its last write, in nanoseconds since 1970-01-01 UTC
  bool operator==(const FileStamp&) const = default;
};

// The stamp of `path`. Nothing there (nor a folder to hold it) is a Missing stamp, not an
// error; an error is a question the system could not answer, such as a folder we may not read.
std::variant<FileStamp, OsError> file_stamp(const std::filesystem::path& path);

// Which file is at a path, links followed, and when its data or attributes last changed:
// what a stamp cannot tell, such as a copy with the same size and time put in place by a
// rename (another file), or written over and its time set back (a later change time).
// POSIX: device and inode, and the change time (ctime). Windows: volume serial number and
// file index, and the change time; asked through a handle opened for its attributes
// alone, which for that moment can make a rename over the file fail, so not for every frame.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  std::int64_t changed_ns = 0;  // nanoseconds since 1970-01-01 UTC
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path`; none when nothing is there or the system cannot say.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// True when `a` and `b` name the same folder, however spelt and through links: compared by
// identity (device and inode; volume and file index on Windows). Any failure counts as false.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// On Windows, deleting, copying and writing meet files that a virus scanner or an indexer
// holds for a moment: such a refusal (sharing or lock violation, or a file pending
// deletion) is tried again with a short backoff for at most one second in all, and then
// reported as the system gave it.

// Deletes the file at `path`. On Windows a read-only file is made writable first.
std::optional<OsError> remove_file(const std::filesystem::path& path);

// Like remove_file, but a file that is not there is no error.
std::optional<OsError> remove_file_if_present(const std::filesystem::path& path);

// Copies the regular file `from` to `to`, replacing what is there (on Windows also a
// read-only, hidden or system file). The copy is always writable by its owner: never
// read-only, whatever the source.
std::optional<OsError> copy_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The whole content of a file.
std::variant<std::string, OsError> read_file(const std::filesystem::path& path);

// `text` with its line feeds as this system's text files end lines: unchanged on POSIX,
// CR LF on Windows.
std::string with_native_line_ends(std::string_view text);

// Creates or truncates `path` and writes exactly `bytes` into it. On Windows an existing
// read-only, hidden or system file is written over as a plain one.
std::optional<OsError> write_file(const std::filesystem::path& path, std::string_view bytes);

// The entries directly in one directory (no "." or ".."), in the order the system gives
// them, read one at a time so that work done per entry interleaves with the listing.
class DirListing {
 public:
  static std::variant<DirListing, OsError> open(const std::filesystem::path& dir);
  DirListing(DirListing&&) noexcept;
  DirListing& operator=(DirListing&&) noexcept;
  ~DirListing();

  // The next entry's full path; none at the end of the listing.
  std::variant<std::optional<std::filesystem::path>, OsError> next();

 private:
  struct Impl;
  explicit DirListing(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vexlo::files
