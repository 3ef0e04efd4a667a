#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "desktop/font_files.h"

namespace vexlo {
namespace {

bool is_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Asks fontconfig for a family, accepting only an exact family match: its substitute
// for a missing family would be some other face with other metrics and coverage.
std::string fontconfig_lookup(const char* pattern_text, const char* family) {
  std::string result;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text));
  if (!pattern) return result;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult res = FcResultNoMatch;
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &res)) {
    FcChar8* file = nullptr;
    FcChar8* got_family = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &got_family) == FcResultMatch &&
        FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        std::string(reinterpret_cast<char*>(got_family)) == family)
      result = reinterpret_cast<char*>(file);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return result;
}

}  // namespace

std::string find_font_file(FontRole role) {
  // The usual Debian locations first: that costs a stat, fontconfig costs a cache load.
  struct Choice {
    const char* path;
    const char* pattern;
    const char* family;
  };
  static constexpr std::array<Choice, 5> kChoices = {{
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans:style=Book", "DejaVu Sans"},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "DejaVu Sans:style=Bold", "DejaVu Sans"},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "DejaVu Sans Mono:style=Book", "DejaVu Sans Mono"},
      {"/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf", "Symbola", "Symbola"},
      {"/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf", "Symbola", "Symbola"},
  }};
  const Choice& c = kChoices[static_cast<std::size_t>(role)];
  if (is_file(c.path)) return c.path;
  std::string found = fontconfig_lookup(c.pattern, c.family);
  return is_file(found) ? found : std::string();
}

namespace {

// One fontconfig sort per style gives the whole fallback order at once: the user's
// configured families first, then the fonts for the user's languages. Each code point
// then takes the first font of the list whose character set has it, as a text layout
// library walks the same list.
// (The union of the character sets that the sort can give is not kept: its leaves are
// stored as offsets, which a leak checker takes for lost memory.)
struct SortedFonts {
  FcFontSet* set = nullptr;
};

SortedFonts sort_fonts(FallbackStyle style) {
  static constexpr const char* kPatterns[] = {"sans-serif", "sans-serif:weight=bold", "monospace"};
  SortedFonts sorted;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(kPatterns[static_cast<int>(style)]));
  if (!pattern) return sorted;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult res = FcResultNoMatch;
  sorted.set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &res);
  FcPatternDestroy(pattern);
  return sorted;
}

// Whether the process has loaded `name`, without loading it.
bool library_loaded(const char* name) {
  void* handle = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

const SortedFonts& sorted_fonts(FallbackStyle style) {
  // Kept for the life of the process, like fontconfig's own configuration. Sorted once
  // per style, on whichever thread asks first.
  static std::array<SortedFonts, 3> lists;
  static std::array<std::once_flag, 3> sorted;
  const auto s = static_cast<std::size_t>(style);
  std::call_once(sorted[s], [&] {
    lists[s] = sort_fonts(style);
    // Fontconfig's configuration holds memory that only FcFini gives back, and a leak
    // checker at exit would blame us for it. But once a file dialog has run, GTK's text
    // layer holds fontconfig's caches too, and FcFini then fails an assertion and aborts
    // the program on its way out: fontconfig is only finished when it is ours alone.
    static std::once_flag fini;
    std::call_once(fini, [] {
      std::atexit([] {
        for (SortedFonts& l : lists)
          if (l.set) FcFontSetDestroy(std::exchange(l.set, nullptr));
        if (!library_loaded("libpangoft2-1.0.so.0") && !library_loaded("libgtk-3.so.0")) FcFini();
      });
    });
  });
  return lists[s];
}

}  // namespace

void warm_fallback_fonts() {
  for (FallbackStyle style : {FallbackStyle::Regular, FallbackStyle::Bold, FallbackStyle::Mono}) sorted_fonts(style);
}

FontFace find_fallback_font(char32_t cp, FallbackStyle style) {
  const SortedFonts& list = sorted_fonts(style);
  if (!list.set) return {};
  for (int i = 0; i < list.set->nfont; ++i) {
    FcPattern* font = list.set->fonts[i];
    FcCharSet* charset = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch || !FcCharSetHasChar(charset, cp)) continue;
    // Outlines only: a bitmap-only face (colour emoji strikes among them) has no size the
    // rasterizer can scale to, and a colour one draws nothing without colour loading.
    FcBool scalable = FcFalse, color = FcFalse;
    if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) continue;
    if (FcPatternGetBool(font, FC_COLOR, 0, &color) == FcResultMatch && color) continue;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    const std::string path = reinterpret_cast<const char*>(file);
    if (is_file(path)) return FontFace{path, index};
  }
  return {};
}

}  // namespace vexlo
