#include "app/verdict.h"

#include <algorithm>
#include <string_view>

#include "app/config_editor_tab.h"
#include "app/filesystem_tab.h"
#include "app/firmware_tab.h"
#include "app/runs.h"
#include "app/tab_services.h"
#include "imgui.h"
#include "platform/path_text.h"
#include "ui/ui.h"

namespace vexlo {
namespace {

bool has_arg(const std::vector<std::string>& args, std::string_view arg) {
  return std::find(args.begin(), args.end(), arg) != args.end();
}

std::optional<std::filesystem::path> arg_after(const std::vector<std::string>& args, std::string_view flag) {
  const auto at = std::find(args.begin(), args.end(), flag);
  if (at == args.end() || at + 1 == args.end()) return std::nullopt;
  return path_from_utf8(*(at + 1));
}

// The buttons on the band, in its colours: the text dark on a fill a step darker than the band.
ImU32 darker(ImU32 color, float by) {
  ImVec4 c = ImGui::ColorConvertU32ToFloat4(color);
  c.x *= by;
  c.y *= by;
  c.z *= by;
  return ImGui::ColorConvertFloat4ToU32(c);
}

// How much of the band's text is wrapped: all of it, the lower row kept to one line, or
// the title too. A band that has not the room for one form takes the next.
enum class Form { Wrapped, OneLowerLine, OneLineEach };

struct BandLayout {
  Form form = Form::Wrapped;
  float margin_x = 0, margin_y = 0, gap = 0, buttons_w = 0, inner = 0, left = 0, title_h = 0, lower_h = 0, height = 0;
};

float button_width(const char* label) {
  return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
}

ImFont* font_or_current(ImFont* font) { return font ? font : ImGui::GetFont(); }

constexpr std::string_view kFieldGap = "   ";

// The details' fields ("Port: /dev/ttyUSB0"), which a line break never splits.
std::vector<std::string_view> fields_of(std::string_view details) {
  std::vector<std::string_view> fields;
  while (!details.empty()) {
    const std::size_t at = details.find(kFieldGap);
    fields.push_back(details.substr(0, at));
    if (at == std::string_view::npos) break;
    details.remove_prefix(at + kFieldGap.size());
  }
  return fields;
}

float text_width(std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; }

// The fields side by side, a new line for one that would pass `width`: the lines they take.
// With `draw`, draws them from the cursor on.
int flow_fields(std::string_view details, float width, bool draw) {
  const float gap = text_width(kFieldGap);
  int lines = 0;
  float x = 0;
  for (std::string_view field : fields_of(details)) {
    const float w = text_width(field);
    const bool same_line = lines > 0 && x + gap + w <= width;
    if (same_line) {
      x += gap + w;
      if (draw) ImGui::SameLine(0.0f, gap);
    } else {
      ++lines;
      x = w;
    }
    if (draw) ui::colored_line(field, kVerdictText);
  }
  return lines;
}

float text_height(ImFont* font, const char* text, float wrap) {
  ImGui::PushFont(font);
  const float h = wrap > 0 ? ImGui::CalcTextSize(text, nullptr, false, wrap).y : ImGui::GetTextLineHeight();
  ImGui::PopFont();
  return h;
}

// The title across the band in the verdict font; under it the details and the note on the
// board at the left, the two buttons at the right.
BandLayout band_layout(const Verdict& verdict, float width, Form form) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const Fonts* fonts = ui::frame().fonts;
  BandLayout at;
  at.form = form;
  at.margin_x = ui::pt(8);
  at.margin_y = ui::pt(4);
  at.gap = ui::pt(2);
  at.buttons_w = button_width(kSameAgainButton) + style.ItemSpacing.x + button_width("Dismiss");
  at.inner = std::max(1.0f, width - 2 * at.margin_x);
  at.left = std::max(ui::pt(40), at.inner - at.buttons_w - style.ItemSpacing.x);
  ImFont* big = font_or_current(fonts ? fonts->verdict : nullptr);
  at.title_h = text_height(big, verdict.title.c_str(), form == Form::OneLineEach ? 0 : at.inner);
  float text_h = 0;
  if (form == Form::Wrapped) {
    if (const int lines = flow_fields(verdict.details, at.left, false); lines > 0)
      text_h =
          static_cast<float>(lines) * ImGui::GetTextLineHeight() + static_cast<float>(lines - 1) * style.ItemSpacing.y;
    if (verdict.same_board)
      text_h += (text_h > 0 ? style.ItemSpacing.y : 0) +
                text_height(font_or_current(fonts ? fonts->strong : nullptr), kSameBoardNote, at.left);
  }
  at.lower_h = std::max(text_h, ImGui::GetFrameHeight());
  at.height = 2 * at.margin_y + at.title_h + at.gap + at.lower_h;
  return at;
}

// The first form that fits `room`, or the smallest.
BandLayout fitting_layout(const Verdict& verdict, float width, float room) {
  BandLayout at;
  for (Form form : {Form::Wrapped, Form::OneLowerLine, Form::OneLineEach}) {
    at = band_layout(verdict, width, form);
    if (at.height <= room + 0.5f) break;
  }
  return at;
}

}  // namespace

