#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/file_ops.h"
#include "platform/path_text.h"

namespace vexlo::files {
namespace {

// Retries a call that a signal interrupted.
template <class F>
auto retry(F call) {
  decltype(call()) result;
  do result = call();
  while (result < 0 && errno == EINTR);
  return result;
}

std::optional<OsError> write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = retry([&] { return ::write(fd, data, size); });
    if (n < 0) return last_os_error();
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

// Closes `fd`, keeping the first error: a failed close can mean the data never reached the disk.
std::optional<OsError> close_keeping(int fd, std::optional<OsError> error) {
  if (::close(fd) != 0 && !error && errno != EINTR) return last_os_error();
  return error;
}

}  // namespace

std::optional<OsError> create_directories(const std::filesystem::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    return OsError{{}, 0, path_display(dir) + " is a file where a folder is needed"};
  }
  const std::filesystem::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir && dir.has_relative_path()) {
    if (auto error = files::create_directories(parent)) return error;
  }
  if (::mkdir(dir.c_str(), 0777) != 0) {
    const int code = errno;
    // Made meanwhile by someone else, or a trailing "." / ".." component.
    if (code == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
    if (code == EEXIST) return OsError{{}, 0, path_display(dir) + " is a file where a folder is needed"};
    return os_error(code);
  }
  return std::nullopt;
}

bool is_regular_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return FileStamp{};
    return last_os_error();
  }
  if (!S_ISREG(st.st_mode)) return FileStamp{FileStamp::Kind::Other};
  return FileStamp{FileStamp::Kind::File, static_cast<std::uint64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && S_ISDIR(sa.st_mode) && S_ISDIR(sb.st_mode) &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::optional<OsError> remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return last_os_error();
  return std::nullopt;
}

std::optional<OsError> remove_file_if_present(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return last_os_error();
  return std::nullopt;
}

std::filesystem::path temporary_path(const std::filesystem::path& dir) {
  static std::atomic<unsigned> counter{0};
  return dir / (".vexlo-tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp");
}

namespace {

// Creates a new temporary file in `dir`; its descriptor, or -1 with errno set.
int create_temporary(const std::filesystem::path& dir, mode_t mode, std::filesystem::path& made) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    made = temporary_path(dir);
    const int fd = retry([&] { return ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode); });
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

