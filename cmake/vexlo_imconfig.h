// Our build of the GUI toolkit: 32-bit characters (the UI texts reach past the BMP),
// the FreeType rasterizer, and the item hooks the UI tests record frames through.
#pragma once
#define IMGUI_USE_WCHAR32
#define IMGUI_ENABLE_FREETYPE
#define IMGUI_ENABLE_TEST_ENGINE
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
