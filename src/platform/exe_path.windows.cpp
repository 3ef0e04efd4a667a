#include <windows.h>

#include <string>

#include "platform/exe_path.h"

namespace vexlo {

Result<std::filesystem::path> current_exe_path() {
  // MAX_PATH is not a limit any more; grow until the whole path fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return last_os_error("cannot get the executable's path");
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(std::move(buffer));
    }
    if (buffer.size() >= 64 * 1024) return os_error(ERROR_INSUFFICIENT_BUFFER, "cannot get the executable's path");
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace vexlo
