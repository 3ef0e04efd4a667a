// The fonts every text of the program is drawn with, loaded into the toolkit's atlas
// at the display's scale. A missing font file falls back to the toolkit's built-in
// font, never to a failure.
//
// The atlas starts with what the first frame draws (ASCII and our own symbols). A code
// point that a frame draws and its font lacks is reported through the frame
// (ui::Frame::missing_glyphs); between frames the shell hands the lot to add_missing_glyphs,
// which finds each one in the font's own face (Latin, Greek, Cyrillic, box drawing) or else
// in the system's fallback fonts, and rebuilds the atlas once for the whole burst.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "desktop/font_files.h"

struct ImFont;
struct ImFontAtlas;

namespace vexlo {

// The text fonts, as indexes into per-font tables.
enum class TextFont { Body, Strong, Section, Heading, Mono, Verdict };
inline constexpr std::size_t kTextFontCount = 6;

// The font files to use; an empty path means "none".
struct FontFiles {
  std::string sans, bold, mono, symbol, emoji;
};

// Code points per text font, sorted and without repeats.
using CodePointsByFont = std::array<std::vector<char32_t>, kTextFontCount>;

struct Fonts {
  ImFont* body = nullptr;     // labels, buttons
  ImFont* strong = nullptr;   // emphasised body text
  ImFont* section = nullptr;  // section titles (15 pt, emphasised)
  ImFont* heading = nullptr;  // tab headings and the hint's warning sign (20 pt)
  ImFont* mono = nullptr;     // the log and the editor: every glyph one cell wide (two for wide ones)
  ImFont* verdict = nullptr;  // the word a job ends with, read from across the bench (28 pt, emphasised)
  float scale = 1.0f;
  bool fallback = false;    // some font file was missing; the built-in font stands in
  FontFiles files;          // what was loaded, for rebuilds
  CodePointsByFont added;   // added on demand (own face or fallback); kept over rebuilds
  CodePointsByFont absent;  // in no installed font: never asked for again
  int rebuilds = 0;         // atlas rebuilds for code points met after the start

  ImFont* font(TextFont which) const;
  // Which of ours `font` is; Body for a font that is not ours.
  TextFont which(const ImFont* font) const;
};

// Sizes in points.
inline constexpr float kBodySize = 14.0f;
inline constexpr float kSectionSize = 15.0f;
inline constexpr float kHeadingSize = 20.0f;
inline constexpr float kMonoSize = 13.0f;
// Twice the body size, rasterized at that size (never the body font scaled up, which blurs).
inline constexpr float kVerdictSize = 2 * kBodySize;

// Clears `atlas` and adds our fonts at `scale` pixels per point; builds the atlas.
Fonts load_fonts(ImFontAtlas& atlas, float scale);

// The same with the files given, and the code points `added` taken from fallback fonts:
// a file that is missing or unreadable is replaced by the built-in font.
Fonts load_fonts(ImFontAtlas& atlas, float scale, FontFiles files, const CodePointsByFont& added = {});

// Looks up each code point of `missing` (any order, repeats allowed) in the fallback
// fonts and, when any was found, rebuilds `atlas` with them, once. Those that no font has
// go to fonts.absent. True when the atlas was rebuilt: the renderer's texture is stale.
bool add_missing_glyphs(ImFontAtlas& atlas, Fonts& fonts, CodePointsByFont missing);

}  // namespace vexlo
