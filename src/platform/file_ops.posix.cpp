#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/file_ops.h"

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
    return os_error(EEXIST);
  }
  const std::filesystem::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir && dir.has_relative_path()) {
    if (auto error = files::create_directories(parent)) return error;
  }
  if (::mkdir(dir.c_str(), 0777) != 0) {
    const int code = errno;
    // Made meanwhile by someone else, or a trailing "." / ".." component.
    if (code == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
    return os_error(code);
  }
  return std::nullopt;
}

bool is_regular_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::variant<FileStamp, OsError> file_stamp(const std::filesystem::path& path) {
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
  struct stat sa {}, sb {};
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

std::optional<OsError> copy_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  const int in = retry([&] { return ::open(from.c_str(), O_RDONLY | O_CLOEXEC); });
  if (in < 0) return last_os_error();
  struct stat st {};
  if (::fstat(in, &st) != 0) return close_keeping(in, last_os_error());
  // The copy goes into a new file beside `to` that is then renamed over it, so the name is
  // replaced and never written through: a link there that points elsewhere (outside data/,
  // say) is replaced, not followed; when `to` is `from` itself, or a link to it, its bytes
  // are read whole before anything replaces them; a named pipe there cannot block us; and
  // a copy that fails (a full disk) leaves the old file as it was.
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp;
  int out = -1;
  for (int attempt = 0; out < 0 && attempt < 100; ++attempt) {
    temp = to.parent_path() /
           (".vexlo-copy-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp");
    // The source's permissions, but always writable by its owner: a source on a read-only
    // medium must not leave data/ with a file the next upload cannot write.
    const mode_t mode = (st.st_mode & 0777) | S_IWUSR;
    out = retry([&] { return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode); });
    if (out < 0 && errno != EEXIST) break;
  }
  if (out < 0) return close_keeping(in, last_os_error());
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
      if (n < 0) { error = last_os_error(); break; }
      if (n == 0) break;
      if ((error = write_all(out, buffer.get(), static_cast<std::size_t>(n)))) break;
    }
  }
  error = close_keeping(out, std::move(error));
  ::close(in);
  if (!error && ::rename(temp.c_str(), to.c_str()) != 0) error = last_os_error();
  if (error) ::unlink(temp.c_str());
  return error;
}

std::variant<std::string, OsError> read_file(const std::filesystem::path& path) {
  const int fd = retry([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return last_os_error();
  std::string content;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    content.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = retry([&] { return ::read(fd, buffer, sizeof buffer); });
    if (n < 0) {
      OsError error = last_os_error();  // a folder: "Is a directory"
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
  const int fd = retry([&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); });
  if (fd < 0) return last_os_error();
  return close_keeping(fd, write_all(fd, bytes.data(), bytes.size()));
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

std::variant<DirListing, OsError> DirListing::open(const std::filesystem::path& dir) {
  auto impl = std::make_unique<Impl>();
  impl->dir = dir;
  impl->handle = ::opendir(dir.c_str());
  if (!impl->handle) return last_os_error();
  return DirListing(std::move(impl));
}

std::variant<std::optional<std::filesystem::path>, OsError> DirListing::next() {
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
