#include "ui/ui.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "imgui_internal.h"
#include "ui/item_hooks.h"

// Texts, buttons and group frames, each telling the test hooks and the focus order of itself.
namespace vexlo::ui {
namespace {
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
const ImGuiContext* g_fitted_context = nullptr;
}  // namespace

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
  const auto with_ellipsis = [&](std::size_t n) {
    return std::string(text.substr(0, cuts[n])) + std::string(kEllipsis);
  };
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
  if (g_fitted_context != GImGui) {  // another context: nothing of the last one holds
    g_fitted = {};
    g_fitted_context = GImGui;
  }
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

void horizontal_line(float y) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->DrawList->AddLine(ImVec2(window->Pos.x, y), ImVec2(window->Pos.x + window->Size.x, y),
                            ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
}

}  // namespace vexlo::ui
