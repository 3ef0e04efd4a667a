#include "app/fonts.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "imgui.h"
#include "imgui_freetype.h"

namespace vexlo {
namespace {

// What tool output, file names and our own texts hold. Every glyph is rasterized at
// start, so the ranges stay lean: the atlas build is most of the start-up time.
constexpr ImWchar kTextRanges[] = {
    0x0020, 0x024F,  // Latin, Latin-1, Latin Extended-A and B
    0x0370, 0x03FF,  // Greek
    0x0400, 0x04FF,  // Cyrillic
    0x2010, 0x2027,  // dashes, quotes, bullets, ellipsis: — …
    0x2190, 0x2193,  // arrows: →
    0x2500, 0x259F,  // box drawing and block elements (progress bars)
    0x25B6, 0x25B6,  // ▶
    0x26A0, 0x26A0,  // ⚠
    0x2713, 0x2717,  // ✓ ✗
    0x27F3, 0x27F3,  // ⟳
    0xFFFD, 0xFFFD,  // replacement character
    0,
};
// Headings and titles are our own fixed texts.
constexpr ImWchar kTitleRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0x2190, 0x2193, 0x25B6, 0x25B6,
                                    0x26A0, 0x26A0, 0x2713, 0x2717, 0x27F3, 0x27F3, 0xFFFD, 0xFFFD, 0};
// Taken from the symbol font only where the main face has no glyph.
constexpr ImWchar kSymbolRanges[] = {0x2010, 0x2027, 0x2190, 0x2193, 0x25B6, 0x25B6, 0x26A0, 0x26A0,
                                     0x2713, 0x2717, 0x27F3, 0x27F3, 0xFFFD, 0xFFFD, 0};
constexpr ImWchar kEmojiRanges[] = {0x1F4C2, 0x1F4C2, 0};  // 📂

// Font files are read once per process and shared by every size and merge that uses
// them; the atlas only borrows the bytes.
// Whether FreeType can open the bytes as a face. A file that is not a font is left out
// alone; handed to the atlas it would fail the whole build.
bool is_font(const std::vector<unsigned char>& bytes) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  FT_Face face = nullptr;
  const bool ok = FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) == 0;
  if (ok) FT_Done_Face(face);
  FT_Done_FreeType(library);
  return ok;
}

std::map<std::string, std::vector<unsigned char>>& font_cache() {
  static std::map<std::string, std::vector<unsigned char>> cache;
  return cache;
}

const std::vector<unsigned char>* font_bytes(const std::string& path) {
  auto& cache = font_cache();
  auto it = cache.find(path);
  if (it == cache.end()) {
    std::vector<unsigned char> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        if (size > 0 && std::fseek(f, 0, SEEK_SET) == 0) {
          bytes.resize(static_cast<std::size_t>(size));
          if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
        }
      }
      std::fclose(f);
    }
    if (!bytes.empty() && !is_font(bytes)) bytes.clear();
    it = cache.emplace(path, std::move(bytes)).first;
  }
  return it->second.empty() ? nullptr : &it->second;
}

ImFont* add_file(ImFontAtlas& atlas, const std::string& path, float pixels, ImFontConfig cfg,
                 const ImWchar* ranges) {
  const std::vector<unsigned char>* bytes = font_bytes(path);
  if (!bytes) return nullptr;
  // "Owned" keeps the atlas from copying megabytes per size; release_borrowed() takes
  // the bytes back before the atlas could free them.
  cfg.FontDataOwnedByAtlas = true;
  return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(bytes->data()), static_cast<int>(bytes->size()),
                                    pixels, &cfg, ranges);
}

void release_borrowed(ImFontAtlas& atlas) {
  for (ImFontConfig& cfg : atlas.ConfigData) {
    bool ours = false;
    for (const auto& entry : font_cache()) ours = ours || (!entry.second.empty() && cfg.FontData == entry.second.data());
    if (ours) {
      cfg.FontData = nullptr;
      cfg.FontDataSize = 0;
      cfg.FontDataOwnedByAtlas = false;
    }
  }
}

ImFont* add_default(ImFontAtlas& atlas, float pixels) {
  ImFontConfig cfg;
  cfg.SizePixels = std::round(pixels);
  return atlas.AddFontDefault(&cfg);
}

