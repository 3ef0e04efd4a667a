// The UI helpers, drawn headless with the real fonts.
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "support/ui_harness.h"

namespace vexlo {
namespace {

using testing::DrawnItem;
using testing::UiHarness;

// What a fitted text must show, found by trying every cut from the longest down: the text
// whole where it fits, else the longest start ending between whole code points that fits
// with "…" after it (at the least "…" alone).
std::string expected_fit(std::string_view text, float width) {
  const auto fits = [&](std::string_view t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x <= width; };
  if (fits(text)) return std::string(text);
  for (std::size_t n = text.size(); n-- > 0;) {
    if ((static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) continue;
    const std::string cut = std::string(text.substr(0, n)) + "\u2026";
    if (fits(cut) || n == 0) return cut;
  }
  return "\u2026";
}

// A fitted text follows whatever it is drawn with: each row below changes one of text,
// width and font against the row before, and a text met earlier comes back; the shown text
// must be the one its own text, width and font give. Letters new to the atlas are measured
// again once it has them.
TEST(WeakFitted, ShowsTheLongestFittingStartForItsTextWidthAndFont) {
  std::string path = "Extract produced no config files in /home/operator/devices/vexlo_fw_v2.4.1/extracted";
  const std::string cjk =
      "\u56FA\u4EF6 \u66F4\u65B0 caf\u00E9 \u2014 Ger\u00E4t \u03A9 \u0436\u0451\u043B\u0442\u044B\u0439";
  UiHarness h;
  const struct {
    const std::string* text;
    float width;
    TextFont font;
  } rows[] = {
      {&path, 2000, TextFont::Body}, {&path, 300, TextFont::Body}, {&path, 300, TextFont::Strong},
      {&path, 120, TextFont::Body},  {&path, 120, TextFont::Mono}, {&path, 0, TextFont::Body},
      {&cjk, 120, TextFont::Body},   {&cjk, 60, TextFont::Body},   {&cjk, 60, TextFont::Mono},
      {&path, 300, TextFont::Body},  {&cjk, 2000, TextFont::Mono},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << *row.text << " in " << row.width << ", font " << static_cast<int>(row.font));
    std::string expected;
    const auto draw = [&](ui::Frame&) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(960, 720));
      ImGui::Begin("fitted", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::PushFont(h.fonts().font(row.font));
      expected = expected_fit(*row.text, row.width);
      ui::weak_fitted(*row.text, row.width);
      ImGui::PopFont();
      ImGui::End();
    };
    // Two frames: the first may meet letters the atlas lacks.
    h.frame(draw);
    h.frame(draw);
    ASSERT_FALSE(h.last_frame().glyphs_missing());
    ASSERT_FALSE(h.items().empty());
    const DrawnItem& shown = h.items().back();
    EXPECT_EQ(shown.label, expected);
    EXPECT_LE(shown.max.x - shown.min.x, std::max(row.width, ImGui::CalcTextSize("\u2026").x) + 0.5f);
  }
  EXPECT_GE(h.fonts().rebuilds, 1) << "the CJK row needed the atlas to grow";

  // The same bytes held in the same string, changed in place: a new text all the same.
  const auto draw_path = [&](ui::Frame&) { ui::weak_fitted(path, 300); };
  h.frame(draw_path);
  const std::string before = h.items().back().label;
  path.replace(path.find("Extract"), 7, "Extruct");
  h.frame(draw_path);
  EXPECT_NE(h.items().back().label, before);
  EXPECT_EQ(h.items().back().label.rfind("Extruct", 0), 0u);
}

}  // namespace
}  // namespace vexlo
