#include "platform/path_text.h"
#include "platform/utf8.h"

namespace vexlo {

std::string path_display(const std::filesystem::path& path) {
  const std::wstring& native = path.native();
  return utf16_to_utf8_lossy(std::u16string(native.begin(), native.end()));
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
