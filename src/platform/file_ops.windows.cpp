#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cwchar>

#include "platform/file_ops.h"
#include "platform/path_text.h"

namespace vexlo::files {
namespace {

// Every name handed to the system goes through this: long ones in extended-length form.
std::wstring sys(const std::filesystem::path& path) { return path_for_system(path).native(); }

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

bool is_folder(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(sys(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Runs `call` once more after clearing the read-only attribute, when that is what refused it.
template <class F>
bool retry_writable(const std::filesystem::path& path, F call) {
  if (call()) return true;
  if (GetLastError() != ERROR_ACCESS_DENIED) return false;
  const DWORD attributes = GetFileAttributesW(sys(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  SetFileAttributesW(sys(path).c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (call()) return true;
  const DWORD error = GetLastError();
  SetFileAttributesW(sys(path).c_str(), attributes);  // leave it as it was
  SetLastError(error);
  return false;
}

}  // namespace

std::optional<OsError> create_directories(const std::filesystem::path& dir) {
  if (is_folder(dir)) return std::nullopt;
  const std::filesystem::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir && dir.has_relative_path()) {
    if (auto error = files::create_directories(parent)) return error;
  }
  if (!CreateDirectoryW(sys(dir).c_str(), nullptr)) {
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS && is_folder(dir)) return std::nullopt;
    return os_error(static_cast<int>(code));
  }
  return std::nullopt;
}

bool is_regular_file(const std::filesystem::path& path) {
  // Opening the path follows links, so the answer is about their target.
  Handle file;
  file.h = CreateFileW(sys(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file.h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.h, &info)) return false;
  return !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && GetFileType(file.h) == FILE_TYPE_DISK;
}

std::optional<OsError> remove_file(const std::filesystem::path& path) {
  if (!retry_writable(path, [&] { return DeleteFileW(sys(path).c_str()) != 0; })) return last_os_error();
  return std::nullopt;
}

std::optional<OsError> remove_file_if_present(const std::filesystem::path& path) {
  if (!retry_writable(path, [&] { return DeleteFileW(sys(path).c_str()) != 0; })) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;
    return os_error(static_cast<int>(code));
  }
  return std::nullopt;
}

std::optional<OsError> copy_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!CopyFileW(sys(from).c_str(), sys(to).c_str(), FALSE)) return last_os_error();
  return std::nullopt;
}

std::variant<std::string, OsError> read_file(const std::filesystem::path& path) {
  Handle file;
  file.h = CreateFileW(sys(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file.h == INVALID_HANDLE_VALUE) return last_os_error();
  std::string content;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file.h, &size) && size.QuadPart > 0) content.reserve(static_cast<std::size_t>(size.QuadPart));
  char buffer[1 << 16];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.h, buffer, sizeof buffer, &n, nullptr)) return last_os_error();
    if (n == 0) break;
    content.append(buffer, n);
  }
  return content;
}

std::string with_native_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (const char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

std::optional<OsError> write_file(const std::filesystem::path& path, std::string_view bytes) {
  Handle file;
  file.h = CreateFileW(sys(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file.h == INVALID_HANDLE_VALUE) return last_os_error();
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file.h, bytes.data(), chunk, &written, nullptr)) return last_os_error();
    bytes.remove_prefix(written);
  }
  if (!CloseHandle(file.h)) {
    file.h = INVALID_HANDLE_VALUE;
    return last_os_error();
  }
  file.h = INVALID_HANDLE_VALUE;
  return std::nullopt;
}

struct DirListing::Impl {
  std::filesystem::path dir;
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data{};
  bool have_data = false;  // FindFirstFileW already gave the first entry
  ~Impl() {
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
  }
};

DirListing::DirListing(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DirListing::DirListing(DirListing&&) noexcept = default;
DirListing& DirListing::operator=(DirListing&&) noexcept = default;
DirListing::~DirListing() = default;

std::variant<DirListing, OsError> DirListing::open(const std::filesystem::path& dir) {
  auto impl = std::make_unique<Impl>();
  impl->dir = dir;
  impl->find = FindFirstFileExW(sys(dir / L"*").c_str(), FindExInfoBasic, &impl->data, FindExSearchNameMatch,
                                nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (impl->find == INVALID_HANDLE_VALUE) return last_os_error();
  impl->have_data = true;
  return DirListing(std::move(impl));
}

std::variant<std::optional<std::filesystem::path>, OsError> DirListing::next() {
  for (;;) {
    if (!impl_->have_data) {
      if (!FindNextFileW(impl_->find, &impl_->data)) {
        if (GetLastError() == ERROR_NO_MORE_FILES) return std::optional<std::filesystem::path>();
        return last_os_error();
      }
    }
    impl_->have_data = false;
    const wchar_t* name = impl_->data.cFileName;
    if (std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0) continue;
    return std::optional<std::filesystem::path>(impl_->dir / name);
  }
}

}  // namespace vexlo::files
