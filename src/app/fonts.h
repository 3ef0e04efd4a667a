// The fonts every text of the program is drawn with, loaded into the toolkit's atlas
// at the display's scale. A missing font file falls back to the toolkit's built-in
// font, never to a failure.
#pragma once

#include <string>

struct ImFont;
struct ImFontAtlas;

namespace vexlo {

struct Fonts {
  ImFont* body = nullptr;     // labels, buttons
  ImFont* strong = nullptr;   // emphasised body text
  ImFont* section = nullptr;  // section titles (15 pt, emphasised)
  ImFont* heading = nullptr;  // tab headings and the hint's warning sign (20 pt)
  ImFont* mono = nullptr;     // the log and the editor: every glyph one cell wide
  float scale = 1.0f;
  bool fallback = false;      // some font file was missing; the built-in font stands in
};

// Sizes in points.
inline constexpr float kBodySize = 14.0f;
inline constexpr float kSectionSize = 15.0f;
inline constexpr float kHeadingSize = 20.0f;
inline constexpr float kMonoSize = 13.0f;

// Clears `atlas` and adds our fonts at `scale` pixels per point; builds the atlas.
Fonts load_fonts(ImFontAtlas& atlas, float scale);

// The font files to use; an empty path means "none".
struct FontFiles {
  std::string sans, bold, mono, symbol, emoji;
};

// The same with the files given: one that is missing or unreadable is replaced by the
// built-in font.
Fonts load_fonts(ImFontAtlas& atlas, float scale, FontFiles files);

enum class FontRole { Sans, SansBold, Mono, Symbol, Emoji };

// The file that holds the font for `role`, or an empty string when there is none.
std::string find_font_file(FontRole role);

}  // namespace vexlo