std::optional<JobRequest> request_of(const RunRecord& record, const std::vector<std::string>& args,
                                     const RequestTabs& tabs) {
  JobRequest request;
  if (record.tool == "update_firmware.exe") {
    request.overwrite_config = has_arg(args, "--overwrite-config");
    request.action = request.overwrite_config ? RunAction::FlashAndRebuild : RunAction::Flash;
  } else if (record.tool == "extract_config.exe" && tabs.firmware.flash_after_backup) {
    // The backup a flash with --overwrite-config begins with: the flash is what was asked for.
    request.action = RunAction::FlashAndRebuild;
    request.overwrite_config = request.backup_first = true;
  } else if (record.tool == "extract_config.exe") {
    request.action = has_arg(args, "menu") ? RunAction::ReadConfigs : RunAction::ExtractFileSystem;
    if (request.action == RunAction::ExtractFileSystem) request.output_dir = arg_after(args, "--output-dir");
  } else if (record.tool == "upload_filesystem.exe" && tabs.config_editor.upload_in_flight) {
    // What the editor wrote into data/ for this upload, whatever it holds by now.
    request.action = RunAction::UploadConfigs;
    request.factory = tabs.config_editor.upload_in_flight->factory;
    request.current = tabs.config_editor.upload_in_flight->current;
  } else if (record.tool == "upload_filesystem.exe") {
    request.action = RunAction::UploadFileSystem;
    request.source = tabs.filesystem.staged_source;
  } else {
    return std::nullopt;
  }
  return request;
}

bool request_enabled(const JobRequest& request, const TabServices& services) {
  switch (request.action) {
    case RunAction::Flash:
    case RunAction::FlashAndRebuild: return firmware_update_enabled(services);
    case RunAction::UploadFileSystem: return upload_filesystem_enabled(services, request.source);
    case RunAction::ExtractFileSystem: return extract_filesystem_enabled(services);
    case RunAction::ReadConfigs: return config_extract_enabled(services);
    case RunAction::UploadConfigs:
      return config_upload_blocked(services, request.factory, request.current ? &*request.current : nullptr).empty();
    case RunAction::Other: break;
  }
  return false;
}

void start_request(const JobRequest& request, TabServices& services, const RequestTabs& tabs,
                   std::int64_t unix_seconds) {
  JobRunner& runner = services.runner;
  switch (request.action) {
    case RunAction::Flash:
    case RunAction::FlashAndRebuild:
      run_firmware_update(services, request.overwrite_config, request.backup_first, tabs.firmware, unix_seconds);
      break;
    case RunAction::UploadFileSystem:
      upload_filesystem(tabs.filesystem, request.source, runner, services.tool_path("upload_filesystem.exe"),
                        services.data_dir(), services.dist_dir());
      break;
    case RunAction::ExtractFileSystem:
      extract_filesystem(request.output_dir, runner, services.tool_path("extract_config.exe"), services.dist_dir());
      break;
    // A new folder named after the time, as every extraction into the editor gets; the
    // question about edits not uploaded comes first as it does for the button.
    case RunAction::ReadConfigs:
      request_extraction(tabs.config_editor, runner, services.dist_dir(), unix_seconds);
      break;
    case RunAction::UploadConfigs:
      upload_documents(tabs.config_editor, runner, services.dist_dir(), request.factory, request.current);
      break;
    case RunAction::Other: break;
  }
}

std::string verdict_title(const RunRecord& record) {
  switch (record.result) {
    case RunResult::Stopped: return "Stopped";
    case RunResult::Failed: return "Failed: " + record.tool + " exited with code " + std::to_string(record.exit_code);
    case RunResult::Running: return "Running";
    case RunResult::Passed: break;
  }
  const bool verified = record.device.verified;
  switch (record.action) {
    case RunAction::Flash:
    case RunAction::FlashAndRebuild: return verified ? "Passed: flashed and verified" : "Passed: flashed";
    case RunAction::UploadFileSystem:
    case RunAction::UploadConfigs: return verified ? "Passed: uploaded and verified" : "Passed: uploaded";
    case RunAction::ExtractFileSystem: return "Passed: files read from the device";
    case RunAction::ReadConfigs: return "Passed: configs read from the device";
    case RunAction::Other: break;
  }
  return "Passed";
}