// Adds `main` at `pixels` with the symbol and emoji fonts merged in; `cell` > 0 forces
// every glyph, merged ones included, to that advance (a monospace grid).
ImFont* add_family(ImFontAtlas& atlas, const FontFiles& files, const std::string& main,
                   const ImWchar* ranges, float pixels, float cell, bool with_emoji, bool& fallback) {
  if (main.empty()) {
    fallback = true;
    return add_default(atlas, pixels);
  }
  ImFontConfig cfg;
  cfg.OversampleH = 1;  // FreeType ignores oversampling; keep the atlas small
  cfg.PixelSnapH = cell > 0;
  if (cell > 0) cfg.GlyphMinAdvanceX = cfg.GlyphMaxAdvanceX = cell;
  ImFont* font = add_file(atlas, main, pixels, cfg, ranges);
  if (!font) {
    fallback = true;
    return add_default(atlas, pixels);
  }
  auto merge = [&](const std::string& file, const ImWchar* merge_ranges, unsigned flags) {
    if (file.empty()) return;
    ImFontConfig m = cfg;
    m.MergeMode = true;
    m.FontBuilderFlags = flags;
    add_file(atlas, file, pixels, m, merge_ranges);
  };
  // The mono font borrows from the sans face before the symbol font for what it lacks.
  if (cell > 0) merge(files.sans, ranges, 0);
  merge(files.symbol, kSymbolRanges, 0);
  // Pictographs sit far up the code space and every font indexed that far costs a
  // megabyte of lookup tables, so only the button font gets them.
  if (!with_emoji) return font;
  if (files.emoji.empty())
    merge(files.symbol, kEmojiRanges, 0);  // a symbol font with pictographs stands in
  else
    merge(files.emoji, kEmojiRanges, ImGuiFreeTypeBuilderFlags_LoadColor);
  return font;
}

}  // namespace

Fonts load_fonts(ImFontAtlas& atlas, float scale) {
  return load_fonts(atlas, scale,
                    FontFiles{find_font_file(FontRole::Sans), find_font_file(FontRole::SansBold),
                              find_font_file(FontRole::Mono), find_font_file(FontRole::Symbol),
                              find_font_file(FontRole::Emoji)});
}

Fonts load_fonts(ImFontAtlas& atlas, float scale, FontFiles files) {
  if (!(scale > 0.25f && scale < 8.0f)) scale = 1.0f;
  atlas.Clear();
  if (files.emoji == files.symbol) files.emoji.clear();  // already merged as the symbol font
  if (files.bold.empty()) files.bold = files.sans;

  Fonts fonts;
  fonts.scale = scale;
  bool fallback = false;
  fonts.body = add_family(atlas, files, files.sans, kTextRanges, kBodySize * scale, 0, true, fallback);
  fonts.strong = add_family(atlas, files, files.bold, kTitleRanges, kBodySize * scale, 0, false, fallback);
  fonts.section = add_family(atlas, files, files.bold, kTitleRanges, kSectionSize * scale, 0, false, fallback);
  fonts.heading = add_family(atlas, files, files.bold, kTitleRanges, kHeadingSize * scale, 0, false, fallback);
  // DejaVu Sans Mono's advance is 1233/2048 em; a whole pixel keeps the columns crisp.
  const float cell = std::max(1.0f, std::round(kMonoSize * scale * 1233.0f / 2048.0f));
  fonts.mono = add_family(atlas, files, files.mono, kTextRanges, kMonoSize * scale, cell, false, fallback);
  fonts.fallback = fallback;
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
  const bool built = atlas.Build();
  release_borrowed(atlas);  // the glyphs are in the atlas now; the bytes stay in our cache
  if (!built) {
    // A font the rasterizer rejects: start again with the built-in font only.
    atlas.Clear();
    Fonts plain;
    plain.scale = scale;
    plain.fallback = true;
    plain.body = add_default(atlas, 13.0f * scale);
    plain.strong = plain.body;
    plain.section = add_default(atlas, 15.0f * scale);
    plain.heading = add_default(atlas, 20.0f * scale);
    plain.mono = plain.body;
    atlas.Build();
    return plain;
  }
  return fonts;
}

}  // namespace vexlo
