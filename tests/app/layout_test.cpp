// Every tab at the window's smallest, usual and large sizes, at two display scales, with the
// BOOT hint and without: every control is in the window above the status bar, none is drawn
// over another, and a log stuck to its bottom shows its last row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/config_editor_tab.h"
#include "config/json_check.h"
#include "dist_fixture.h"
#include "imgui_internal.h"

namespace vexlo::test {
namespace {

using testing::describe;
using testing::DrawnItem;
using testing::UiHarness;
using testing::visible;

constexpr const char* kLongStatus =
    "Extract produced no config files in /home/operator/devices/vexlo_fw_v2.4.1/extracted/editor_20261216_103000 "
    "(the device answered, but its file system holds neither factory_config.json nor current_config.json)";
constexpr const char* kLoadButton = "\U0001F4C2  Load from file\u2026";
constexpr const char* kUploadButton = "\u25B6  Validate and Upload";

// The child window of the main window whose id is `name`.
ImGuiWindow* panel(std::string_view name) {
  std::string key(1, '/');
  key.append(name).push_back('_');
  for (ImGuiWindow* w : GImGui->Windows)
    if (w->ParentWindow && std::string_view(w->Name).find(key) != std::string_view::npos) return w;
  return nullptr;
}

struct Layout {
  float w, h;
};

class LayoutTest : public ::testing::Test {
 protected:
  // A distribution with every tool, a long log, and the status message at its longest.
  void set_up(ToolApp& app, Tab tab, bool hint) {
    app.dist_dir = [d = dist.path()] { return d; };
    for (const char* tool : {"update_firmware.exe", "upload_filesystem.exe", "extract_config.exe"})
      std::filesystem::copy_file(kRecorder, dist.path() / tool, std::filesystem::copy_options::overwrite_existing);
    for (int i = 0; i < 300; ++i) app.log.append_line("line " + std::to_string(i) + " of what the tool wrote");
    app.config_editor.status_message = kLongStatus;
    app.config_editor.replace(ConfigDoc::Factory, "{\n  \"name\": \"vexlo\"\n}\n");
    app.job.show_boot_hint = hint;
    app.tab = tab;
  }

  // Checks the last frame; `fits`: the central area must not need to scroll.
  void check(UiHarness& h, ToolApp& app, bool fits) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGuiWindow* status = panel("status");
    ImGuiWindow* central = panel("central");
    ASSERT_NE(status, nullptr);
    ASSERT_NE(central, nullptr);
    const float status_top = status->Pos.y;
    EXPECT_NEAR(status->Pos.y + status->Size.y, display.y, 0.5f) << "the status bar sits at the bottom";
    if (fits) {
      EXPECT_EQ(central->ScrollMax.y, 0.0f) << "the central area scrolls though everything fits";
    }

    std::vector<const DrawnItem*> shown;
    for (const DrawnItem& item : h.items()) {
      const ImRect v = visible(item);
      if (v.GetWidth() <= 0 || v.GetHeight() <= 0) {
        if (fits) ADD_FAILURE() << describe(item) << " is drawn out of sight";
        continue;
      }
      shown.push_back(&item);
      if (item.kind != item_hooks::Kind::Item) continue;
      // Every control lies whole in the window; all but the status bar's above the status bar.
      const bool in_status = item.min.y >= status_top - 0.5f;
      EXPECT_GE(item.min.x, -0.5f) << describe(item);
      EXPECT_LE(item.max.x, display.x + 0.5f) << describe(item);
      EXPECT_GE(item.min.y, -0.5f) << describe(item);
      EXPECT_LE(item.max.y, in_status ? display.y + 0.5f : status_top + 0.5f) << describe(item);
      // (The editor and the log are larger than what shows of them; a scrolled area cuts what
      // is at its edges.)
      if (fits && !item.label.empty()) {
        EXPECT_GE(item.min.y, v.Min.y - 0.5f) << describe(item) << " is cut at the top";
        EXPECT_LE(item.max.y, v.Max.y + 0.5f) << describe(item) << " is cut at the bottom";
        EXPECT_LE(item.max.x, v.Max.x + 0.5f) << describe(item) << " is cut at the right";
      }
    }
    // Nothing is drawn over anything else.
    for (std::size_t i = 0; i < shown.size(); ++i)
      for (std::size_t j = i + 1; j < shown.size(); ++j) {
        ImRect a = visible(*shown[i]), b = visible(*shown[j]);
        a.Expand(-0.5f);
        b.Expand(-0.5f);
        EXPECT_FALSE(a.Overlaps(b)) << describe(*shown[i]) << " and " << describe(*shown[j]) << " overlap";
      }

