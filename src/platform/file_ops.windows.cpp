#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cwchar>
#include <string>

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

// The status behind the last error of this thread: "access denied" alone does not tell a
// file pending deletion from one we may not touch. Zero where ntdll does not give it.
LONG last_nt_status() {
  using Fn = LONG(WINAPI*)();
  static const Fn fn = [] {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetLastNtStatus"))) : nullptr;
  }();
  return fn ? fn() : 0;
}

// One try of a system call: its error, and whether that is a refusal that lasts only while
// someone else (a virus scanner, an indexer) has the file open.
struct Attempt {
  bool ok = true;
  DWORD error = 0;
  bool held = false;
};

Attempt attempt(bool ok) {
  if (ok) return {};
  const DWORD error = GetLastError();
  constexpr LONG kStatusDeletePending = static_cast<LONG>(0xC0000056);
  const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                    (error == ERROR_ACCESS_DENIED && last_nt_status() == kStatusDeletePending);
  return {false, error, held};
}

// The time one operation may spend waiting for a held file, in all of its steps.
class Patience {
 public:
  Patience() : until_(std::chrono::steady_clock::now() + std::chrono::seconds(1)) {}

  // Runs `call` (giving an Attempt) until it succeeds, fails for good, or the second is
  // spent; the backoff doubles from 5 ms. Leaves the last error in GetLastError().
  template <class F>
  bool retry(F call) {
    for (;;) {
      const Attempt a = call();
      if (a.ok) return true;
      const auto now = std::chrono::steady_clock::now();
      if (!a.held || now + delay_ > until_) {
        SetLastError(a.error);
        return false;
      }
      Sleep(static_cast<DWORD>(delay_.count()));
      delay_ = std::min(delay_ * 2, std::chrono::milliseconds(200));
    }
  }

 private:
  std::chrono::steady_clock::time_point until_;
  std::chrono::milliseconds delay_{5};
};

constexpr DWORD kBlockingAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Takes the attributes that make the system refuse to delete or replace a file off an
// existing file at `path`; gives back what it had, to restore when the work fails, or
// INVALID_FILE_ATTRIBUTES when nothing was changed.
DWORD clear_blocking_attributes(const std::filesystem::path& path, DWORD which, Patience& patience) {
  const DWORD attributes = GetFileAttributesW(sys(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) || !(attributes & which))
    return INVALID_FILE_ATTRIBUTES;
  DWORD cleared = attributes & ~which;
  if (cleared == 0) cleared = FILE_ATTRIBUTE_NORMAL;
  if (!patience.retry([&] { return attempt(SetFileAttributesW(sys(path).c_str(), cleared) != 0); }))
    return INVALID_FILE_ATTRIBUTES;
  return attributes;
}

void restore_attributes(const std::filesystem::path& path, DWORD attributes) {
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  const DWORD error = GetLastError();
  SetFileAttributesW(sys(path).c_str(), attributes);
  SetLastError(error);
}

