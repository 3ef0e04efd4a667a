#include "ui/ui.h"

#include <algorithm>
#include <vector>

#include "imgui_internal.h"
#include "ui/ui_state.h"

// The order Tab and Shift+Tab go through the controls in, the Enter that presses the one in
// focus, and the keys that change the tab.
namespace vexlo::ui {
namespace {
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
}  // namespace

void start_focus_stops() {
  if (g_stops_context != GImGui) g_stops.clear();  // another context: nothing of the last one holds
  g_stops_context = GImGui;
  g_last_stops.swap(g_stops);
  g_stops.clear();
}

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

void default_answer() {
  ImGui::SetItemDefaultFocus();
  if (ImGui::IsWindowAppearing()) take_keyboard_focus();
}

int tab_switch_keys() {
  ImGuiContext& g = *GImGui;
  g.NavWindowingTarget = g.NavWindowingTargetAnim = nullptr;
  if (g.IO.KeyCtrl && !g.IO.KeyAlt && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab)) &&
      !ImGui::GetTopMostPopupModal())
    return g.IO.KeyShift ? -1 : 1;
  return 0;
}

bool is_active(ImGuiID id) { return ImGui::GetActiveID() == id; }

void clear_active_item() {
  if (GImGui->ActiveId) ImGui::ClearActiveID();
}

bool enter_unclaimed() {
  const ImGuiContext& g = *GImGui;
  const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                     ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
  if (!enter || g.IO.KeyCtrl || g.IO.KeyAlt || g.IO.KeyShift) return false;
  if (g.ActiveId != 0 || g.IO.WantTextInput) return false;
  if (ImGui::IsPopupOpen(0u, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return false;
  return g.NavId == 0 || g.NavDisableHighlight;
}

bool modal_open() { return ImGui::GetTopMostPopupModal() != nullptr; }

void keyboard_focus() {
  ImGuiContext& g = *GImGui;
  const ImGuiIO& io = g.IO;
  if (!(io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard) || io.KeyCtrl || io.KeyAlt) return;
  const auto find = [&](ImGuiID id) {
    return std::find_if(g_last_stops.begin(), g_last_stops.end(), [&](const FocusStop& s) { return s.id == id; });
  };
  // A field that takes Tab as text (the config editor while editing) keeps it.
  const bool tab =
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab)) && !(g.ActiveId && ImGui::IsActiveIdUsingKey(ImGuiKey_Tab));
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
    if (at != g_last_stops.end() && at->enabled)
      g.NavActivateId = g.NavActivateDownId = g.NavActivatePressedId = g.NavId;
  }
}

}  // namespace vexlo::ui
