// The system's font files: which file holds each of our fonts, and which installed
// font has a glyph that ours lack. One source per operating system.
#pragma once

#include <string>

namespace vexlo {

enum class FontRole { Sans, SansBold, Mono, Symbol, Emoji };

// The file that holds the font for `role`, or an empty string when there is none.
std::string find_font_file(FontRole role);

// One face in a font file (collections hold several).
struct FontFace {
  std::string path;
  int index = 0;
  friend bool operator==(const FontFace&, const FontFace&) = default;
  friend auto operator<=>(const FontFace&, const FontFace&) = default;
};

enum class FallbackStyle { Regular, Bold, Mono };

// An installed font with an outline glyph for `cp`, in the system's order of preference
// (on Linux fontconfig's, with the user's languages; on Windows the system's font for each
// script), or an empty path when none has one. Slow the first time: callers keep the answer.
FontFace find_fallback_font(char32_t cp, FallbackStyle style);

// Does the slow part of the first find_fallback_font ahead, on any thread: the shell
// runs it beside the first frames, so that the first new script costs only its glyphs.
void warm_fallback_fonts();

}  // namespace vexlo
