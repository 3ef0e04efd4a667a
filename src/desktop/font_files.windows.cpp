#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "desktop/font_faces.h"
#include "desktop/font_files.h"
#include "platform/utf8.h"

namespace vexlo {
namespace {

std::wstring fonts_folder() {
  PWSTR path = nullptr;
  std::wstring result;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &path))) result = path;
  CoTaskMemFree(path);
  if (result.empty()) {
    wchar_t windir[MAX_PATH];
    UINT n = GetWindowsDirectoryW(windir, MAX_PATH);
    if (n > 0 && n < MAX_PATH) result = std::wstring(windir, n) + L"\\Fonts";
  }
  return result;
}

std::string to_utf8(const std::wstring& w) { return utf16_to_utf8_lossy(std::u16string(w.begin(), w.end())); }

// A path FreeType's fopen can open: the short (8.3) name when the path is not ASCII.
std::string narrow_path(const std::wstring& path) {
  std::string utf8 = to_utf8(path);
  for (unsigned char ch : utf8) {
    if (ch >= 0x80) {
      wchar_t shortp[MAX_PATH];
      DWORD n = GetShortPathNameW(path.c_str(), shortp, MAX_PATH);
      if (n == 0 || n >= MAX_PATH) return {};
      return to_utf8(std::wstring(shortp, n));
    }
  }
  return utf8;
}

bool is_file(const std::wstring& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// The system's own font for each script, as its text stack falls back: files in the
// fonts folder, tried in order for the code points of their range. Han characters take
// the font of the user's language first.
struct ScriptFonts {
  char32_t first, last;
  std::vector<const wchar_t*> files;
};

std::vector<const wchar_t*> han_fonts() {
  const LANGID lang = GetUserDefaultUILanguage();
  const WORD primary = PRIMARYLANGID(lang);
  const WORD sub = SUBLANGID(lang);
  std::vector<const wchar_t*> order;
  if (primary == LANG_JAPANESE) order = {L"YuGothM.ttc", L"meiryo.ttc", L"msgothic.ttc"};
  else if (primary == LANG_KOREAN) order = {L"malgun.ttf", L"gulim.ttc"};
  else if (primary == LANG_CHINESE &&
           (sub == SUBLANG_CHINESE_TRADITIONAL || sub == SUBLANG_CHINESE_HONGKONG || sub == SUBLANG_CHINESE_MACAU))
    order = {L"msjh.ttc", L"mingliub.ttc", L"mingliu.ttc"};
  for (const wchar_t* f : {L"msyh.ttc", L"simsun.ttc", L"YuGothM.ttc", L"meiryo.ttc", L"msgothic.ttc", L"malgun.ttf",
                           L"msjh.ttc", L"mingliub.ttc", L"simsunb.ttf"})
    order.push_back(f);
  return order;
}

const std::vector<ScriptFonts>& script_fonts() {
  static const std::vector<ScriptFonts> table = [] {
    const std::vector<const wchar_t*> han = han_fonts();
    std::vector<const wchar_t*> hangul = {L"malgun.ttf", L"gulim.ttc"};
    hangul.insert(hangul.end(), han.begin(), han.end());
    return std::vector<ScriptFonts>{
        {0x0000, 0x058F, {L"segoeui.ttf", L"arial.ttf", L"tahoma.ttf"}},      // Latin to Armenian
        {0x0590, 0x08FF, {L"segoeui.ttf", L"arial.ttf", L"tahoma.ttf"}},      // Hebrew, Arabic, Syriac
        {0x0900, 0x0DFF, {L"Nirmala.ttf", L"mangal.ttf"}},                    // Indic scripts
        {0x0E00, 0x0EFF, {L"leelawui.ttf", L"tahoma.ttf"}},                   // Thai, Lao
        {0x0F00, 0x0FFF, {L"himalaya.ttf"}},                                  // Tibetan
        {0x1000, 0x109F, {L"mmrtext.ttf"}},                                   // Myanmar
        {0x10A0, 0x10FF, {L"segoeui.ttf"}},                                   // Georgian
        {0x1100, 0x11FF, hangul},                                             // Hangul jamo
        {0x1200, 0x139F, {L"ebrima.ttf"}},                                    // Ethiopic
        {0x13A0, 0x18AF, {L"gadugi.ttf", L"monbaiti.ttf", L"Nirmala.ttf"}},   // Cherokee to Mongolian
        {0x1E00, 0x1FFF, {L"segoeui.ttf", L"arial.ttf"}},                     // Latin and Greek extended
        {0x2000, 0x2BFF, {L"segoeui.ttf", L"seguisym.ttf", L"cambria.ttc"}},  // punctuation, symbols
        {0x2E80, 0x9FFF, han},                                                // CJK
        {0xA000, 0xABFF, {L"msyi.ttf", L"Nirmala.ttf", L"ebrima.ttf"}},       // Yi and others
        {0xAC00, 0xD7FF, hangul},                                             // Hangul syllables
        {0xF900, 0xFAFF, han},                                                // CJK compatibility
        {0xFB00, 0xFDFF, {L"segoeui.ttf", L"arial.ttf"}},                     // presentation forms
        {0xFE30, 0xFE4F, han},
        {0xFE50, 0xFEFF, {L"segoeui.ttf", L"arial.ttf"}},
        {0xFF00, 0xFFEF, han},                                               // fullwidth forms
        {0x10000, 0x1EFFF, {L"seguihis.ttf", L"seguisym.ttf"}},              // historic scripts
        {0x1F000, 0x1FAFF, {L"seguiemj.ttf", L"seguisym.ttf"}},              // emoji and symbols
        {0x20000, 0x3FFFF, {L"simsunb.ttf", L"msyh.ttc", L"mingliub.ttc"}},  // CJK extensions
    };
  }();
  return table;
}

// Whether the face at `path` has an outline glyph for `cp`.
bool has_glyph(const std::string& path, char32_t cp) { return font_is_scalable(path) && font_has_glyph(path, cp); }

// Every font file in the folder, for a code point no listed font has; read once.
const std::vector<std::string>& all_font_files(const std::wstring& folder) {
  static const std::vector<std::string> files = [&] {
    std::vector<std::string> out;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      std::wstring name = found.cFileName;
      const std::size_t dot = name.rfind(L'.');
      if (dot == std::wstring::npos) continue;
      std::wstring ext = name.substr(dot);
      for (wchar_t& c : ext) c = static_cast<wchar_t>(towlower(c));
      if (ext != L".ttf" && ext != L".ttc" && ext != L".otf") continue;
      std::string path = narrow_path(folder + L"\\" + name);
      if (!path.empty()) out.push_back(std::move(path));
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return out;
  }();
  return files;
}

}  // namespace

