// The few file-system operations the tabs perform, each returning the system's own error
// (errno on POSIX, GetLastError() on Windows) so that messages carry the OS text and code.
// Call them qualified: several share a name with std::filesystem, which ADL would also find.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
Result<FileStamp> file_stamp(const std::filesystem::path& path);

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

// Every file this program writes goes first to a temporary file beside its target, is
// flushed to the disk, and only then takes the target's name: a full disk, a crash or a
// power cut leaves the old file whole. The temporary names are ".vexlo-tmp-<pid>-<n>.tmp"
// (".vexlo-copy-<pid>-<n>.tmp" from older versions), which no file of the operator's has:
// whatever a crash left under such a name is ours to delete.
bool is_temporary_name(const std::filesystem::path& name);

// A fresh temporary name of ours in `dir`; nothing is made there.
std::filesystem::path temporary_path(const std::filesystem::path& dir);

// Deletes every temporary file of ours directly in `dir`. A missing folder is no error.
std::optional<OsError> remove_temporaries(const std::filesystem::path& dir);

// Copies the regular file `from` into a new temporary file in `dir` and gives its path. Its
// bytes are on the disk once flush_to_disk(dir) has returned (on Windows already when this
// returns): one flush for a whole folder of copies costs far less than one for each. The copy is always writable by its
// owner: never read-only, whatever the source. `from` is opened without waiting (a named pipe cannot block us) and
// refused when it is not a regular file; a read that would wait (a kernel log) is an error too.
Result<std::filesystem::path> copy_to_temporary(const std::filesystem::path& from, const std::filesystem::path& dir);

// Writes what was copied into `dir` through to the disk.
std::optional<OsError> flush_to_disk(const std::filesystem::path& dir);

// Gives the file `temp` the name `target` in the same folder, replacing what is there as a
// name: a link there is replaced, not written through; on Windows a read-only, hidden or
// system file is replaced too. On failure `target` is as it was.
std::optional<OsError> replace_with(const std::filesystem::path& temp, const std::filesystem::path& target);

// Renames `from` to `to` within one folder, where nothing is expected at `to`.
std::optional<OsError> rename_entry(const std::filesystem::path& from, const std::filesystem::path& to);

// What is at `path` itself, a link not followed: nothing, a folder (on Windows also a link
// to one), or anything else.
enum class EntryKind { Missing, Folder, Other };
EntryKind entry_kind(const std::filesystem::path& path);

// The bytes the caller may still write on the file system that holds `dir`; none when the
// system does not tell.
std::optional<std::uint64_t> free_space(const std::filesystem::path& dir);

// Copies the regular file `from` to `to` through a temporary file (copy_to_temporary, then
// replace_with).
std::optional<OsError> copy_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The whole content of a regular file. Opened without waiting, and refused with a message
// naming it when it is a named pipe, a device or a folder.
Result<std::string> read_file(const std::filesystem::path& path);

// `text` with its line feeds as this system's text files end lines: unchanged on POSIX,
// CR LF on Windows.
std::string with_native_line_ends(std::string_view text);

// Makes `path` hold exactly `bytes`, through a temporary file beside it that replaces it
// only once whole and on the disk (see replace_with): on failure the old file stays. A new
// file gets the permissions of the one it replaces.
std::optional<OsError> write_file(const std::filesystem::path& path, std::string_view bytes);

// The entries directly in one directory (no "." or ".."), in the order the system gives
// them, read one at a time so that work done per entry interleaves with the listing.
class DirListing {
 public:
  static Result<DirListing> open(const std::filesystem::path& dir);
  DirListing(DirListing&&) noexcept;
  DirListing& operator=(DirListing&&) noexcept;
  ~DirListing();

  // The next entry's full path; none at the end of the listing.
  Result<std::optional<std::filesystem::path>> next();

 private:
  struct Impl;
  explicit DirListing(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Calls `each` (taking the entry's full path, returning std::optional<OsError>) for every
// entry directly in `dir`, in the listing's order, until it returns an error: that error,
// the listing's own, or none once every entry was seen.
template <typename F>
std::optional<OsError> for_each_entry(const std::filesystem::path& dir, F each) {
  Result<DirListing> opened = DirListing::open(dir);
  if (!opened.ok()) return std::move(opened).error();
  DirListing& listing = opened.value();
  for (;;) {
    Result<std::optional<std::filesystem::path>> next = listing.next();
    if (!next.ok()) return std::move(next).error();
    const std::optional<std::filesystem::path>& entry = next.value();
    if (!entry) return std::nullopt;
    if (auto error = each(*entry)) return error;
  }
}

}  // namespace vexlo::files
