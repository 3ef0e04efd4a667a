#include <fcntl.h>
#include <unistd.h>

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

std::variant<bool, OsError> create_file_once(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path temp = path;
  temp += ".new-" + std::to_string(::getpid());
  if (auto error = files::write_file(temp, bytes)) return *error;
  const int linked = ::link(temp.c_str(), path.c_str());
  const int code = errno;
  ::unlink(temp.c_str());
  if (linked == 0) return true;
  if (code == EEXIST) return false;
  return os_error(code);
}

}  // namespace vexlo::files
