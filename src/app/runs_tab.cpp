#include "app/runs_tab.h"

#include <algorithm>
#include <string>

#include "app/tab_services.h"
#include "firmware/firmware_image.h"
#include "imgui.h"
#include "platform/file_ops.h"
#include "platform/path_text.h"
#include "ui/ui.h"

namespace vexlo {
namespace {

constexpr int kColumns = 9;

ImU32 result_color(RunResult result) {
  switch (result) {
    case RunResult::Passed: return ui::kGreen;
    case RunResult::Failed: return ui::kRed;
    case RunResult::Stopped: return ui::kOrange;
    case RunResult::Running: break;
  }
  return ImGui::GetColorU32(ImGuiCol_Text);
}

void cell(const std::string& text) {
  ImGui::TableNextColumn();
  ui::label(text);
}

void draw_row(RunsState& runs, std::size_t index) {
  const RunRecord& record = runs.runs[index]->record;
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::PushID(static_cast<int>(index));
  const std::string start = start_text(record);
  // The whole row is one button: it opens the run's log in the pane below.
  if (ImGui::Selectable(start.c_str(), runs.open_run == index, ImGuiSelectableFlags_SpanAllColumns))
    runs.open_run = runs.open_run == index ? std::nullopt : std::optional<std::size_t>(index);
  ui::focus_stop();
  ui::note_text(start);
  ImGui::PopID();
  cell(action_name(record.action));
  cell(record.result == RunResult::Running ? std::string() : duration_text(record.duration_ms));
  ImGui::TableNextColumn();
  ui::colored_line(result_text(record), result_color(record.result));
  cell(record.device.port.value_or(""));
  cell(record.device.chip.value_or(""));
  cell(record.device.mac.value_or(""));
  cell(record.device.verified ? "yes" : "");
  cell(sent_summary(record, false));
}

void draw_table(RunsState& runs, float log_reserve) {
  const float row = ImGui::GetTextLineHeightWithSpacing();
  // As tall as its rows (room for eight at least, so it does not jump with each new run), the
  // log keeping the rest; down to a header and three rows, below that the central area scrolls.
  const float pad = 2 * ImGui::GetStyle().CellPadding.y + ui::pt(16);  // the borders and a sideways scroll bar
  const float wanted = static_cast<float>(std::max<std::size_t>(runs.runs.size(), 8) + 1) * row + pad;
  const float room = ImGui::GetContentRegionAvail().y - log_reserve;
  const float height = std::max(row * 4 + pad, std::min(wanted, room));
  constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_ScrollY | ImGuiTableFlags_ScrollX | ImGuiTableFlags_RowBg |
                                     ImGuiTableFlags_BordersOuter | ImGuiTableFlags_BordersV |
                                     ImGuiTableFlags_Resizable | ImGuiTableFlags_SizingFixedFit;
  if (!ImGui::BeginTable("##runs", kColumns, kFlags, ImVec2(0, height))) return;
  ImGui::TableSetupScrollFreeze(0, 1);
  // Widths for what the columns hold (the table is made before its first row, so fitting to
  // the contents would fit the headers); the operator can drag them, and the table scrolls
  // sideways when they are wider than the tab.
  struct Column {
    const char* name;
    float width;
  };
  static constexpr Column kColumnsShown[kColumns] = {{"Start", 180}, {"Action", 178},  {"Duration", 64},
                                                     {"Result", 96}, {"Port", 96},     {"Chip", 200},
                                                     {"MAC", 118},   {"Verified", 56}, {"Sent", 300}};
  for (const Column& column : kColumnsShown)
    ImGui::TableSetupColumn(column.name, ImGuiTableColumnFlags_WidthFixed, ui::pt(column.width));
  ImGui::TableHeadersRow();
  // Newest first, and only the rows in sight are drawn, however many runs there were.
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(runs.runs.size()));
  while (clipper.Step())
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
      draw_row(runs, runs.runs.size() - 1 - static_cast<std::size_t>(i));
  ImGui::EndTable();
}

}  // namespace

void export_runs_csv(TabServices& services, RunsState& runs) {
  const std::int64_t now = wall_ms_now();
  RunRecord stamp;
  set_start(stamp, now);
  auto path =
      services.save_file("Export runs", "vexlo-runs-" + start_stamp(stamp) + ".csv", DialogFilter{"CSV", "csv"});
  if (!path) return;
  std::vector<const RunRecord*> records;
  for (const auto& entry : runs.runs) records.push_back(&entry->record);
  if (auto error = files::write_file(*path, csv_document(records))) {
    services.runner.tx.send(Info{"Failed to export the runs to " + path_display(*path) + ": " + error->text()});
    return;
  }
  runs.notice = "Runs exported to " + path_display(*path);
}

void draw_runs_tab(TabServices& services, RunsState& runs, float log_reserve) {
  ui::heading("Runs");
  ui::label("Passed: " + std::to_string(runs.counts.passed) + "   Failed: " + std::to_string(runs.counts.failed) +
            "   Total: " + std::to_string(runs.counts.total));
  ImGui::SameLine();
  if (ui::button("Reset counts", runs.counts.total > 0)) runs.counts = {};
  ui::space(4);
  if (ui::button("Export CSV\u2026", !runs.runs.empty())) export_runs_csv(services, runs);
  ImGui::SameLine();
  if (!runs.recording) {
    if (ui::button("Record to folder\u2026"))
      if (auto dir = services.pick_folder("Record runs to folder")) start_recording(runs, std::move(*dir));
  } else {
    if (ui::button("Stop recording")) stop_recording(runs);
  }
  if (runs.recording) {
    ui::weak("Recording to " + path_display(runs.recording->dir()));
    if (runs.recording->error()) ui::colored(*runs.recording->error(), ui::kRed);
  }
  ui::space(4);
  draw_table(runs, log_reserve);
  if (runs.open_run && *runs.open_run >= runs.runs.size()) runs.open_run.reset();
}

}  // namespace vexlo
