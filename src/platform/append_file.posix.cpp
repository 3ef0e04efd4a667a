#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>  // renameat2

#include <cerrno>
#include <string>
#include <utility>

#include "platform/append_file.h"
#include "platform/file_ops.h"

namespace vexlo::files {

struct AppendFile::Impl {
  int fd = -1;
  ~Impl() {
    if (fd >= 0) ::close(fd);
  }
};

AppendFile::AppendFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AppendFile::AppendFile(AppendFile&&) noexcept = default;
AppendFile& AppendFile::operator=(AppendFile&&) noexcept = default;
AppendFile::~AppendFile() = default;

std::variant<AppendFile, OsError> AppendFile::open(const std::filesystem::path& path, bool fresh) {
  const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (fresh ? O_EXCL : 0);
  int fd;
  do fd = ::open(path.c_str(), flags, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_os_error();
  auto impl = std::make_unique<Impl>();
  impl->fd = fd;
  return AppendFile(std::move(impl));
}

std::optional<OsError> AppendFile::append(std::string_view bytes) {
  while (!bytes.empty()) {
    // A regular file takes an append whole; the loop is for a disk that fills part-way, whose
    // next write then reports why.
    const ssize_t n = ::write(impl_->fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

std::optional<OsError> AppendFile::sync() {
  if (::fdatasync(impl_->fd) != 0 && errno != EINVAL) return last_os_error();
  return std::nullopt;
}

namespace {

// `path` made by this call alone (O_EXCL) and written where it stands: for a file system that
// can neither link nor rename without replacing. False when it was there already.
std::variant<bool, OsError> create_in_place(const std::filesystem::path& path, std::string_view bytes) {
  int fd;
  do fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == EEXIST ? std::variant<bool, OsError>(false) : last_os_error();
  std::optional<OsError> error;
  while (!bytes.empty() && !error) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = last_os_error();
    else bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!error && ::fdatasync(fd) != 0 && errno != EINVAL) error = last_os_error();
  ::close(fd);
  if (!error) return true;
  ::unlink(path.c_str());  // ours, and not whole: the next call makes it again
  return *error;
}

}  // namespace

std::variant<bool, OsError> create_file_once(const std::filesystem::path& path, std::string_view bytes) {
  // There already, as after the first call: nothing to write.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return false;
  std::filesystem::path temp = path;
  temp += ".new-" + std::to_string(::getpid());
  if (auto error = files::write_file(temp, bytes)) return *error;
  int code = ::link(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
  if (code == EPERM || code == EOPNOTSUPP || code == ENOSYS) {
    // A file system without hard links (FAT, exFAT on a USB stick): the rename that never
    // replaces, and where that is missing too, the file made in place by one creator only.
    code = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    if (code == 0) return true;
    if (code == EINVAL || code == ENOSYS || code == EOPNOTSUPP) {
      ::unlink(temp.c_str());
      return create_in_place(path, bytes);
    }
  }
  ::unlink(temp.c_str());
  if (code == 0) return true;
  if (code == EEXIST) return false;
  return os_error(code);
}

}  // namespace vexlo::files