// Deletes `path`; a read-only file is made writable first, and left as it was when it
// still cannot go.
bool delete_file(const std::filesystem::path& path) {
  Patience patience;
  bool was_held = false;
  const auto del = [&] {
    Attempt a = attempt(DeleteFileW(sys(path).c_str()) != 0);
    // Gone while we waited: whoever held it pending deletion has finished deleting it.
    if (!a.ok && was_held && a.error == ERROR_FILE_NOT_FOUND) return Attempt{};
    was_held = was_held || a.held;
    return a;
  };
  return patience.retry([&] {
    Attempt a = del();
    if (a.ok || a.held || a.error != ERROR_ACCESS_DENIED) return a;
    const DWORD old = clear_blocking_attributes(path, FILE_ATTRIBUTE_READONLY, patience);
    if (old == INVALID_FILE_ATTRIBUTES) return a;
    a = del();
    if (!a.ok) restore_attributes(path, old);
    return a;
  });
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
    if (code == ERROR_ALREADY_EXISTS) return OsError{{}, 0, path_display(dir) + " is a file where a folder is needed"};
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

Result<FileStamp> file_stamp(const std::filesystem::path& path) {
  // Asked by name, without a handle: this runs on every frame, and an open handle, however
  // short-lived, can make the operator's delete or replace of the file fail.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(sys(path).c_str(), GetFileExInfoStandard, &data)) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return FileStamp{};
    return os_error(static_cast<int>(code));
  }
  DWORD attributes = data.dwFileAttributes;
  FILETIME written = data.ftLastWriteTime;
  ULARGE_INTEGER size{};
  size.HighPart = data.nFileSizeHigh;
  size.LowPart = data.nFileSizeLow;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // A link tells about itself by name; its target is reached by opening it.
    Handle file;
    file.h = CreateFileW(sys(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    if (file.h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file.h, &info)) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return FileStamp{};  // a dangling link
      return os_error(static_cast<int>(code));
    }
    attributes = info.dwFileAttributes;
    written = info.ftLastWriteTime;
    size.HighPart = info.nFileSizeHigh;
    size.LowPart = info.nFileSizeLow;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileStamp{FileStamp::Kind::Other};
  // FILETIME counts 100 ns steps from 1601-01-01.
  constexpr std::int64_t kFrom1601To1970 = 116'444'736'000'000'000;
  ULARGE_INTEGER ticks{};
  ticks.HighPart = written.dwHighDateTime;
  ticks.LowPart = written.dwLowDateTime;
  return FileStamp{FileStamp::Kind::File, size.QuadPart,
                   (static_cast<std::int64_t>(ticks.QuadPart) - kFrom1601To1970) * 100};
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  Handle file;
  file.h = CreateFileW(sys(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  if (file.h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file.h, &info) ||
      !GetFileInformationByHandleEx(file.h, FileBasicInfo, &basic, sizeof basic))
    return std::nullopt;
  // FILETIME and the change time count 100 ns steps from 1601-01-01.
  constexpr std::int64_t kFrom1601To1970 = 116'444'736'000'000'000;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                      (basic.ChangeTime.QuadPart - kFrom1601To1970) * 100};
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  BY_HANDLE_FILE_INFORMATION info[2]{};
  const std::filesystem::path* paths[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    Handle folder;
    folder.h = CreateFileW(sys(*paths[i]).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder.h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(folder.h, &info[i])) return false;
    if (!(info[i].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  }
  return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
         info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

std::optional<OsError> remove_file(const std::filesystem::path& path) {
  if (!delete_file(path)) return last_os_error();
  return std::nullopt;
}

std::optional<OsError> remove_file_if_present(const std::filesystem::path& path) {
  if (!delete_file(path)) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;
    return os_error(static_cast<int>(code));
  }
  return std::nullopt;
}

std::filesystem::path temporary_path(const std::filesystem::path& dir) {
  static std::atomic<unsigned> counter{0};
  return dir / (L".vexlo-tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++) + L".tmp");
}

namespace {

// What is not a file on a disk once opened (a named pipe, a console, a device) is refused,
// named in the error: reading it could wait for ever.
std::optional<OsError> refuse_unless_disk_file(HANDLE file, const std::filesystem::path& path) {
  const DWORD type = GetFileType(file);
  if (type == FILE_TYPE_DISK) return std::nullopt;
  const char* kind = type == FILE_TYPE_PIPE   ? "a named pipe"
                     : type == FILE_TYPE_CHAR ? "a character device"
                                              : "not a plain file";
  return OsError{path_display(path), 0, std::string(kind) + ", not a regular file"};
}

// Opens `path` for reading, sharing everything, and only when it is a file on a disk.
std::optional<OsError> open_regular(const std::filesystem::path& path, Handle& file) {
  file.h = CreateFileW(sys(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file.h == INVALID_HANDLE_VALUE) return last_os_error();
  return refuse_unless_disk_file(file.h, path);
}

// Writes the file's bytes through to the disk.
bool flush_file(const std::filesystem::path& path) {
  Handle file;
  file.h = CreateFileW(sys(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  return file.h != INVALID_HANDLE_VALUE && FlushFileBuffers(file.h);
}

// Creates a new, empty temporary file in `dir`; its handle, open for writing.
std::optional<OsError> create_temporary(const std::filesystem::path& dir, Handle& file, std::filesystem::path& made) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    made = temporary_path(dir);
    file.h = CreateFileW(sys(made).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    if (file.h != INVALID_HANDLE_VALUE) return std::nullopt;
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return last_os_error();
}

}  // namespace

Result<std::filesystem::path> copy_to_temporary(const std::filesystem::path& from, const std::filesystem::path& dir) {
  {
    Handle source;
    if (auto error = open_regular(from, source)) return std::move(*error);
  }
  Patience patience;
  const std::filesystem::path temp = [&] {
    std::filesystem::path made;
    for (int attempt = 0; attempt < 100; ++attempt) {
      made = temporary_path(dir);
      if (!files::path_exists(made)) break;
    }
    return made;
  }();
  // CopyFileW gives the copy the source's attributes: a source from a ZIP or a read-only
  // share would leave data/ with a read-only file that the next upload could not write.
  if (!patience.retry([&] { return attempt(CopyFileW(sys(from).c_str(), sys(temp).c_str(), TRUE) != 0); }))
    return last_os_error();
  const auto fail = [&] {
    OsError error = last_os_error();
    SetFileAttributesW(sys(temp).c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(sys(temp).c_str());
    return error;
  };
  const DWORD attributes = GetFileAttributesW(sys(temp).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return fail();
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    DWORD writable = attributes & ~FILE_ATTRIBUTE_READONLY;
    if (writable == 0) writable = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileAttributesW(sys(temp).c_str(), writable)) return fail();
  }
  // On the disk before anything may take its name.
  if (!flush_file(temp)) return fail();
  return temp;
}

// Each copy was flushed as it was made.
std::optional<OsError> flush_to_disk(const std::filesystem::path&) { return std::nullopt; }

std::optional<OsError> replace_with(const std::filesystem::path& temp, const std::filesystem::path& target) {
  Patience patience;
  // A read-only file refuses to be replaced: the new one takes its place as a plain file.
  const DWORD old = clear_blocking_attributes(target, kBlockingAttributes, patience);
  // Renaming replaces the name itself: a link at `target` is replaced, not followed.
  if (!patience.retry([&] {
        Attempt a = attempt(MoveFileExW(sys(temp).c_str(), sys(target).c_str(),
                                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0);
        // A file that another program has open without letting it be deleted cannot be
        // replaced, and the system says only "access denied": asking to open it for
        // deletion tells whether it is held, which lasts only while they have it open.
        if (!a.ok && a.error == ERROR_ACCESS_DENIED && !a.held) {
          const HANDLE probe =
              CreateFileW(sys(target).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
          if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
          else if (GetLastError() == ERROR_SHARING_VIOLATION) a = {false, ERROR_SHARING_VIOLATION, true};
        }
        return a;
      })) {
    restore_attributes(target, old);
    return last_os_error();
  }
  return std::nullopt;
}

std::optional<OsError> rename_entry(const std::filesystem::path& from, const std::filesystem::path& to) {
  Patience patience;
  if (!patience.retry(
          [&] { return attempt(MoveFileExW(sys(from).c_str(), sys(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0); }))
    return last_os_error();
  return std::nullopt;
}

EntryKind entry_kind(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(sys(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::Missing;
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? EntryKind::Folder : EntryKind::Other;
}

std::optional<std::uint64_t> free_space(const std::filesystem::path& dir) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(sys(dir).c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return available.QuadPart;
}

Result<std::string> read_file(const std::filesystem::path& path) {
  Handle file;
  if (auto error = open_regular(path, file)) return std::move(*error);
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
  std::filesystem::path temp;
  if (auto error = create_temporary(path.parent_path(), file, temp)) return error;
  const auto fail = [&] {
    OsError error = last_os_error();
    if (file.h != INVALID_HANDLE_VALUE) CloseHandle(file.h);
    file.h = INVALID_HANDLE_VALUE;
    DeleteFileW(sys(temp).c_str());
    return error;
  };
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file.h, bytes.data(), chunk, &written, nullptr)) return fail();
    bytes.remove_prefix(written);
  }
  // On the disk before it takes the name.
  if (!FlushFileBuffers(file.h)) return fail();
  const bool closed = CloseHandle(file.h);
  file.h = INVALID_HANDLE_VALUE;
  if (!closed) return fail();
  if (auto error = replace_with(temp, path)) {
    DeleteFileW(sys(temp).c_str());
    return error;
  }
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

Result<DirListing> DirListing::open(const std::filesystem::path& dir) {
  auto impl = std::make_unique<Impl>();
  impl->dir = dir;
  impl->find = FindFirstFileExW(sys(dir / L"*").c_str(), FindExInfoBasic, &impl->data, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
  if (impl->find == INVALID_HANDLE_VALUE) return last_os_error();
  impl->have_data = true;
  return DirListing(std::move(impl));
}

Result<std::optional<std::filesystem::path>> DirListing::next() {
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
