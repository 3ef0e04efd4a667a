#include "app/ui.h"

#include "app/ui_probe.h"
#include "imgui_internal.h"

namespace vexlo::ui {
namespace {
Frame* g_frame = nullptr;
Frame g_idle_frame;

void text_item(std::string_view text, ImU32 color, bool wrapped, bool strong_text = false) {
  ImGui::PushStyleColor(ImGuiCol_Text, color);
  if (wrapped) ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  if (wrapped) ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ui_probe::text(text, color, strong_text);
}
}  // namespace

Frame& frame() { return g_frame ? *g_frame : g_idle_frame; }
void set_frame(Frame* f) { g_frame = f; }

float pt(float points) {
  const Fonts* fonts = frame().fonts;
  return points * (fonts ? fonts->scale : 1.0f);
}

void space(float points) { ImGui::Dummy(ImVec2(0.0f, pt(points))); }

ImU32 default_text_color() { return ImGui::GetColorU32(ImGuiCol_Text); }

void label(std::string_view text) { text_item(text, default_text_color(), false); }
void label_wrapped(std::string_view text) { text_item(text, default_text_color(), true); }
void colored(std::string_view text, ImU32 color) { text_item(text, color, true); }
void weak(std::string_view text) { text_item(text, ImGui::GetColorU32(ImGuiCol_TextDisabled), false); }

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
  ImGui::EndDisabled();
  return clicked && enabled;
}

bool small_button(const char* label) { return ImGui::SmallButton(label); }

bool selectable_label(const char* label, bool selected) {
  const ImVec2 size = ImGui::CalcTextSize(label, nullptr, true);
  const bool clicked = ImGui::Selectable(label, selected, 0, size);
  ui_probe::mark_selected(selected);
  return clicked;
}

bool checkbox(const char* label, bool* value, const char* tooltip) {
  const bool changed = ImGui::Checkbox(label, value);
  if (tooltip && ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
    ImGui::TextUnformatted(tooltip);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
  return changed;
}

}  // namespace vexlo::ui