// Nothing to prepare: the fonts folder is read at the first code point no listed font has.
void warm_fallback_fonts() {}

FontFace find_fallback_font(char32_t cp, FallbackStyle) {
  const std::wstring folder = fonts_folder();
  if (folder.empty()) return {};
  for (const ScriptFonts& script : script_fonts()) {
    if (cp < script.first || cp > script.last) continue;
    for (const wchar_t* name : script.files) {
      const std::wstring path = folder + L"\\" + name;
      if (!is_file(path)) continue;
      const std::string narrow = narrow_path(path);
      if (!narrow.empty() && has_glyph(narrow, cp)) return FontFace{narrow, 0};
    }
  }
  // Whatever else the folder holds, in its own order.
  for (const std::string& path : all_font_files(folder))
    if (has_glyph(path, cp)) return FontFace{path, 0};
  return {};
}

std::string find_font_file(FontRole role) {
  static constexpr const wchar_t* kFiles[] = {L"segoeui.ttf", L"segoeuib.ttf", L"consola.ttf", L"seguisym.ttf",
                                              L"seguiemj.ttf"};
  std::wstring folder = fonts_folder();
  if (folder.empty()) return {};
  std::wstring path = folder + L"\\" + kFiles[static_cast<int>(role)];
  // Font files are opened with fopen, which takes the narrow code page.
  return is_file(path) ? narrow_path(path) : std::string();
}

}  // namespace vexlo
