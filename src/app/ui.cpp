#include "app/ui.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "app/item_hooks.h"
#include "imgui_internal.h"
#include "platform/utf8.h"

namespace vexlo::ui {
namespace {
Frame* g_frame = nullptr;
Frame g_idle_frame;

void note_label(const char* begin, const char* end) { note_text(std::string_view(begin, static_cast<std::size_t>(end - begin))); }

void text_item(std::string_view text, ImU32 color, bool wrapped, bool strong_text = false) {
  note_text(text);
  ImGui::PushStyleColor(ImGuiCol_Text, color);
  // Wrapped texts keep a wrap position set around them (a group frame's inner edge, the
  // hint's text column); otherwise they wrap at the window's edge.
  const float wrap_at = ImGui::GetCurrentWindow()->DC.TextWrapPos;
  if (wrapped) ImGui::PushTextWrapPos(wrap_at > 0.0f ? wrap_at : 0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  if (wrapped) ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  item_hooks::text(text, color, strong_text);
}

// The controls Tab stops at, in drawing order: those of the frame being drawn, and those of
// the last frame, which the keys of this one act on.
struct FocusStop {
  ImGuiID id = 0;
  ImGuiID window = 0;
  ImRect rect;
  bool enabled = true;
};
std::vector<FocusStop> g_stops, g_last_stops;
const ImGuiContext* g_stops_context = nullptr;

// A fitted text stays the same from frame to frame, and its search measures the text a
// dozen times: each result is kept for as long as its text, width and font stay. A font's
// widths change when the atlas gains glyphs, so the atlas's rebuilds are part of the key.
struct FittedText {
  std::string text;
  float width = 0.0f;
  const ImFont* font = nullptr;
  float font_size = 0.0f;
  int rebuilds = -1;
  std::string shown;
  bool whole = true;  // shown is the text itself
};
std::array<FittedText, 4> g_fitted;  // a few places on screen at once
std::size_t g_fitted_next = 0;
}  // namespace

Frame& frame() { return g_frame ? *g_frame : g_idle_frame; }
void set_frame(Frame* f) {
  if (f && f != g_frame) {  // a new frame (not the same one handed on)
    if (g_stops_context != GImGui) {  // another context: nothing of the last one holds
      g_stops.clear();
      g_fitted = {};
    }
    g_stops_context = GImGui;
    g_last_stops.swap(g_stops);
    g_stops.clear();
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

void space(float points) { ImGui::Dummy(ImVec2(0.0f, pt(points))); }

ImU32 default_text_color() { return ImGui::GetColorU32(ImGuiCol_Text); }

void label(std::string_view text) { text_item(text, default_text_color(), false); }
void label_wrapped(std::string_view text) { text_item(text, default_text_color(), true); }
void colored(std::string_view text, ImU32 color) { text_item(text, color, true); }
void colored_line(std::string_view text, ImU32 color) { text_item(text, color, false); }
void weak(std::string_view text) { text_item(text, ImGui::GetColorU32(ImGuiCol_TextDisabled), false); }

namespace {
// Into `shown`: the longest start of `text`, cut between whole code points, that fits
// `width` with "…" after it, in the current font. False when it is cut; when the text fits
// whole, true and `shown` is the text.
bool fit_with_ellipsis(std::string_view text, float width, std::string& shown) {
  const auto text_width = [](std::string_view t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x; };
  if (text.empty() || text_width(text) <= width) {
    shown = text;
    return true;
  }
  constexpr std::string_view kEllipsis = "\u2026";
  std::vector<std::size_t> cuts;  // code point starts
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) cuts.push_back(i);
  const auto with_ellipsis = [&](std::size_t n) { return std::string(text.substr(0, cuts[n])) + std::string(kEllipsis); };
  std::size_t lo = 0, hi = cuts.size() - 1;  // cuts[lo] fits or is 0; text.size() does not
  while (lo < hi) {
    const std::size_t mid = hi - (hi - lo) / 2;
    if (text_width(with_ellipsis(mid)) <= width) lo = mid;
    else hi = mid - 1;
  }
  shown = with_ellipsis(lo);
  return false;
}

const FittedText& fitted(std::string_view text, float width) {
  const ImFont* font = ImGui::GetFont();
  const float font_size = ImGui::GetFontSize();
  const int rebuilds = frame().fonts ? frame().fonts->rebuilds : -1;
  for (const FittedText& f : g_fitted)
    if (f.font == font && f.text == text && f.width == width && f.font_size == font_size && f.rebuilds == rebuilds)
      return f;
  FittedText& slot = g_fitted[g_fitted_next];
  g_fitted_next = (g_fitted_next + 1) % g_fitted.size();
  slot = FittedText{std::string(text), width, font, font_size, rebuilds, {}, true};
  slot.whole = fit_with_ellipsis(text, width, slot.shown);
  return slot;
}
}  // namespace

void weak_fitted(std::string_view text, float width) {
  colored_fitted(text, ImGui::GetColorU32(ImGuiCol_TextDisabled), width);
}

void colored_fitted(std::string_view text, ImU32 color, float width) {
  const FittedText& fit = fitted(text, width);
  if (fit.whole) {
    colored_line(text, color);
    return;
  }
  colored_line(fit.shown, color);
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
    label_wrapped(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
}

void hover_text(std::string_view text) {
  if (text.empty() || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
  label_wrapped(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

void strong(std::string_view text, ImFont* font, ImU32 color) {
  if (font) ImGui::PushFont(font);
  text_item(text, color, true, true);
  if (font) ImGui::PopFont();
}

void heading(std::string_view text) {
  const Fonts* fonts = frame().fonts;
  if (fonts && fonts->heading) ImGui::PushFont(fonts->heading);
  text_item(text, default_text_color(), false, true);
  if (fonts && fonts->heading) ImGui::PopFont();
}

void configure_io(ImGuiIO& io) { io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard; }

void focus_stop(ImGuiID id) {
  const ImGuiContext& g = *GImGui;
  if (id == 0) id = g.LastItemData.ID;
  if (id == 0) return;
  g_stops.push_back({id, g.CurrentWindow->ID, g.LastItemData.Rect, !(g.CurrentItemFlags & ImGuiItemFlags_Disabled)});
}

namespace {
void show_focus(ImGuiID id, ImGuiWindow* window) {
  ImGuiContext& g = *GImGui;
  ImGui::SetFocusID(id, window);
  g.NavDisableHighlight = false;
  g.NavDisableMouseHover = true;
}
}  // namespace

void take_keyboard_focus() {
  const ImGuiContext& g = *GImGui;
  if (g.LastItemData.ID != 0) show_focus(g.LastItemData.ID, g.CurrentWindow);
}

void keyboard_focus() {
  ImGuiContext& g = *GImGui;
  const ImGuiIO& io = g.IO;
  if (!(io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard) || io.KeyCtrl || io.KeyAlt) return;
  const auto find = [&](ImGuiID id) {
    return std::find_if(g_last_stops.begin(), g_last_stops.end(), [&](const FocusStop& s) { return s.id == id; });
  };
  // A field that takes Tab as text (the config editor while editing) keeps it.
  const bool tab = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab)) && !(g.ActiveId && ImGui::IsActiveIdUsingKey(ImGuiKey_Tab));
  if (tab && !g_last_stops.empty()) {
    ImGuiWindow* const modal = ImGui::GetTopMostPopupModal();
    if (g.NavMoveSubmitted && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing)) ImGui::NavMoveRequestCancel();
    const auto n = static_cast<std::ptrdiff_t>(g_last_stops.size());
    const std::ptrdiff_t step = io.KeyShift ? n - 1 : 1;
    const auto at = find(g.NavId);
    // Without a control in focus, Tab starts at the first and Shift+Tab at the last.
    std::ptrdiff_t i = at != g_last_stops.end() ? at - g_last_stops.begin() : (io.KeyShift ? 0 : n - 1);
    for (std::ptrdiff_t tries = 0; tries < n; ++tries) {
      i = (i + step) % n;
      const FocusStop& stop = g_last_stops[static_cast<std::size_t>(i)];
      ImGuiWindow* window = ImGui::FindWindowByID(stop.window);
      if (!stop.enabled || !window) continue;
      if (modal && window->RootWindow != modal) continue;  // an open question keeps the keys
      if (g.ActiveId) ImGui::ClearActiveID();
      show_focus(stop.id, window);
      // Into view, in the control's own scroll area (unless it is larger than the area) and in
      // the areas around that one.
      ImRect rect = stop.rect;
      for (ImGuiWindow* w = window; w && (w->Flags & ImGuiWindowFlags_ChildWindow); w = w->ParentWindow) {
        if (rect.GetHeight() <= w->InnerRect.GetHeight())
          ImGui::ScrollToRect(w, rect, ImGuiScrollFlags_KeepVisibleEdgeY | ImGuiScrollFlags_KeepVisibleEdgeX);
        rect = w->Rect();
      }
      break;
    }
  }
  const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                     ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
  if (enter && g.ActiveId == 0 && g.NavId != 0 && !g.NavDisableHighlight) {
    const auto at = find(g.NavId);
    if (at != g_last_stops.end() && at->enabled) g.NavActivateId = g.NavActivateDownId = g.NavActivatePressedId = g.NavId;
  }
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
  if (ImGui::GetTopMostPopupModal() && g.DimBgRatio < 1.0f) frame().request_repaint_after(std::chrono::milliseconds(16));
  open_last_frame = std::move(open);
}

void request_settling_frames(std::vector<WindowPlace>& last_frame) {
  std::vector<WindowPlace> now;
  for (const ImGuiWindow* w : GImGui->Windows)  // the toolkit's stand-in window is never drawn
    if (w->Active && !w->IsFallbackWindow) now.push_back({w->ID, w->Pos, w->Size, w->Scroll, w->ScrollbarX, w->ScrollbarY});
  // Kept in the order of their ids: one raised over another has not moved.
  std::sort(now.begin(), now.end(), [](const WindowPlace& a, const WindowPlace& b) { return a.id < b.id; });
  if (now != last_frame) frame().request_repaint_after(std::chrono::milliseconds(0));
  last_frame = std::move(now);
}

bool button(const char* label, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(label);
  focus_stop();
  ImGui::EndDisabled();
  return clicked && enabled;
}

bool small_button(const char* label) {
  const bool clicked = ImGui::SmallButton(label);
  focus_stop();
  return clicked;
}

bool selectable_label(const char* label, bool selected) {
  const ImVec2 size = ImGui::CalcTextSize(label, nullptr, true);
  const bool clicked = ImGui::Selectable(label, selected, 0, size);
  focus_stop();
  item_hooks::mark_selected(selected);
  return clicked;
}

bool checkbox(const char* label, bool* value, const char* tooltip) {
  const bool changed = ImGui::Checkbox(label, value);
  focus_stop();
  if (tooltip) hover_text(tooltip);
  return changed;
}

namespace {
struct OpenFrame {
  ImVec2 origin;
  float width = 0;
};
std::optional<OpenFrame> g_open_frame;
}  // namespace

void begin_group_frame() {
  IM_ASSERT(!g_open_frame && "group frames do not nest");
  const float margin = pt(6);
  OpenFrame open{ImGui::GetCursorScreenPos(), ImGui::GetContentRegionAvail().x};
  g_open_frame = open;
  // The fill goes under the content, but its height is known only afterwards.
  ImGui::GetWindowDrawList()->ChannelsSplit(2);
  ImGui::GetWindowDrawList()->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(open.origin.x + margin, open.origin.y + margin));
  ImGui::BeginGroup();
  const float inner_right = open.origin.x + open.width - margin - ImGui::GetWindowPos().x;
  ImGui::PushTextWrapPos(std::max(1.0f, inner_right));
}

void end_group_frame(std::optional<ImU32> fill, std::optional<ImU32> border, float border_points) {
  IM_ASSERT(g_open_frame);
  const OpenFrame open = *g_open_frame;
  g_open_frame.reset();
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  const float margin = pt(6);
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 max(open.origin.x + open.width, ImGui::GetItemRectMax().y + margin);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->ChannelsSetCurrent(0);
  if (fill) draw->AddRectFilled(open.origin, max, *fill, style.ChildRounding);
  draw->AddRect(open.origin, max, border ? *border : ImGui::GetColorU32(ImGuiCol_Border), style.ChildRounding, 0,
                pt(border_points));
  draw->ChannelsMerge();
  ImGui::SetCursorScreenPos(open.origin);
  ImGui::Dummy(ImVec2(open.width, max.y - open.origin.y));
}

void mark_drop_zone(DropZone zone) { mark_drop_zone(zone, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

void mark_drop_zone(DropZone zone, ImVec2 min, ImVec2 max) {
  // What a scroll area hides is not where the pointer can drop.
  ImRect visible(min, max);
  visible.ClipWithFull(ImGui::GetCurrentWindow()->InnerClipRect);
  if (visible.Min.x < visible.Max.x && visible.Min.y < visible.Max.y)
    frame().drop_zones.push_back({zone, visible.Min, visible.Max});
}

std::optional<DropZone> drop_zone_at(const std::vector<DropZoneRect>& zones, ImVec2 at) {
  for (auto it = zones.rbegin(); it != zones.rend(); ++it)
    if (at.x >= it->min.x && at.x < it->max.x && at.y >= it->min.y && at.y < it->max.y) return it->zone;
  return std::nullopt;
}

}  // namespace vexlo::ui
