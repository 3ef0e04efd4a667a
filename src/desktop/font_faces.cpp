#include "desktop/font_faces.h"

#include <map>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace vexlo {
namespace {

// FreeType opens the files itself and reads only what it is asked for (where it can, it
// maps them), so asking a whole fonts folder for one code point costs no copy of each.
FT_Face face(const std::string& path) {
  struct Faces {
    FT_Library library = nullptr;
    std::map<std::string, FT_Face> open;  // nullptr for a file FreeType cannot open
    ~Faces() {
      for (auto& [path, face] : open)
        if (face) FT_Done_Face(face);
      if (library) FT_Done_FreeType(library);
    }
  };
  static Faces faces;
  if (path.empty()) return nullptr;
  auto it = faces.open.find(path);
  if (it == faces.open.end()) {
    FT_Face opened = nullptr;
    if ((faces.library || FT_Init_FreeType(&faces.library) == 0) &&
        FT_New_Face(faces.library, path.c_str(), 0, &opened) != 0)
      opened = nullptr;
    it = faces.open.emplace(path, opened).first;
  }
  return it->second;
}

}  // namespace

bool font_opens(const std::string& path) { return face(path) != nullptr; }

bool font_is_scalable(const std::string& path) {
  const FT_Face f = face(path);
  return f && FT_IS_SCALABLE(f);
}

bool font_has_glyph(const std::string& path, char32_t cp) {
  const FT_Face f = face(path);
  return f && FT_Get_Char_Index(f, cp) != 0;
}

}  // namespace vexlo
