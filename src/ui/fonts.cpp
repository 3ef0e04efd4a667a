#include "ui/fonts.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "desktop/font_faces.h"
#include "imgui.h"
#include "imgui_freetype.h"
#include "log/wide_chars.h"
#include "platform/mapped_file.h"

namespace vexlo {
namespace {

// What the first frame draws: ASCII and the symbols of our own texts. Only these are
// rasterized at start (the atlas build is most of the start-up time); any other code point
// is added between frames the first time a frame draws it.
constexpr ImWchar kStartRanges[] = {
    0x0020, 0x007E,  // ASCII
    0x2010, 0x2027,  // dashes, quotes, bullets, ellipsis: — …
    0x2190, 0x2193,  // arrows: →
    0x25A0, 0x25A0,  // ■
    0x25B6, 0x25B6,  // ▶
    0x26A0, 0x26A0,  // ⚠
    0x2713, 0x2717,  // ✓ ✗
    0x27F3, 0x27F3,  // ⟳
    0xFFFD, 0xFFFD,  // replacement character
    0,
};
// What tool output, file names and our own texts hold: met on demand, these come from
// the font's own face (the mono font's, then the sans face) before any fallback font.
constexpr ImWchar kTextRanges[] = {
    0x0020, 0x024F,  // Latin, Latin-1, Latin Extended-A and B
    0x0370, 0x03FF,  // Greek
    0x0400, 0x04FF,  // Cyrillic
    0x2010, 0x2027,  // dashes, quotes, bullets, ellipsis
    0x2190, 0x2193,  // arrows
    0x2500, 0x25A0,  // box drawing and block elements (progress bars), ■
    0x25B6, 0x25B6, 0x26A0, 0x26A0, 0x2713, 0x2717, 0x27F3, 0x27F3, 0xFFFD, 0xFFFD, 0,
};
// Headings and titles are our own fixed texts.
constexpr ImWchar kTitleRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0x2190, 0x2193, 0x25B6, 0x25B6, 0x26A0,
                                    0x26A0, 0x2713, 0x2717, 0x27F3, 0x27F3, 0xFFFD, 0xFFFD, 0};
// Taken from the symbol font only where the main face has no glyph.
constexpr ImWchar kSymbolRanges[] = {0x2010, 0x2027, 0x2190, 0x2193, 0x25A0, 0x25A0, 0x25B6, 0x25B6, 0x26A0,
                                     0x26A0, 0x2713, 0x2717, 0x27F3, 0x27F3, 0xFFFD, 0xFFFD, 0};
constexpr ImWchar kEmojiRanges[] = {0x1F4C2, 0x1F4C2, 0};  // 📂

// Font files are read once per process and shared by every size and merge that uses
// them; the atlas only borrows the bytes. A file FreeType cannot open is left out.
std::map<std::string, MappedFile>& font_cache() {
  static std::map<std::string, MappedFile> cache;
  return cache;
}

const MappedFile* font_bytes(const std::string& path) {
  auto& cache = font_cache();
  auto it = cache.find(path);
  if (it == cache.end()) {
    // A file that cannot be read is left out as one FreeType cannot open is: held empty.
    Result<MappedFile> file = font_opens(path) ? MappedFile::open(path) : MappedFile();
    it = cache.emplace(path, file.ok() ? std::move(file).value() : MappedFile()).first;
  }
  return it->second.empty() ? nullptr : &it->second;
}

bool in_ranges(const ImWchar* ranges, char32_t cp) {
  for (; ranges[0]; ranges += 2)
    if (cp >= ranges[0] && cp <= ranges[1]) return true;
  return false;
}

// The file of the main face of `which` (bold falls back to the sans face, as load_fonts does).
const std::string& main_file(const FontFiles& files, TextFont which) {
  switch (which) {
    case TextFont::Body: return files.sans;
    case TextFont::Mono: return files.mono;
    default: return files.bold.empty() ? files.sans : files.bold;
  }
}

// Whether `cp`, met on demand, comes from the font's own faces rather than a fallback font.
bool own_face_serves(const FontFiles& files, TextFont which, char32_t cp) {
  const bool text = which == TextFont::Body || which == TextFont::Mono;
  if (!in_ranges(text ? kTextRanges : kTitleRanges, cp)) return false;
  return font_has_glyph(main_file(files, which), cp) || (which == TextFont::Mono && font_has_glyph(files.sans, cp));
}

ImFont* add_file(ImFontAtlas& atlas, const std::string& path, float pixels, ImFontConfig cfg, const ImWchar* ranges) {
  const MappedFile* bytes = font_bytes(path);
  if (!bytes) return nullptr;
  // "Owned" keeps the atlas from copying megabytes per size; release_borrowed() takes
  // the bytes back before the atlas could free them.
  cfg.FontDataOwnedByAtlas = true;
  return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(bytes->data()), static_cast<int>(bytes->size()), pixels,
                                    &cfg, ranges);
}