    // The log is stuck to its bottom and its last row is in sight, above the status bar.
    const LogView& log = app.log_view;
    EXPECT_TRUE(log.stuck_to_bottom());
    ASSERT_GE(log.shown_rows(), log.first_visible_row());
    const float last_row_bottom =
        log.text_min().y + static_cast<float>(log.shown_rows() - log.first_visible_row()) * log.cell_size().y;
    EXPECT_LE(last_row_bottom, log.text_max().y + 0.5f) << "the last row is below the view's text area";
    EXPECT_LE(last_row_bottom, central->InnerClipRect.Max.y + 0.5f) << "the last row is cut off by the central area";
    EXPECT_LE(last_row_bottom, status_top) << "the last row is under the status bar";
    EXPECT_GE(log.visible_rows(), 2) << "the log keeps its last rows in sight";
  }

  ScratchDir dist;
};

TEST_F(LayoutTest, EveryTabSizeScaleAndHint) {
  const Layout sizes[] = {{720, 540}, {960, 720}, {1600, 1200}};
  for (float scale : {1.0f, 1.5f})
    for (const Layout& size : sizes)
      for (bool hint : {false, true})
        for (Tab tab : {Tab::Firmware, Tab::Filesystem, Tab::ConfigEditor}) {
          SCOPED_TRACE(::testing::Message() << size.w << "x" << size.h << " at " << scale << ", tab "
                                            << static_cast<int>(tab) << (hint ? ", hint" : ""));
          UiHarness h(ImVec2(std::round(size.w * scale), std::round(size.h * scale)), scale);
          ToolApp app;
          set_up(app, tab, hint);
          for (int i = 0; i < 3; ++i) h.frame([&](ui::Frame& f) { app.update(f); });
          check(h, app, true);
          if (tab == Tab::ConfigEditor) {
            ASSERT_NE(h.find(kLoadButton), nullptr);
            ASSERT_NE(h.find(kUploadButton), nullptr);
            // The status message is cut where the room ends.
            const auto status = std::find_if(h.items().begin(), h.items().end(), [](const DrawnItem& i) {
              return i.kind == item_hooks::Kind::Text && i.label.rfind("Extract produced", 0) == 0;
            });
            ASSERT_NE(status, h.items().end());
            if (size.w < 1600) {
              EXPECT_NE(status->label, kLongStatus);
              EXPECT_EQ(status->label.substr(status->label.size() - 3), "\u2026");
            }
            EXPECT_GT(status->min.x, h.find(kLoadButton)->max.x);
          }
        }
}

// The editor gives up its height before anything else does, but keeps a few rows; a tab that
// still does not fit scrolls, and its last control can be scrolled to.
TEST_F(LayoutTest, EditorShrinksFirstThenTheAreaScrolls) {
  const auto editor_height = [](UiHarness& h, ToolApp& app, bool hint) {
    app.job.show_boot_hint = hint;
    for (int i = 0; i < 3; ++i) h.frame([&](ui::Frame& f) { app.update(f); });
    ImGuiWindow* scroll = panel("editor_scroll");
    return scroll ? scroll->Size.y : 0.0f;
  };
  UiHarness big(ImVec2(960, 1200));
  ToolApp app;
  set_up(app, Tab::ConfigEditor, false);
  const float full = editor_height(big, app, false);
  const float mono = big.fonts().mono->FontSize;
  EXPECT_GE(full, 18 * mono) << "a tall window gives the editor its 18 rows";

  UiHarness small(ImVec2(720, 540));
  ToolApp app2;
  set_up(app2, Tab::ConfigEditor, false);
  const float without_hint = editor_height(small, app2, false);
  const float with_hint = editor_height(small, app2, true);
  EXPECT_LT(without_hint, full);
  EXPECT_LT(with_hint, without_hint) << "the hint's height comes out of the editor";
  EXPECT_GE(with_hint, 5 * small.fonts().mono->FontSize);
  check(small, app2, true);

  // More below the editor than the window holds: the editor stays at its few rows and the
  // central area scrolls to the upload button.
  app2.config_editor.include_current = false;
  app2.config_editor.error_message = std::string(600, 'e');
  std::filesystem::remove(dist.path() / "upload_filesystem.exe");
  const float squeezed = editor_height(small, app2, true);
  EXPECT_GE(squeezed, 5 * small.fonts().mono->FontSize);
  EXPECT_LE(squeezed, with_hint);
  ImGuiWindow* central = panel("central");
  ASSERT_NE(central, nullptr);
  EXPECT_GT(central->ScrollMax.y, 0.0f) << "the tab does not fit, so the area scrolls";
  const DrawnItem* upload = small.find(kUploadButton);
  if (upload) {
    EXPECT_LT(visible(*upload).GetHeight(), upload->max.y - upload->min.y) << "out of sight before scrolling";
  }
  // The wheel over the tab's heading scrolls the central area to its end.
  small.move_mouse(ImVec2(360, 80));
  for (int i = 0; i < 30; ++i) {
    small.wheel(-5);
    small.frame([&](ui::Frame& f) { app2.update(f); });
  }
  small.frame([&](ui::Frame& f) { app2.update(f); });
  EXPECT_EQ(central->Scroll.y, central->ScrollMax.y);
  check(small, app2, false);
  upload = small.find(kUploadButton);
  ASSERT_NE(upload, nullptr);
  EXPECT_FLOAT_EQ(visible(*upload).GetHeight(), upload->max.y - upload->min.y) << "in sight after scrolling";
}

// The check's messages at their longest (a raw tab in a string of the sample document, far
// down a long one) and the byte-order mark's line stay in their rows at every size: cut with
// "…" where the row ends, never over the document selectors or the controls, whole on hover.
TEST_F(LayoutTest, LongestCheckMessagesStayInTheirRows) {
  std::string with_tab = read_bytes(std::filesystem::path(VEXLO_SAMPLE_SOURCE) / "factory_config.json");
  const std::size_t name = with_tab.find("\"vexlo-unit\"");
  ASSERT_NE(name, std::string::npos);
  with_tab[name + 6] = '\t';
  // The editor holds the sample; the message is the check's of `checked` (the same fault far
  // down a long document gives the longest numbers, for a field too tall to lie in the window).
  const struct {
    const char* what;
    ConfigDoc doc;
    std::string text, checked;
  } cases[] = {
      {"a raw tab in a string", ConfigDoc::Factory, with_tab, with_tab},
      {"the same far down", ConfigDoc::Factory, with_tab, std::string(99'990, '\n') + with_tab},
      {"a byte-order mark", ConfigDoc::Current, std::string(kByteOrderMark) + with_tab.substr(0, name) + "1}",
       std::string(kByteOrderMark) + with_tab.substr(0, name) + "1}"},
  };
  const Layout sizes[] = {{720, 540}, {960, 720}, {1600, 1200}};
  for (const auto& c : cases)
    for (float scale : {1.0f, 1.5f})
      for (const Layout& size : sizes) {
        SCOPED_TRACE(::testing::Message() << c.what << ", " << size.w << "x" << size.h << " at " << scale);
        UiHarness h(ImVec2(std::round(size.w * scale), std::round(size.h * scale)), scale);
        ToolApp app;
        set_up(app, Tab::ConfigEditor, false);
        app.config_editor.replace(c.doc, c.text);
        app.config_editor.active_doc = c.doc;
        app.config_editor.validation(c.doc) = validate_json(c.checked);
        const std::string message = "\u2717 " + app.config_editor.validation(c.doc).message;
        const auto frame = [&] { h.frame([&](ui::Frame& f) { app.update(f); }); };
        for (int i = 0; i < 3; ++i) frame();
        check(h, app, true);
        const auto shown = std::find_if(h.items().begin(), h.items().end(), [](const DrawnItem& i) {
          return i.kind == item_hooks::Kind::Text && i.label.rfind("\u2717 ", 0) == 0;
        });
        ASSERT_NE(shown, h.items().end()) << message << " is not drawn";
        ASSERT_NE(h.find("Validate"), nullptr);
        EXPECT_GT(shown->min.x, h.find("Validate")->max.x);
        EXPECT_LE(shown->max.x, ImGui::GetIO().DisplaySize.x);
        if (shown->label != message) {
          EXPECT_EQ(shown->label.substr(shown->label.size() - 3), "\u2026") << shown->label;
          h.move_mouse(shown->center());
          for (int i = 0; i < 3; ++i) frame();
          EXPECT_NE(h.find(message), nullptr) << "the whole message is shown on hover";
        }
        if (c.doc == ConfigDoc::Current) {
          EXPECT_NE(h.find("Remove the byte-order mark"), nullptr);
        }
      }
}

// A cut status message shows whole while the pointer rests on it.
TEST_F(LayoutTest, CutStatusShowsWholeOnHover) {
  UiHarness h(ImVec2(720, 540));
  ToolApp app;
  set_up(app, Tab::ConfigEditor, false);
  const auto frame = [&] { h.frame([&](ui::Frame& f) { app.update(f); }); };
  frame();
  frame();
  const auto cut = std::find_if(h.items().begin(), h.items().end(),
                                [](const DrawnItem& i) { return i.label.rfind("Extract produced", 0) == 0; });
  ASSERT_NE(cut, h.items().end());
  EXPECT_NE(cut->label, kLongStatus);
  EXPECT_EQ(h.find(kLongStatus), nullptr);
  h.move_mouse(cut->center());
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_NE(h.find(kLongStatus), nullptr) << "the whole message is shown on hover";

  // A short one is drawn whole at the right end of the row.
  app.config_editor.status_message = "Loaded from a.json";
  h.move_mouse(ImVec2(0, 0));
  frame();
  ASSERT_NE(h.find("Loaded from a.json"), nullptr);
  EXPECT_NEAR(h.find("Loaded from a.json")->max.x, 720 - 8, 1.5f);
}

}  // namespace
}  // namespace vexlo::test

namespace vexlo::test {
namespace {

// The relative luminance of an sRGB colour (channels made linear, weighted for the eye),
// and the contrast ratio of two: 1 for the same colour, 21 for black on white.
double luminance(ImU32 c) {
  const auto channel = [](unsigned v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c & 0xFF) + 0.7152 * channel((c >> 8) & 0xFF) + 0.0722 * channel((c >> 16) & 0xFF);
}
double contrast(ImU32 a, ImU32 b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
// `top` painted over the opaque `under`.
ImU32 over(ImU32 top, ImU32 under) {
  const unsigned alpha = top >> 24;
  ImU32 out = 0xFF000000;
  for (int shift : {0, 8, 16}) {
    const unsigned t = (top >> shift) & 0xFF, u = (under >> shift) & 0xFF;
    out |= ((t * alpha + u * (255 - alpha) + 127) / 255) << shift;
  }
  return out;
}

// What the frame's draw data paints at `point` with untextured triangles, blended in drawing
// order, and the colours of the glyphs drawn inside `box`.
struct Painted {
  ImU32 fill = 0xFF000000;
  std::vector<ImU32> glyph_colors;
};
Painted painted(ImVec2 point, const ImRect& box) {
  const ImDrawData* data = ImGui::GetDrawData();
  const ImVec2 white = GImGui->IO.Fonts->TexUvWhitePixel;
  Painted out;
  const auto contains = [](ImVec2 a, ImVec2 b, ImVec2 c, ImVec2 p) {
    const auto side = [](ImVec2 u, ImVec2 v, ImVec2 q) {
      return (v.x - u.x) * (q.y - u.y) - (v.y - u.y) * (q.x - u.x);
    };
    const float d1 = side(a, b, p), d2 = side(b, c, p), d3 = side(c, a, p);
    return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0));
  };
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (int i = 0; i + 2 < list->IdxBuffer.Size; i += 3) {
      const ImDrawVert& a = list->VtxBuffer[list->IdxBuffer[i]];
      const ImDrawVert& b = list->VtxBuffer[list->IdxBuffer[i + 1]];
      const ImDrawVert& c = list->VtxBuffer[list->IdxBuffer[i + 2]];
      const bool untextured = a.uv.x == white.x && a.uv.y == white.y && b.uv.x == white.x && c.uv.x == white.x;
      if (untextured) {
        if (a.col == b.col && b.col == c.col && contains(a.pos, b.pos, c.pos, point)) out.fill = over(a.col, out.fill);
      } else {
        const ImVec2 centre((a.pos.x + b.pos.x + c.pos.x) / 3, (a.pos.y + b.pos.y + c.pos.y) / 3);
        if (box.Contains(centre) &&
            std::find(out.glyph_colors.begin(), out.glyph_colors.end(), a.col) == out.glyph_colors.end())
          out.glyph_colors.push_back(a.col);
      }
    }
  }
  return out;
}

// "Dismiss" is drawn in the hint's own colours with a contrast of at least 4.5:1 between its
// text and its fill, at rest, under the pointer and held down, at both scales.
TEST(HintButton, DismissTextContrastsWithItsFill) {
  for (float scale : {1.0f, 1.5f}) {
    SCOPED_TRACE(scale);
    UiHarness h(ImVec2(720 * scale, 540 * scale), scale);
    ImGui::GetStyle().AntiAliasedLines = false;  // every line a plain quad: no textured line edges
    ToolApp app;
    app.job.show_boot_hint = true;
    const auto frame = [&] { h.frame([&](ui::Frame& f) { app.update(f); }); };
    frame();
    frame();
    const DrawnItem* dismiss = h.find("Dismiss");
    ASSERT_NE(dismiss, nullptr);
    const ImRect box(dismiss->min, dismiss->max);
    // A point of the button that no letter covers: just inside its left edge, mid-height.
    const ImVec2 probe(box.Min.x + 2 * scale, box.GetCenter().y);
    const ImU32 hint_fill = painted(ImVec2(box.Min.x - 4 * scale, box.Min.y - 1), box).fill;
    EXPECT_EQ(hint_fill, IM_COL32(252, 240, 200, 255)) << "the box's own fill around the button";

    struct State {
      const char* name;
      ImVec2 mouse;
      bool down;
    };
    const State states[] = {
        {"at rest", ImVec2(1, 1), false}, {"hovered", box.GetCenter(), false}, {"held", box.GetCenter(), true}};
    std::vector<ImU32> fills;
    for (const State& s : states) {
      SCOPED_TRACE(s.name);
      h.move_mouse(s.mouse);
      frame();
      h.mouse_button(0, s.down);
      frame();
      const Painted p = painted(probe, box);
      ASSERT_EQ(p.glyph_colors.size(), 1u) << "one text colour";
      const ImU32 text = over(p.glyph_colors[0], p.fill);
      EXPECT_GE(contrast(text, p.fill), 4.5) << std::hex << "text " << text << " on " << p.fill;
      EXPECT_NE(p.fill, hint_fill) << "the button stands out from the box";
      fills.push_back(p.fill);
    }
    h.mouse_button(0, false);
    frame();
    EXPECT_FALSE(app.job.show_boot_hint) << "the held button was released over it: dismissed";
    EXPECT_NE(fills[0], fills[1]) << "hovering shows";
  }
}

}  // namespace
}  // namespace vexlo::test
