/*
 * Finds the Windows font file for a role and returns its path in UTF-8, or "" when there is none.
 * The fonts folder comes from the shell, or from the Windows directory if that fails. A path with
 * non-ASCII characters is swapped for its short name.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "app/fonts.h"

namespace vexlo {
namespace {

std::wstring fonts_folder() {
  PWSTR path = nullptr;
  std::wstring result;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &path))) result = path;
  // Needed after a failed call too; freeing null does nothing.
  CoTaskMemFree(path);
  if (result.empty()) {
    wchar_t windir[MAX_PATH];
    UINT n = GetWindowsDirectoryW(windir, MAX_PATH);
    // A result of MAX_PATH or more is the size needed, not a length written, so the buffer is then
    // unusable.
    if (n > 0 && n < MAX_PATH) result = std::wstring(windir, n) + L"\\Fonts";
  }
  return result;
}

std::string to_utf8(const std::wstring& w) {
  if (w.empty()) return {};
  // The first call only counts bytes; the second fills a string of that size.
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

}  // namespace

std::string find_font_file(FontRole role) {
  // Indexed by FontRole's value, so the order must follow that enum.
  static constexpr const wchar_t* kFiles[] = {L"segoeui.ttf", L"segoeuib.ttf", L"consola.ttf",
                                              L"seguisym.ttf", L"seguiemj.ttf"};
  std::wstring folder = fonts_folder();
  if (folder.empty()) return {};
  std::wstring path = folder + L"\\" + kFiles[static_cast<int>(role)];
  DWORD attrs = GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY)) return {};
  // The toolkit opens font files with fopen, which takes the narrow code page; hand it
  // the short (8.3) name when the path is not plain ASCII.
  std::string utf8 = to_utf8(path);
  for (unsigned char ch : utf8) {
    // In UTF-8 only non-ASCII characters have bytes from 0x80 up.
    if (ch >= 0x80) {
      wchar_t shortp[MAX_PATH];
      DWORD n = GetShortPathNameW(path.c_str(), shortp, MAX_PATH);
      if (n == 0 || n >= MAX_PATH) return {};
      return to_utf8(std::wstring(shortp, n));
    }
  }
  return utf8;
}

}  // namespace vexlo
