// FreeType faces of font files, each opened once and kept for the life of the process:
// the same few are asked again and again for the next code points of their script. The
// frame loop's thread only.
#pragma once

#include <string>

namespace vexlo {

// Whether FreeType can open the first face of the file at `path` (a narrow path, as fopen
// takes it). A file that is not a font is left out; handed to the atlas it would fail the
// whole build.
bool font_opens(const std::string& path);

// Whether that face is made of outlines (not bitmaps only).
bool font_is_scalable(const std::string& path);

// Whether that face has a glyph for `cp`; false when it cannot be opened.
bool font_has_glyph(const std::string& path, char32_t cp);

}  // namespace vexlo
