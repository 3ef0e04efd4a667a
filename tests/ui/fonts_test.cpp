// The program's fonts: the start-up atlas, the glyphs added on demand between frames, and
// the built-in font when the font files are missing or broken.
#include "ui/fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "app/app.h"
#include "imgui_internal.h"
#include "support/scratch_dir.h"
#include "support/ui_harness.h"

namespace vexlo {
namespace {

using testing::UiHarness;

TEST(Fonts, EveryUiSymbolHasARealGlyphAndMonoIsAGrid) {
  for (float scale : {1.0f, 1.5f}) {
    SCOPED_TRACE(scale);
    UiHarness h(ImVec2(960 * scale, 720 * scale), scale);
    const Fonts& f = h.fonts();
    ASSERT_FALSE(f.fallback) << "the Debian fonts are installed by bootstrap";
    const ImWchar symbols[] = {0x25A0, 0x25B6, 0x26A0, 0x2713, 0x2717, 0x27F3, 0x2192, 0x2014, 0x2026, 0xFFFD};
    for (ImFont* font : {f.body, f.strong, f.heading, f.mono})
      for (ImWchar c : symbols) EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << std::hex << c;
    EXPECT_NE(f.body->FindGlyphNoFallback(0x1F4C2), nullptr) << "the load button's folder";
    EXPECT_FLOAT_EQ(f.body->FontSize, std::round(kBodySize * scale));
    EXPECT_FLOAT_EQ(f.heading->FontSize, std::round(kHeadingSize * scale));
    const float cell = f.mono->FindGlyph('M')->AdvanceX;
    for (ImWchar c : {ImWchar('i'), ImWchar(0x25B6), ImWchar(0x2713), ImWchar(0x00E9)})
      EXPECT_FLOAT_EQ(f.mono->FindGlyph(c)->AdvanceX, cell) << std::hex << c;
  }
}

// The verdict's word is rasterized at twice the body size at every scale, never the body
// font drawn larger, and every letter of it is a glyph of the font's own.
TEST(Fonts, TheVerdictFontIsTwiceTheBodyWithRealGlyphsAtEveryScale) {
  for (float scale : {1.0f, 1.25f, 2.0f, 3.0f}) {
    SCOPED_TRACE(scale);
    ImFontAtlas atlas;
    const Fonts f = load_fonts(atlas, scale);
    ASSERT_FALSE(f.fallback);
    ASSERT_NE(f.verdict, nullptr);
    EXPECT_FLOAT_EQ(f.verdict->FontSize, std::round(kVerdictSize * scale));
    EXPECT_GE(f.verdict->FontSize, 2 * f.body->FontSize);
    EXPECT_FLOAT_EQ(f.verdict->Scale, 1.0f);
    for (const char* text :
         {"Passed: flashed and verified", "Failed: update_firmware.exe exited with code 2", "Stopped", "0123456789"})
      for (const char* c = text; *c; ++c)
        EXPECT_NE(f.verdict->FindGlyphNoFallback(static_cast<ImWchar>(*c)), nullptr) << *c;
    EXPECT_NE(f.verdict->FindGlyphNoFallback(0x2026), nullptr) << "the \u2026 a cut title ends with";
  }
}

// The atlas starts with what the window's own texts need: no tab needs a rebuild. Any other
// letter a frame draws is added between frames from the font's own face (not a fallback
// font), on the mono grid in the mono font, and stays over a change of scale.
TEST(Fonts, StartAtlasCoversTheTabsAndLettersComeFromTheOwnFace) {
  UiHarness h;
  ToolApp app;
  for (Tab tab : {Tab::Firmware, Tab::Filesystem, Tab::ConfigEditor}) {
    app.tab = tab;
    h.frame([&](ui::Frame& f) { app.update(f); });
    EXPECT_FALSE(h.last_frame().glyphs_missing()) << "tab " << static_cast<int>(tab);
  }
  EXPECT_EQ(h.fonts().rebuilds, 0);

  // Latin-1, Latin Extended-A, Greek, Cyrillic, box drawing and block elements.
  const std::string utf8 = "\u00F1\u00E9\u0151\u03A9\u0436\u2502\u2588";
  const char32_t letters[] = {0x00F1, 0x00E9, 0x0151, 0x03A9, 0x0436, 0x2502, 0x2588};
  auto draw = [&](ui::Frame&) {
    ui::label(utf8);
    ui::heading("Caf\u00E9");
    ImGui::PushFont(h.fonts().mono);
    ui::label(utf8);
    ImGui::PopFont();
  };
  h.frame(draw);
  h.frame(draw);
  EXPECT_FALSE(h.last_frame().glyphs_missing());
  EXPECT_LE(h.fonts().rebuilds, 1);

  // The font's own, unmerged configuration asks for the code point: it is drawn by that face.
  const auto own_face_has = [](const ImFontAtlas& atlas, const ImFont* font, char32_t cp) {
    for (const ImFontConfig& cfg : atlas.ConfigData)
      if (cfg.DstFont == font && !cfg.MergeMode)
        for (const ImWchar* r = cfg.GlyphRanges; r && r[0]; r += 2)
          if (cp >= r[0] && cp <= r[1]) return true;
    return false;
  };
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  const float cell = h.fonts().mono->FindGlyph('M')->AdvanceX;
  for (char32_t cp : letters) {
    SCOPED_TRACE(static_cast<unsigned>(cp));
    for (const ImFont* font : {h.fonts().body, h.fonts().mono}) {
      EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr);
      EXPECT_TRUE(own_face_has(atlas, font, cp));
    }
    EXPECT_FLOAT_EQ(h.fonts().mono->FindGlyph(static_cast<ImWchar>(cp))->AdvanceX, cell);
  }
  EXPECT_NE(h.fonts().heading->FindGlyphNoFallback(0x00E9), nullptr);
  EXPECT_TRUE(own_face_has(atlas, h.fonts().heading, 0x00E9));

