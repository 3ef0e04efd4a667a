#include "platform/path_text.h"

#include <algorithm>

namespace vexlo {

std::filesystem::path path_from_utf8(std::string_view text) {
  // char8_t tells the path constructor the bytes are UTF-8 on every platform.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

bool has_json_extension(const std::filesystem::path& path, LetterCase letter_case) {
  const auto name = path.filename().native();
  const auto dot = name.rfind('.');
  if (dot == decltype(name)::npos || dot == 0 || name.size() - dot != 5) return false;
  return std::equal(name.begin() + static_cast<std::ptrdiff_t>(dot) + 1, name.end(), "json", [&](auto c, char letter) {
    if (letter_case == LetterCase::Any && c >= 'A' && c <= 'Z') c = static_cast<decltype(c)>(c - 'A' + 'a');
    return c == static_cast<decltype(c)>(letter);
  });
}

std::wstring extended_length_form(std::wstring_view p) {
  const auto sep = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  std::wstring out;
  if (p.size() >= 4 && sep(p[0]) && sep(p[1]) && (p[2] == L'?' || p[2] == L'.') && sep(p[3])) {
    return std::wstring(p);  // already extended, or a device path
  }
  if (p.size() >= 3 && ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z')) && p[1] == L':' &&
      sep(p[2])) {
    out = L"\\\\?\\";
    out += p;
  } else if (p.size() >= 3 && sep(p[0]) && sep(p[1]) && !sep(p[2])) {
    out = L"\\\\?\\UNC\\";
    out += p.substr(2);
  } else {
    return std::wstring(p);
  }
  // The system takes an extended-length path as it is: no forward slashes.
  std::replace(out.begin(), out.end(), L'/', L'\\');
  return out;
}

std::wstring without_extended_prefix(std::wstring_view p) {
  constexpr std::wstring_view kUnc = L"\\\\?\\UNC\\";
  constexpr std::wstring_view kLocal = L"\\\\?\\";
  if (p.substr(0, kUnc.size()) == kUnc) return L"\\\\" + std::wstring(p.substr(kUnc.size()));
  if (p.substr(0, kLocal.size()) == kLocal && p.size() >= kLocal.size() + 2 && p[kLocal.size() + 1] == L':')
    return std::wstring(p.substr(kLocal.size()));
  return std::wstring(p);
}

}  // namespace vexlo
