#include "ui/ui.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "imgui_internal.h"
#include "platform/utf8.h"
#include "ui/item_hooks.h"
#include "ui/ui_state.h"

// The frame being drawn, and noting the glyphs its texts need that the atlas lacks.
namespace vexlo::ui {
namespace {
Frame* g_frame = nullptr;
Frame g_idle_frame;

void note_label(const char* begin, const char* end) {
  note_text(std::string_view(begin, static_cast<std::size_t>(end - begin)));
}
}  // namespace

Frame& frame() { return g_frame ? *g_frame : g_idle_frame; }
void set_frame(Frame* f) {
  if (f && f != g_frame) {  // a new frame (not the same one handed on)
    start_focus_stops();
  }
  g_frame = f;
  // Item labels reach us through the toolkit's item hooks.
  item_hooks::set_label_sink(f ? &note_label : nullptr);
  if (f && GImGui) GImGui->TestEngineHookItems = true;
}

void note_missing_glyph(const ImFont* font, char32_t cp) {
  Frame& f = frame();
  if (!f.fonts || cp < 0x20) return;
  const auto which = static_cast<std::size_t>(f.fonts->which(font));
  const std::vector<char32_t>& absent = f.fonts->absent[which];
  if (std::binary_search(absent.begin(), absent.end(), cp)) return;
  f.missing_glyphs[which].push_back(cp);
}

void note_text(std::string_view utf8) {
  const Frame& f = frame();
  if (!f.fonts || !GImGui) return;
  const ImFont* font = ImGui::GetFont();
  const char* p = utf8.data();
  const char* const end = p + utf8.size();
  // Every font has ASCII, and a 1 MB document is read each frame: only the rest is looked up.
  for (p = skip_ascii(p, end); p != end; p = skip_ascii(p, end)) {
    const Utf8Sequence s = utf8_decode(p, end);
    p += s.length;
    if (!font->FindGlyphNoFallback(static_cast<ImWchar>(s.code_point))) note_missing_glyph(font, s.code_point);
  }
}

void note_typed_text() {
  const Frame& f = frame();
  if (!f.fonts || !GImGui) return;
  const ImFont* font = ImGui::GetFont();
  for (const ImWchar c : ImGui::GetIO().InputQueueCharacters)
    if (c >= 0x80 && !font->FindGlyphNoFallback(c)) note_missing_glyph(font, c);
}

float pt(float points) {
  const Fonts* fonts = frame().fonts;
  return points * (fonts ? fonts->scale : 1.0f);
}

void request_popup_frames(std::vector<ImGuiID>& open_last_frame) {
  const ImGuiContext& g = *GImGui;
  std::vector<ImGuiID> open;
  bool measuring = false;
  for (const ImGuiPopupData& popup : g.OpenPopupStack) {
    open.push_back(popup.PopupId);
    if (popup.Window && (popup.Window->HiddenFramesCannotSkipItems > 0 || popup.Window->HiddenFramesCanSkipItems > 0))
      measuring = true;
  }
  if (measuring || open != open_last_frame) frame().request_repaint_after(std::chrono::milliseconds(0));
  // The fade goes by the clock: a frame about every display refresh until it is done.
  if (ImGui::GetTopMostPopupModal() && g.DimBgRatio < 1.0f)
    frame().request_repaint_after(std::chrono::milliseconds(16));
  open_last_frame = std::move(open);
}

void request_settling_frames(std::vector<WindowPlace>& last_frame) {
  std::vector<WindowPlace> now;
  for (const ImGuiWindow* w : GImGui->Windows)  // the toolkit's stand-in window is never drawn
    if (w->Active && !w->IsFallbackWindow)
      now.push_back({w->ID, w->Pos, w->Size, w->Scroll, w->ScrollbarX, w->ScrollbarY});
  // Kept in the order of their ids: one raised over another has not moved.
  std::sort(now.begin(), now.end(), [](const WindowPlace& a, const WindowPlace& b) { return a.id < b.id; });
  if (now != last_frame) frame().request_repaint_after(std::chrono::milliseconds(0));
  last_frame = std::move(now);
}

void configure_io(ImGuiIO& io) { io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard; }

}  // namespace vexlo::ui