  ImFontAtlas scaled;
  const Fonts at_150 = load_fonts(scaled, 1.5f, h.fonts().files, h.fonts().added);
  for (char32_t cp : letters) EXPECT_NE(at_150.mono->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr);
}

// Whether any installed outline font, other than colour ones, has a glyph for `cp`: the
// font folders read directly, independent of the program's fallback lookup.
bool installed_font_has(char32_t cp) {
  static const std::vector<std::filesystem::path> files = [] {
    std::vector<std::filesystem::path> out;
#ifdef _WIN32
    const char* windir = std::getenv("WINDIR");
    const std::vector<std::filesystem::path> roots = {std::filesystem::path(windir ? windir : "C:\\windows") / "Fonts"};
#else
    const std::vector<std::filesystem::path> roots = {"/usr/share/fonts", "/usr/local/share/fonts"};
#endif
    std::error_code ec;
    for (const auto& root : roots)
      for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
           !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec)) out.push_back(it->path());
    return out;
  }();
  static std::map<char32_t, bool> known;
  if (auto it = known.find(cp); it != known.end()) return it->second;
  FT_Library lib = nullptr;
  bool found = false;
  if (FT_Init_FreeType(&lib) == 0) {
    for (const auto& file : files) {
      for (FT_Long index = 0, count = 1; index < count && !found; ++index) {
        FT_Face face = nullptr;
        if (FT_New_Face(lib, file.string().c_str(), index, &face) != 0) break;
        count = face->num_faces;
        found = FT_IS_SCALABLE(face) && !FT_HAS_COLOR(face) && FT_Get_Char_Index(face, cp) != 0;
        FT_Done_Face(face);
      }
      if (found) break;
    }
    FT_Done_FreeType(lib);
  }
  return known[cp] = found;
}

std::vector<char32_t> code_points(std::string_view utf8) {
  std::vector<char32_t> out;
  for (const char* p = utf8.data(); p < utf8.data() + utf8.size();) {
    unsigned int cp = 0;
    p += std::max(1, ImTextCharFromUtf8(&cp, p, utf8.data() + utf8.size()));
    out.push_back(cp);
  }
  return out;
}

