#include <windows.h>

#include <climits>

#include "platform/legacy_text.h"
#include "platform/utf8.h"

namespace vexlo {

unsigned legacy_code_page() noexcept { return GetACP(); }

std::string legacy_text_to_utf8(std::string_view bytes) {
  const UINT code_page = legacy_code_page();
  // With UTF-8 as the system's code page the system's own replacement rule would differ from
  // ours; and a line past INT_MAX bytes cannot be passed at all.
  if (code_page == CP_UTF8 || bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX))
    return utf8_lossy(bytes);
  const int size = static_cast<int>(bytes.size());
  // No MB_ERR_INVALID_CHARS: a byte the code page leaves undefined becomes the system's
  // default character instead of failing the whole line.
  const int units = MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
  if (units <= 0) return utf8_lossy(bytes);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  if (MultiByteToWideChar(code_page, 0, bytes.data(), size, wide.data(), units) != units) return utf8_lossy(bytes);
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return utf8_lossy(bytes);
  std::string text(static_cast<std::size_t>(length), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, text.data(), length, nullptr, nullptr) != length)
    return utf8_lossy(bytes);
  return text;
}

}  // namespace vexlo