void release_borrowed(ImFontAtlas& atlas) {
  for (ImFontConfig& cfg : atlas.ConfigData) {
    bool ours = false;
    for (const auto& entry : font_cache())
      ours = ours || (!entry.second.empty() && cfg.FontData == entry.second.data());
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
ImFont* add_family(ImFontAtlas& atlas, const FontFiles& files, const std::string& main, const ImWchar* ranges,
                   float pixels, float cell, bool with_emoji, bool& fallback) {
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
  if (with_emoji) {
    if (files.emoji.empty()) merge(files.symbol, kEmojiRanges, 0);  // a symbol font with pictographs stands in
    else merge(files.emoji, kEmojiRanges, ImGuiFreeTypeBuilderFlags_LoadColor);
  }
  return font;
}

// The glyph ranges handed to an atlas must live as long as its configuration does.
std::deque<std::vector<ImWchar>>& ranges_of(const ImFontAtlas& atlas) {
  static std::map<const ImFontAtlas*, std::deque<std::vector<ImWchar>>> storage;
  return storage[&atlas];
}

const ImWchar* keep_ranges(ImFontAtlas& atlas, const std::vector<char32_t>& sorted) {
  std::vector<ImWchar> r;
  for (char32_t cp : sorted) {
    if (!r.empty() && r.back() + 1 == cp) r.back() = static_cast<ImWchar>(cp);
    else r.insert(r.end(), {static_cast<ImWchar>(cp), static_cast<ImWchar>(cp)});
  }
  r.push_back(0);
  return ranges_of(atlas).emplace_back(std::move(r)).data();
}

FallbackStyle style_of(TextFont which) {
  switch (which) {
    case TextFont::Body: return FallbackStyle::Regular;
    case TextFont::Mono: return FallbackStyle::Mono;
    default: return FallbackStyle::Bold;
  }
}

// Remembers which face has each code point, so that a rebuild at another scale, or the
// same code point met again by another font of the same style, costs no second search.
const FontFace& fallback_face(char32_t cp, FallbackStyle style) {
  static std::map<std::pair<FallbackStyle, char32_t>, FontFace> known;
  auto it = known.find({style, cp});
  if (it == known.end()) it = known.emplace(std::pair{style, cp}, find_fallback_font(cp, style)).first;
  return it->second;
}

// Merges the code points `added` into `font` from the faces that have them. In the mono
// font a wide character takes exactly two cells and any other exactly one.
void merge_added(ImFontAtlas& atlas, ImFont* font, TextFont which, const std::vector<char32_t>& added, float pixels,
                 float cell) {
  if (!font || added.empty()) return;
  std::map<FontFace, std::array<std::vector<char32_t>, 2>> by_face;  // [narrow, wide]
  for (char32_t cp : added) {
    const FontFace& face = fallback_face(cp, style_of(which));
    if (face.path.empty()) continue;
    by_face[face][cell > 0 && is_wide_char(cp) ? 1 : 0].push_back(cp);
  }
  for (const auto& [face, sets] : by_face) {
    for (std::size_t wide = 0; wide < 2; ++wide) {
      if (sets[wide].empty()) continue;
      ImFontConfig cfg;
      cfg.MergeMode = true;
      cfg.DstFont = font;
      cfg.FontNo = face.index;
      cfg.OversampleH = 1;
      cfg.PixelSnapH = cell > 0;
      if (cell > 0) cfg.GlyphMinAdvanceX = cfg.GlyphMaxAdvanceX = cell * static_cast<float>(wide + 1);
      add_file(atlas, face.path, pixels, cfg, keep_ranges(atlas, sets[wide]));
    }
  }
}

}  // namespace

ImFont* Fonts::font(TextFont which) const {
  switch (which) {
    case TextFont::Body: return body;
    case TextFont::Strong: return strong;
    case TextFont::Section: return section;
    case TextFont::Heading: return heading;
    case TextFont::Mono: return mono;
    case TextFont::Verdict: return verdict;
  }
  return body;
}

TextFont Fonts::which(const ImFont* f) const {
  for (std::size_t i = 0; i < kTextFontCount; ++i)
    if (f && font(static_cast<TextFont>(i)) == f) return static_cast<TextFont>(i);
  return TextFont::Body;
}

Fonts load_fonts(ImFontAtlas& atlas, float scale) {
  return load_fonts(
      atlas, scale,
      FontFiles{find_font_file(FontRole::Sans), find_font_file(FontRole::SansBold), find_font_file(FontRole::Mono),
                find_font_file(FontRole::Symbol), find_font_file(FontRole::Emoji)});
}

Fonts load_fonts(ImFontAtlas& atlas, float scale, FontFiles files, const CodePointsByFont& added) {
  if (!(scale > 0.25f && scale < 8.0f)) scale = 1.0f;
  atlas.Clear();
  ranges_of(atlas).clear();
  Fonts fonts;
  fonts.files = files;
  fonts.added = added;
  fonts.scale = scale;
  if (files.emoji == files.symbol) files.emoji.clear();  // already merged as the symbol font
  if (files.bold.empty()) files.bold = files.sans;

  bool fallback = false;
  // The code points added so far go with the start ranges when the font's own faces have
  // them, and are merged from their fallback faces otherwise.
  auto add = [&](TextFont which, const std::string& main, float size, float cell, bool with_emoji) {
    std::vector<char32_t> own, others;
    for (char32_t cp : added[static_cast<std::size_t>(which)])
      (own_face_serves(files, which, cp) ? own : others).push_back(cp);
    const ImWchar* ranges = kStartRanges;
    if (!own.empty()) {
      for (const ImWchar* r = kStartRanges; r[0]; r += 2)
        for (char32_t cp = r[0]; cp <= r[1]; ++cp) own.push_back(cp);
      std::sort(own.begin(), own.end());
      own.erase(std::unique(own.begin(), own.end()), own.end());
      ranges = keep_ranges(atlas, own);
    }
    ImFont* font = add_family(atlas, files, main, ranges, size * scale, cell, with_emoji, fallback);
    merge_added(atlas, font, which, others, size * scale, cell);
    return font;
  };
  fonts.body = add(TextFont::Body, files.sans, kBodySize, 0, true);
  fonts.strong = add(TextFont::Strong, files.bold, kBodySize, 0, false);
  fonts.section = add(TextFont::Section, files.bold, kSectionSize, 0, false);
  fonts.heading = add(TextFont::Heading, files.bold, kHeadingSize, 0, false);
  // DejaVu Sans Mono's advance is 1233/2048 em; a whole pixel keeps the columns crisp.
  const float cell = std::max(1.0f, std::round(kMonoSize * scale * 1233.0f / 2048.0f));
  fonts.mono = add(TextFont::Mono, files.mono, kMonoSize, cell, false);
  fonts.verdict = add(TextFont::Verdict, files.bold, kVerdictSize, 0, false);
  fonts.fallback = fallback;
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
  const bool built = atlas.Build();
  release_borrowed(atlas);  // the glyphs are in the atlas now; the bytes stay in our cache
  if (!built) {
    // A fallback face the rasterizer rejects costs only the code points taken from it.
    bool any_added = false;
    for (const auto& a : added) any_added = any_added || !a.empty();
    if (any_added) {
      Fonts lean = load_fonts(atlas, scale, fonts.files);
      lean.absent = added;
      return lean;
    }
    // A font the rasterizer rejects: start again with the built-in font only.
    atlas.Clear();
    Fonts plain;
    plain.files = fonts.files;
    plain.scale = scale;
    plain.fallback = true;
    plain.body = add_default(atlas, 13.0f * scale);
    plain.strong = plain.body;
    plain.section = add_default(atlas, 15.0f * scale);
    plain.heading = add_default(atlas, 20.0f * scale);
    plain.mono = plain.body;
    plain.verdict = add_default(atlas, kVerdictSize * scale);
    atlas.Build();
    return plain;
  }
  return fonts;
}

namespace {
void insert_sorted(std::vector<char32_t>& v, char32_t cp) {
  const auto at = std::lower_bound(v.begin(), v.end(), cp);
  if (at == v.end() || *at != cp) v.insert(at, cp);
}
bool contains(const std::vector<char32_t>& v, char32_t cp) { return std::binary_search(v.begin(), v.end(), cp); }
}  // namespace

bool add_missing_glyphs(ImFontAtlas& atlas, Fonts& fonts, CodePointsByFont missing) {
  CodePointsByFont added = fonts.added;
  CodePointsByFont absent = fonts.absent;
  bool grew = false;
  for (std::size_t i = 0; i < kTextFontCount; ++i) {
    for (char32_t cp : missing[i]) {
      if (contains(added[i], cp) || contains(absent[i], cp)) continue;
      const auto which = static_cast<TextFont>(i);
      const bool found = own_face_serves(fonts.files, which, cp) || !fallback_face(cp, style_of(which)).path.empty();
      insert_sorted(found ? added[i] : absent[i], cp);
      grew = grew || found;
    }
  }
  if (!grew) {
    fonts.absent = std::move(absent);
    return false;
  }
  Fonts next = load_fonts(atlas, fonts.scale, fonts.files, added);
  // What a face claimed and the rasterizer did not give is absent too; otherwise it
  // would be asked for again on every frame.
  for (std::size_t i = 0; i < kTextFontCount; ++i) {
    const ImFont* f = next.font(static_cast<TextFont>(i));
    std::vector<char32_t> kept;
    for (char32_t cp : next.added[i]) {
      if (f && f->FindGlyphNoFallback(static_cast<ImWchar>(cp))) kept.push_back(cp);
      else insert_sorted(absent[i], cp);
    }
    next.added[i] = std::move(kept);
    for (char32_t cp : next.absent[i]) insert_sorted(absent[i], cp);
  }
  next.absent = std::move(absent);
  next.rebuilds = fonts.rebuilds + 1;
  fonts = std::move(next);
  return true;
}

}  // namespace vexlo
