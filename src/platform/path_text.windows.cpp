#include <windows.h>

#include "platform/path_text.h"
#include "platform/utf8.h"

namespace vexlo {

std::string path_display(const std::filesystem::path& path) {
  const std::wstring native = without_extended_prefix(path.native());
  return utf16_to_utf8_lossy(std::u16string(native.begin(), native.end()));
}

std::filesystem::path path_for_system(const std::filesystem::path& path) {
  const std::wstring& native = path.native();
  if (native.size() < 248) return path;
  std::wstring full = native;
  // GetFullPathNameW takes long input and resolves "." and "..", which the extended form
  // would not; the result may be longer than the input.
  for (DWORD size = static_cast<DWORD>(native.size() + 64);;) {
    std::wstring buffer(size, L'\0');
    const DWORD n = GetFullPathNameW(native.c_str(), size, buffer.data(), nullptr);
    if (n == 0) break;
    if (n < size) {
      buffer.resize(n);
      full = std::move(buffer);
      break;
    }
    size = n + 1;
  }
  return std::filesystem::path(extended_length_form(full));
}

std::optional<std::string> path_text_exact(const std::filesystem::path& path) {
  const std::wstring& native = path.native();
  for (std::size_t i = 0; i < native.size(); ++i) {
    const wchar_t c = native[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < native.size() && native[i + 1] >= 0xDC00 && native[i + 1] <= 0xDFFF) {
      ++i;  // a pair
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return std::nullopt;  // a lone surrogate
    }
  }
  return path_display(path);
}

}  // namespace vexlo
