// Our build of the GUI toolkit: 32-bit characters (the UI texts reach past the BMP),
// the FreeType rasterizer, and the item hooks that glyphs on demand need for the labels
// of the toolkit's own widgets (src/ui/item_hooks.h), which the UI tests also record
// frames through.
#pragma once
#define IMGUI_USE_WCHAR32
#define IMGUI_ENABLE_FREETYPE
#define IMGUI_ENABLE_TEST_ENGINE
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
