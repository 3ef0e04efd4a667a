#include <windows.h>

#include <memory>
#include <utility>

#include "platform/mapped_file.h"

namespace vexlo {

// Read whole: a mapping would keep the file locked against deletion and replacement for
// as long as the program runs.
Result<MappedFile> MappedFile::open(const std::string& path) {
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_os_error();  // a folder too: access denied
  const auto close = [&](Result<MappedFile> result) {
    CloseHandle(handle);
    return result;
  };
  if (GetFileType(handle) != FILE_TYPE_DISK) return close(OsError{{}, 0, "not a regular file"});
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) return close(last_os_error());
  MappedFile file;
  if (size.QuadPart == 0) return close(std::move(file));
  const auto total = static_cast<std::size_t>(size.QuadPart);
  auto bytes = std::make_unique<unsigned char[]>(total);
  for (std::size_t done = 0; done < total;) {
    const DWORD want = static_cast<DWORD>(total - done < 0x40000000u ? total - done : 0x40000000u);
    DWORD got = 0;
    if (!ReadFile(handle, bytes.get() + done, want, &got, nullptr)) return close(last_os_error());
    if (got == 0) return close(OsError{{}, 0, "the file became shorter while it was read"});
    done += got;
  }
  file.bytes_ = {bytes.release(), Release{total}};
  return close(std::move(file));
}

void MappedFile::Release::operator()(const unsigned char* data) const { delete[] data; }

}  // namespace vexlo