// Opens `path` for reading without waiting on it: a named pipe opened for reading would
// wait for a writer, and a device for whatever it waits for. What is not a regular file
// once open is refused, named in the error.
int open_regular(const std::filesystem::path& path, struct stat& st, std::optional<OsError>& error) {
  const int fd = retry([&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
  if (fd < 0) {
    error = last_os_error();
    return -1;
  }
  if (::fstat(fd, &st) != 0) {
    error = close_keeping(fd, last_os_error());
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    // A folder says so as the system does, as reading it would have.
    error = S_ISDIR(st.st_mode)
                ? os_error(EISDIR)
                : OsError{path_display(path), 0, std::string(kind_of(st.st_mode)) + ", not a regular file"};
    return -1;
  }
  return fd;
}

// A read error, said as what it means for a file that would make us wait (a kernel log).
OsError read_error(const std::filesystem::path& path) {
  if (errno == EAGAIN || errno == EWOULDBLOCK)
    return OsError{path_display(path), 0, "reading it would wait for more input, not a regular file"};
  return last_os_error();
}

// Gives the new entries of `dir` to the disk, so that a rename made afterwards never
// names a file whose bytes are not there yet.
void sync_folder(const std::filesystem::path& dir) {
  const int fd = retry([&] { return ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<std::filesystem::path> copy_to_temporary(const std::filesystem::path& from, const std::filesystem::path& dir) {
  struct stat st {};
  std::optional<OsError> open_error;
  const int in = open_regular(from, st, open_error);
  if (in < 0) return std::move(*open_error);
  // The source's permissions, but always writable by its owner: a source on a read-only
  // medium must not leave data/ with a file the next upload cannot write.
  std::filesystem::path temp;
  const int out = create_temporary(dir, (st.st_mode & 0777) | S_IWUSR, temp);
  if (out < 0) return *close_keeping(in, last_os_error());
  std::optional<OsError> error;
  // The kernel copies within itself where it can: the bytes do not pass through our memory
  // (half the copying of a read/write loop), and a file system with shared extents or
  // server-side copies uses them. Where it cannot (another file system, an old kernel, a
  // file that shows no size, as in /proc), the read/write loop goes on from where it stopped.
  bool done = false;
  if (st.st_size > 0) {
    off_t copied = 0;
    for (;;) {
      const ssize_t n = retry([&] { return ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0); });
      if (n > 0) {
        copied += n;
        continue;
      }
      if (n == 0) {
        done = copied > 0;  // the end; nothing at all: let read() tell
        break;
      }
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EPERM)
        error = last_os_error();
      break;
    }
  }
  if (!done && !error) {
    static constexpr std::size_t kChunk = 1 << 17;
    auto buffer = std::make_unique<char[]>(kChunk);
    for (;;) {
      const ssize_t n = retry([&] { return ::read(in, buffer.get(), kChunk); });
      if (n < 0) {
        error = read_error(from);
        break;
      }
      if (n == 0) break;
      if ((error = write_all(out, buffer.get(), static_cast<std::size_t>(n)))) break;
    }
  }
  error = close_keeping(out, std::move(error));
  ::close(in);
  if (error) {
    ::unlink(temp.c_str());
    return std::move(*error);
  }
  return temp;
}

std::optional<OsError> flush_to_disk(const std::filesystem::path& dir) {
  const int fd = retry([&] { return ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return last_os_error();
  // The whole file system at once: the copies' bytes, whatever else is waiting with them.
  if (::syncfs(fd) != 0) return close_keeping(fd, last_os_error());
  return close_keeping(fd, std::nullopt);
}

std::optional<OsError> replace_with(const std::filesystem::path& temp, const std::filesystem::path& target) {
  // rename() replaces the name itself: a link at `target` is replaced, not followed.
  if (::rename(temp.c_str(), target.c_str()) != 0) return last_os_error();
  sync_folder(target.parent_path());
  return std::nullopt;
}

std::optional<OsError> rename_entry(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return std::nullopt;
  if (errno != EINVAL && errno != ENOSYS) return last_os_error();
  // A file system that cannot promise not to replace: the callers' names are fresh anyway.
  if (::rename(from.c_str(), to.c_str()) != 0) return last_os_error();
  return std::nullopt;
}

EntryKind entry_kind(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return EntryKind::Missing;
  return S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::Other;
}

std::optional<std::uint64_t> free_space(const std::filesystem::path& dir) {
  struct statvfs vfs {};
  if (::statvfs(dir.c_str(), &vfs) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

Result<std::string> read_file(const std::filesystem::path& path) {
  struct stat st {};
  std::optional<OsError> open_error;
  const int fd = open_regular(path, st, open_error);
  if (fd < 0) return std::move(*open_error);
  std::string content;
  if (st.st_size > 0) content.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = retry([&] { return ::read(fd, buffer, sizeof buffer); });
    if (n < 0) {
      OsError error = read_error(path);
      ::close(fd);
      return error;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

std::string with_native_line_ends(std::string_view text) { return std::string(text); }

std::optional<OsError> write_file(const std::filesystem::path& path, std::string_view bytes) {
  // A file replaced keeps its permissions (but stays writable by its owner); a link or
  // anything else there is replaced by a plain file.
  struct stat st {};
  const mode_t mode = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 0777) | S_IWUSR : 0666;
  std::filesystem::path temp;
  const int fd = create_temporary(path.parent_path(), mode, temp);
  if (fd < 0) return last_os_error();
  std::optional<OsError> error = write_all(fd, bytes.data(), bytes.size());
  if (!error && ::fsync(fd) != 0) error = last_os_error();
  error = close_keeping(fd, std::move(error));
  if (!error) error = replace_with(temp, path);
  if (error) ::unlink(temp.c_str());
  return error;
}

struct DirListing::Impl {
  std::filesystem::path dir;
  DIR* handle = nullptr;
  ~Impl() {
    if (handle) ::closedir(handle);
  }
};

DirListing::DirListing(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DirListing::DirListing(DirListing&&) noexcept = default;
DirListing& DirListing::operator=(DirListing&&) noexcept = default;
DirListing::~DirListing() = default;

Result<DirListing> DirListing::open(const std::filesystem::path& dir) {
  auto impl = std::make_unique<Impl>();
  impl->dir = dir;
  impl->handle = ::opendir(dir.c_str());
  if (!impl->handle) return last_os_error();
  return DirListing(std::move(impl));
}

Result<std::optional<std::filesystem::path>> DirListing::next() {
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(impl_->handle);
    if (!entry) {
      if (errno != 0) return last_os_error();
      return std::optional<std::filesystem::path>();
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    return std::optional<std::filesystem::path>(impl_->dir / name);
  }
}

}  // namespace vexlo::files