// A text in any script shows with real glyphs after one rebuild between frames, in every
// font that draws it, wherever an installed font has them; a burst costs one rebuild, and
// a code point that no font has costs none after its first lookup.
TEST(Fonts, GlyphsOnDemandFromTheFallbackFonts) {
  const struct {
    const char* script;
    std::string text;
  } cases[] = {
      {"CJK", "D:\\固件\\更新 ファイル 설정 抽出"},
      {"Thai", "เฟิร์มแวร์"},
      {"Devanagari", "फ़र्मवेयर अद्यतन"},
      {"Hebrew", "קושחה עדכון"},
      {"emoji", "\U0001F600 \U0001F680 \u2603"},
      {"Latin with combining marks", "Cafe\u0301 n\u0303 A\u030A \u0151\u0171"},
  };
  UiHarness h;
  // The frames draw every text with the body, heading and mono fonts, and a code point
  // that is assigned to nothing (U+0378) in each.
  auto draw = [&](ui::Frame&) {
    for (const auto& c : cases) {
      ui::label(c.text);
      ui::heading(c.text);
      ImGui::PushFont(h.fonts().mono);
      ui::label(c.text);
      ImGui::PopFont();
    }
    ui::label("\u0378");
  };
  h.frame(draw);
  EXPECT_TRUE(h.last_frame().glyphs_missing());
  h.frame(draw);
  EXPECT_FALSE(h.last_frame().glyphs_missing()) << "everything found was added in one go";
  EXPECT_EQ(h.fonts().rebuilds, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
#ifndef _WIN32
    EXPECT_TRUE(installed_font_has(code_points(c.text)[c.text[0] == 'D' ? 3 : 0]))
        << "bootstrap installs a font for this script";
#endif
    for (char32_t cp : code_points(c.text)) {
      if (!installed_font_has(cp)) continue;
      for (ImFont* font : {h.fonts().body, h.fonts().heading, h.fonts().mono})
        EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr)
            << "U+" << std::hex << static_cast<unsigned>(cp) << " at " << font->FontSize;
    }
  }
  EXPECT_EQ(h.fonts().body->FindGlyphNoFallback(0x0378), nullptr);
  // In the mono grid a wide character takes two cells, anything else one.
  const float cell = h.fonts().mono->FindGlyph('M')->AdvanceX;
  for (char32_t wide : {U'固', U'\U0001F680'}) {
    if (installed_font_has(wide)) {
      EXPECT_FLOAT_EQ(h.fonts().mono->FindGlyph(wide)->AdvanceX, 2 * cell);
    }
  }
  if (installed_font_has(U'ק')) {
    EXPECT_FLOAT_EQ(h.fonts().mono->FindGlyph(U'ק')->AdvanceX, cell);
  }

  // A later burst is one more rebuild; the glyphs met before stay.
  h.frame([&](ui::Frame& f) {
    draw(f);
    ui::label("\u66F4\u65B0\u5B8C\u6210 \u0436\u0451\u043B\u0442\u044B\u0439 \u05D0\u05D1");
  });
  h.frame(draw);
  h.frame(draw);
  EXPECT_LE(h.fonts().rebuilds, 2);
  if (installed_font_has(U'\u5B8C')) {
    EXPECT_EQ(h.fonts().rebuilds, 2);
    EXPECT_NE(h.fonts().body->FindGlyphNoFallback(U'\u5B8C'), nullptr);
  }
  EXPECT_NE(h.fonts().body->FindGlyphNoFallback(U'固'), nullptr);
}

// A font that is missing, or a file that is not a font, leaves the built-in font in its
// place: the window still draws every text, it never fails or stays empty.
TEST(Fonts, MissingOrBrokenFilesFallBackToTheBuiltInFont) {
  const test::ScratchDir dir;
  const std::string broken = (dir.path() / "broken.ttf").string();
  test::write_bytes(broken, "this is not a font file, whatever its name says\n");
  const std::string missing = (dir.path() / "missing.ttf").string();
  const std::string real_sans = find_font_file(FontRole::Sans);
  struct Case {
    const char* name;
    FontFiles files;
    bool fallback;
  };
  const Case cases[] = {
      {"no files at all", FontFiles{}, true},
      {"files that are not there", FontFiles{missing, missing, missing, missing, missing}, true},
      {"a file that is not a font", FontFiles{broken, broken, broken, broken, broken}, true},
      {"a broken symbol font costs only the symbols", FontFiles{real_sans, real_sans, real_sans, broken, ""}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImFontAtlas atlas;
    const Fonts fonts = load_fonts(atlas, 1.0f, c.files);
    EXPECT_EQ(fonts.fallback, c.fallback);
    if (!c.fallback) {
      EXPECT_NE(fonts.body->FindGlyphNoFallback(0x25B6), nullptr) << "the real face still has \u25B6";
    }
    ASSERT_TRUE(atlas.IsBuilt());
    for (ImFont* font : {fonts.body, fonts.strong, fonts.section, fonts.heading, fonts.mono}) {
      ASSERT_NE(font, nullptr);
      EXPECT_NE(font->FindGlyphNoFallback('A'), nullptr);
    }

    ImGuiContext* ctx = ImGui::CreateContext(&atlas);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(960, 720);
    io.DeltaTime = 1.0f / 60.0f;
    ToolApp app;
    ImGui::NewFrame();
    ui::Frame frame;
    frame.fonts = &fonts;
    app.update(frame);
    ImGui::Render();
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 100) << "the window draws its texts";
    ImGui::DestroyContext(ctx);
  }
}

}  // namespace
}  // namespace vexlo
