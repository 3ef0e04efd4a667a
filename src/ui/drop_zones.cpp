#include "ui/ui.h"

#include "imgui_internal.h"

// Where on the window a drop of files lands: the zones a frame marks, found by the pointer.
namespace vexlo::ui {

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
