#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/append_file.h"
#include "platform/file_ops.h"
#include "platform/path_text.h"

namespace vexlo::files {

struct AppendFile::Impl {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Impl() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

AppendFile::AppendFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AppendFile::AppendFile(AppendFile&&) noexcept = default;
AppendFile& AppendFile::operator=(AppendFile&&) noexcept = default;
AppendFile::~AppendFile() = default;

// The room on the disk is taken as written: NTFS finds it at the write, without the
// delayed allocation that makes it worth taking ahead elsewhere.
Result<AppendFile> AppendFile::open(const std::filesystem::path& path, bool fresh, Room) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file as it
  // is at that moment. GENERIC_READ is for LockFileEx, which takes a handle that may read or write.
  HANDLE h = CreateFileW(path_for_system(path).native().c_str(), GENERIC_READ | FILE_APPEND_DATA | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         fresh ? CREATE_NEW : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_os_error();
  auto impl = std::make_unique<Impl>();
  impl->h = h;
  return AppendFile(std::move(impl));
}

namespace {
// A byte far past any end the file will reach, locked around each append by every program
// that appends here: FILE_APPEND_DATA puts a write at the end, but Wine (and a network share)
// may find the end and write there in two steps, and another program's write could come
// between them.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

class AppendLock {
 public:
  explicit AppendLock(HANDLE h) : h_(h) {
    overlapped_.OffsetHigh = kLockOffsetHigh;
    held_ = LockFileEx(h_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &overlapped_) != 0;
  }
  ~AppendLock() {
    if (held_) UnlockFileEx(h_, 0, 1, 0, &overlapped_);
  }
  AppendLock(const AppendLock&) = delete;
  AppendLock& operator=(const AppendLock&) = delete;

 private:
  HANDLE h_;
  OVERLAPPED overlapped_{};
  bool held_ = false;
};
}  // namespace

std::optional<OsError> AppendFile::append(std::string_view bytes) {
  // Without the lock (a file system that has none) the append is still made.
  const AppendLock lock(impl_->h);
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(impl_->h, bytes.data(), chunk, &written, nullptr)) return last_os_error();
    if (written == 0) return os_error(ERROR_DISK_FULL);
    bytes.remove_prefix(written);
  }
  return std::nullopt;
}

std::optional<OsError> AppendFile::sync() {
  if (!FlushFileBuffers(impl_->h)) return last_os_error();
  return std::nullopt;
}

Result<bool> create_file_once(const std::filesystem::path& path, std::string_view bytes) {
  // There already, as after the first call: nothing to write.
  if (GetFileAttributesW(path_for_system(path).native().c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  std::filesystem::path temp = path;
  temp += L".new-" + std::to_wstring(GetCurrentProcessId());
  if (auto error = files::write_file(temp, bytes)) return *error;
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
  if (MoveFileExW(path_for_system(temp).native().c_str(), path_for_system(path).native().c_str(),
                  MOVEFILE_WRITE_THROUGH))
    return true;
  const DWORD code = GetLastError();
  DeleteFileW(path_for_system(temp).native().c_str());
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return false;
  return os_error(static_cast<int>(code));
}

}  // namespace vexlo::files
