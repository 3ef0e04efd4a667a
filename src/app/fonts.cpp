#include "app/fonts.h"

#include <cmath>

#include "imgui.h"
#include "imgui_freetype.h"

namespace vexlo {
namespace {

// Every text of the program plus what tool output and file names commonly hold.
constexpr ImWchar kTextRanges[] = {
    0x0020, 0x024F,  // Latin, Latin-1, Latin Extended-A/B
    0x0370, 0x03FF,  // Greek
    0x0400, 0x04FF,  // Cyrillic
    0x2000, 0x206F,  // General Punctuation: — …
    0x20A0, 0x20CF,  // Currency
    0x2100, 0x214F,  // Letterlike
    0x2190, 0x21FF,  // Arrows: →
    0x2200, 0x22FF,  // Mathematical operators
    0x2500, 0x25FF,  // Box drawing, block elements, geometric shapes: ▶
    0x2600, 0x27BF,  // Miscellaneous symbols, dingbats: ⚠ ✓ ✗
    0x27F0, 0x27FF,  // Supplemental arrows-A: ⟳
    0xFFFD, 0xFFFD,  // replacement character
    0,
};
// Headings and titles are our own fixed texts.
constexpr ImWchar kTitleRanges[] = {0x0020, 0x00FF, 0x2000, 0x206F, 0x2190, 0x21FF, 0x25A0, 0x25FF,
                                    0x2600, 0x27BF, 0x27F0, 0x27FF, 0xFFFD, 0xFFFD, 0};
constexpr ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2500, 0x25FF, 0x2600, 0x27BF,
                                     0x27F0, 0x27FF, 0xFFFD, 0xFFFD, 0};
constexpr ImWchar kEmojiRanges[] = {0x1F300, 0x1F5FF, 0};  // pictographs: 📂

struct Files {
  std::string sans, bold, mono, symbol, emoji;
};

ImFont* add_default(ImFontAtlas& atlas, float pixels) {
  ImFontConfig cfg;
  cfg.SizePixels = std::round(pixels);
  return atlas.AddFontDefault(&cfg);
}

// Adds `main` at `pixels` with the symbol and emoji fonts merged in; `cell` > 0 forces
// every glyph, merged ones included, to that advance (a monospace grid).
ImFont* add_family(ImFontAtlas& atlas, const Files& files, const std::string& main,
                   const ImWchar* ranges, float pixels, float cell, bool& fallback) {
  if (main.empty()) {
    fallback = true;
    return add_default(atlas, pixels);
  }
  ImFontConfig cfg;
  cfg.OversampleH = 1;  // FreeType ignores oversampling; keep the atlas small
  cfg.PixelSnapH = cell > 0;
  if (cell > 0) cfg.GlyphMinAdvanceX = cfg.GlyphMaxAdvanceX = cell;
  ImFont* font = atlas.AddFontFromFileTTF(main.c_str(), pixels, &cfg, ranges);
  if (!font) {
    fallback = true;
    return add_default(atlas, pixels);
  }
  auto merge = [&](const std::string& file, const ImWchar* merge_ranges, unsigned flags) {
    if (file.empty()) return;
    ImFontConfig m = cfg;
    m.MergeMode = true;
    m.FontBuilderFlags = flags;
    atlas.AddFontFromFileTTF(file.c_str(), pixels, &m, merge_ranges);
  };
  // The mono font borrows from the sans face before the symbol font for what it lacks.
  if (cell > 0) merge(files.sans, ranges, 0);
  merge(files.symbol, kSymbolRanges, 0);
  merge(files.emoji, kEmojiRanges, ImGuiFreeTypeBuilderFlags_LoadColor);
  return font;
}

}  // namespace

Fonts load_fonts(ImFontAtlas& atlas, float scale) {
  if (!(scale > 0.25f && scale < 8.0f)) scale = 1.0f;
  atlas.Clear();
  Files files{find_font_file(FontRole::Sans), find_font_file(FontRole::SansBold),
              find_font_file(FontRole::Mono), find_font_file(FontRole::Symbol),
              find_font_file(FontRole::Emoji)};
  if (files.emoji == files.symbol) files.emoji.clear();  // already merged as the symbol font
  if (files.bold.empty()) files.bold = files.sans;

  Fonts fonts;
  fonts.scale = scale;
  bool fallback = false;
  fonts.body = add_family(atlas, files, files.sans, kTextRanges, kBodySize * scale, 0, fallback);
  fonts.strong = add_family(atlas, files, files.bold, kTextRanges, kBodySize * scale, 0, fallback);
  fonts.section = add_family(atlas, files, files.bold, kTitleRanges, kSectionSize * scale, 0, fallback);
  fonts.heading = add_family(atlas, files, files.bold, kTitleRanges, kHeadingSize * scale, 0, fallback);
  // DejaVu Sans Mono's advance is 1233/2048 em; a whole pixel keeps the columns crisp.
  const float cell = std::max(1.0f, std::round(kMonoSize * scale * 1233.0f / 2048.0f));
  fonts.mono = add_family(atlas, files, files.mono, kTextRanges, kMonoSize * scale, cell, fallback);
  fonts.fallback = fallback;
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
  if (!atlas.Build()) {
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