std::string verdict_details(const RunRecord& record) {
  std::string text = duration_text(record.duration_ms);
  const DeviceIdentity& device = record.device;
  if (device.port) text += "   Port: " + *device.port;
  if (device.chip) text += "   Chip: " + *device.chip;
  if (device.mac) text += "   MAC: " + *device.mac;
  return text;
}

Verdict verdict_of(const RunsState& runs, std::size_t index, std::size_t earlier_than,
                   std::optional<JobRequest> again) {
  const RunRecord& record = runs.runs[index]->record;
  Verdict verdict;
  verdict.result = record.result;
  verdict.title = verdict_title(record);
  verdict.details = verdict_details(record);
  verdict.again = std::move(again);
  for (std::size_t i = std::min(earlier_than, index); i-- > 0;) {
    const RunRecord& before = runs.runs[i]->record;
    if (before.result != RunResult::Passed) continue;
    verdict.same_board = record.device.mac && before.device.mac == record.device.mac;
    break;
  }
  return verdict;
}

ImU32 verdict_fill(RunResult result) { return result == RunResult::Passed ? ui::kGreen : ui::kRed; }

float verdict_band_height(const Verdict& verdict, float width) {
  return band_layout(verdict, width, Form::Wrapped).height;
}

BandAction draw_verdict_band(const Verdict& verdict, ImVec2 min, ImVec2 max, bool same_again_enabled, bool enter) {
  const float width = max.x - min.x;
  const BandLayout at = fitting_layout(verdict, width, max.y - min.y);
  const ImU32 fill = verdict_fill(verdict.result);
  const Fonts* fonts = ui::frame().fonts;
  ImFont* strong = fonts ? fonts->strong : nullptr;
  // Drawn in the window it lies in, not a window of its own: one that came and went would
  // cost the frames a new window takes to settle. The view under it keeps out of its way
  // (LogView::draw's top_room); where the view has not room enough, the band lies over
  // what is above the view in the log's pane, which has no control of its own.
  ImGui::GetWindowDrawList()->AddRectFilled(min, max, fill);
  ImGui::PushClipRect(min, max, true);
  ImGui::PushID("verdict");  // its "Dismiss" is not the hint box's
  const auto place = [&](float x, float y) { ImGui::SetCursorScreenPos(ImVec2(min.x + x, min.y + y)); };
  const float wrap_base = min.x - ImGui::GetWindowPos().x;  // wrap positions are the window's

  place(at.margin_x, at.margin_y);
  if (fonts && fonts->verdict) ImGui::PushFont(fonts->verdict);
  if (at.form == Form::OneLineEach) {
    ui::colored_fitted(verdict.title, kVerdictText, at.inner);
  } else {
    ImGui::PushTextWrapPos(wrap_base + at.margin_x + at.inner);
    ui::strong(verdict.title, nullptr, kVerdictText);
    ImGui::PopTextWrapPos();
  }
  if (fonts && fonts->verdict) ImGui::PopFont();

  const float lower_y = at.margin_y + at.title_h + at.gap;
  place(at.margin_x, lower_y);
  if (at.form == Form::Wrapped) {
    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(wrap_base + at.margin_x + at.left);
    flow_fields(verdict.details, at.left, true);
    if (verdict.same_board) ui::strong(kSameBoardNote, strong, kVerdictText);
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
  } else {
    // One line: the note first, it says more than the details; they fill what is left.
    ImGui::AlignTextToFramePadding();
    float used = 0;
    if (verdict.same_board) {
      ui::strong(kSameBoardNote, strong, kVerdictText);
      used = ImGui::GetItemRectSize().x + ImGui::GetStyle().ItemSpacing.x * 2;
      ImGui::SameLine(0.0f, ImGui::GetStyle().ItemSpacing.x * 2);
    }
    if (at.left - used > ui::pt(20)) ui::colored_fitted(verdict.details, kVerdictText, at.left - used);
  }

  place(at.margin_x + at.inner - at.buttons_w, lower_y);
  ImGui::PushStyleColor(ImGuiCol_Text, kVerdictText);
  ImGui::PushStyleColor(ImGuiCol_Button, darker(fill, 0.88f));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, darker(fill, 0.80f));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, darker(fill, 0.72f));
  ImGui::PushStyleColor(ImGuiCol_Border, darker(fill, 0.55f));
  ImGui::PushStyleColor(ImGuiCol_NavHighlight, kVerdictText);  // the focus frame, dark on the band
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  BandAction action = BandAction::None;
  if (ui::button(kSameAgainButton, same_again_enabled) || (enter && same_again_enabled)) action = BandAction::SameAgain;
  ImGui::SameLine();
  if (ui::button("Dismiss")) action = BandAction::Dismiss;
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(6);
  ImGui::PopID();
  ImGui::PopClipRect();
  return action;
}

}  // namespace vexlo
