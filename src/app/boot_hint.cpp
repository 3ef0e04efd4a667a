#include "app/boot_hint.h"

#include "imgui.h"
#include "ui/item_hooks.h"
#include "ui/ui.h"

namespace vexlo {

namespace {
constexpr ImU32 kFill = IM_COL32(252, 240, 200, 255);
constexpr ImU32 kBorder = IM_COL32(220, 170, 60, 255);
constexpr ImU32 kSign = IM_COL32(180, 120, 0, 255);
constexpr ImU32 kText = IM_COL32(120, 80, 0, 255);
// "Dismiss" in the box's own colours: its brown text on amber fills a step darker than the
// box, each at least 4.5:1 against the text.
constexpr ImU32 kButton = IM_COL32(247, 228, 168, 255);
constexpr ImU32 kButtonHovered = IM_COL32(242, 218, 145, 255);
constexpr ImU32 kButtonActive = IM_COL32(236, 208, 125, 255);
constexpr const char* kTitle = "Device wasn't in download mode for the previous attempt.";
constexpr const char* kAdvice =
    "For the next attempt: hold the BOOT button on the device, click \u25B6, and keep BOOT held "
    "until you see \"Connecting...\" in the log.";
}  // namespace

bool draw_boot_hint() { return draw_hint_box(kTitle, kAdvice); }

bool draw_hint_box(const char* title, const char* advice) {
  const ui::Frame& frame = ui::frame();
  const Fonts* fonts = frame.fonts;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float margin = ui::pt(6);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float outer_width = ImGui::GetContentRegionAvail().x;
  ui::begin_group_frame();

  const float inner_width = std::max(0.0f, outer_width - 2 * margin);
  const char* dismiss = "Dismiss";
  const float dismiss_w = ImGui::CalcTextSize(dismiss).x + style.FramePadding.x * 2;
  if (fonts && fonts->heading) ImGui::PushFont(fonts->heading);
  const float sign_w = ImGui::CalcTextSize("\u26A0").x;
  ImGui::PushStyleColor(ImGuiCol_Text, kSign);
  ImGui::TextUnformatted("\u26A0");
  ImGui::PopStyleColor();
  item_hooks::text("\u26A0", kSign);
  if (fonts && fonts->heading) ImGui::PopFont();
  ImGui::SameLine();

  // The texts wrap in what the sign and the button leave; on a very narrow window the
  // button drops below them.
  const float spacing = style.ItemSpacing.x;
  float text_w = inner_width - sign_w - spacing - dismiss_w - spacing;
  const bool button_below = text_w < ui::pt(120);
  if (button_below) text_w = std::max(ui::pt(40), inner_width - sign_w - spacing);
  ImGui::BeginGroup();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + text_w);
  ui::strong(title, fonts ? fonts->strong : nullptr, kText);
  ui::colored(advice, kText);
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  const float row_h = ImGui::GetItemRectSize().y;
  bool dismissed = false;
  if (!button_below) {
    ImGui::SameLine(0.0f, 0.0f);
    const float x = origin.x + outer_width - margin - dismiss_w;
    const float y = origin.y + margin + (row_h - ImGui::GetTextLineHeight()) * 0.5f;
    ImGui::SetCursorScreenPos(ImVec2(x, y));
  }
  ImGui::PushStyleColor(ImGuiCol_Text, kText);
  ImGui::PushStyleColor(ImGuiCol_Button, kButton);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kButtonHovered);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, kButtonActive);
  ImGui::PushStyleColor(ImGuiCol_Border, kBorder);
  ImGui::PushStyleColor(ImGuiCol_NavHighlight, kText);  // the focus frame, dark on the box's fill
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  dismissed = ui::small_button(dismiss);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(6);
  ui::end_group_frame(kFill, kBorder, 1.0f);
  return dismissed;
}

}  // namespace vexlo
