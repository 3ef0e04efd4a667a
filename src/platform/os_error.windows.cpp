#include <windows.h>

#include <string>

#include "platform/os_error.h"
#include "platform/utf8.h"

namespace vexlo {

std::string os_error_message(int code) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return "Unknown error " + std::to_string(code);
  std::u16string units(text, text + length);
  LocalFree(text);
  // System messages end in "\r\n", which would break the log line in two.
  while (!units.empty() && (units.back() == u'\r' || units.back() == u'\n' || units.back() == u' ')) units.pop_back();
  return utf16_to_utf8_lossy(units);
}

OsError last_os_error(std::string context) { return os_error(static_cast<int>(GetLastError()), std::move(context)); }

}  // namespace vexlo
