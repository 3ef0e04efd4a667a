#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <array>
#include <string>

#include "app/fonts.h"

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
  struct Choice { const char* path; const char* pattern; const char* family; };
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

}  // namespace vexlo
