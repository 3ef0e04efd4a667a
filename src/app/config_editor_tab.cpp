#include "app/config_editor_tab.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/tab_services.h"
#include "imgui.h"
#include "platform/file_ops.h"
#include "platform/local_time.h"
#include "platform/path_text.h"
#include "platform/utf8.h"
#include "runner/job_runner.h"
#include "ui/editor_line_ends.h"
#include "ui/item_hooks.h"
#include "ui/ui.h"

namespace vexlo {
namespace {

constexpr const char* kExtractButton = "\u27F3  Extract from device";
constexpr const char* kLoadButton = "\U0001F4C2  Load from file\u2026";
constexpr const char* kUploadButton = "\u25B6  Validate and Upload";
constexpr const char* kIncludeCurrent = "Include current_config.json";
constexpr const char* kIncludeHover =
    "Default: include both files. Uncheck to factory-reset on next boot \u2014 the firmware regenerates "
    "current_config.json from factory_config.json. First boot after upload takes ~20-30s instead of ~12-15s.";
constexpr const char* kNotUploaded =
    "\u26A0  current_config.json will NOT be uploaded. Device regenerates it from factory_config.json on next "
    "boot (+ ~10-15s first-boot delay).";
constexpr float kEditorMaxHeight = 360.0f;  // points
constexpr int kEditorRows = 18;
constexpr int kEditorLeastRows = 5;  // what the editor keeps when the window is short
// Frames the editor's view waits for its area to grow to the cursor: the area's reach
// follows the field's height a frame late.
constexpr int kScrollWaits = 3;

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// ---------------------------------------------------------------------------------------
// Drawing

// The text and colour of a document's result; no text while it is not checked.
std::pair<std::string, ImU32> indicator_of(const ValidationResult& result) {
  if (result.kind == ValidationResult::Valid) return {"\u2713 Valid JSON", ui::kGreen};
  if (result.kind == ValidationResult::Invalid) return {"\u2717 " + result.message, ui::kRed};
  return {};
}

constexpr const char* kChangesToggle = "Changes";
constexpr const char* kChangesHover =
    "Show what changed in this document since it was last loaded, extracted or uploaded, in place of the editor.";

// On the row of the document selectors, after them: the "Changes" toggle and "Validate", and
// the indicator at the far right of the row, cut with "…" where it is longer than the room
// left (shown whole under the pointer). The controls stay where they are whatever the
// result, so a click's result shows in place at once and no button moves under the pointer.
void draw_validation_area(ConfigEditorState& state) {
  const float right = ImGui::GetWindowContentRegionMax().x;
  ImGui::SameLine();
  ui::checkbox(kChangesToggle, &state.show_changes, kChangesHover);
  ImGui::SameLine();
  if (ui::button("Validate")) state.validation(state.active_doc) = validate_json(state.text(state.active_doc));
  const auto [text, color] = indicator_of(state.validation(state.active_doc));
  if (text.empty()) return;
  ImGui::SameLine();
  const float after_button = ImGui::GetCursorPosX();
  ImGui::SameLine(std::max(right - ImGui::CalcTextSize(text.c_str()).x, after_button));
  ui::colored_fitted(text, color, std::max(right - after_button, 0.0f));
}

// A document that starts with a byte-order mark looks the same in the editor as one without:
// a line says it is there, and when the check failed (it fails on the mark itself) offers to
// take it off.
void draw_bom_line(ConfigEditorState& state) {
  if (!starts_with_bom(state.text(state.active_doc))) return;
  constexpr const char* kRemove = "Remove the byte-order mark";
  const bool failed = state.validation(state.active_doc).kind == ValidationResult::Invalid;
  const std::string note =
      failed ? "The document starts with a byte-order mark (U+FEFF), which JSON does not allow."
             : "The document starts with a byte-order mark (U+FEFF), which the editor shows as nothing.";
  const ImGuiStyle& style = ImGui::GetStyle();
  const float room = ImGui::GetContentRegionAvail().x -
                     (failed ? ImGui::CalcTextSize(kRemove).x + style.FramePadding.x * 2 + style.ItemSpacing.x : 0.0f);
  ImGui::AlignTextToFramePadding();
  ui::colored_fitted(note, ui::kOrange, std::max(room, 0.0f));
  if (!failed) return;
  ImGui::SameLine();
  if (ui::button(kRemove)) {
    state.remove_bom = state.active_doc;
    state.show_changes = false;  // it is taken off in the editor
    ui::frame().request_repaint_after(std::chrono::milliseconds(0));
  }
}

// Takes the byte-order mark off the active document through the editor field, so that it is
// one step of the field's undo: the field is given the keyboard (it takes it a frame later),
// then its first character is deleted as the Delete key deletes it. Before the field is
// drawn: asks for the keyboard.
void remove_bom_before_field(ConfigEditorState& state, ImGuiID field_id) {
  if (state.remove_bom != state.active_doc || ui::is_active(field_id)) return;
  ImGui::SetKeyboardFocusHere();
  ui::frame().request_repaint_after(std::chrono::milliseconds(0));
}

// After the field was drawn with the keyboard: the deletion. True when it changed the text,
// which it changes in `text` too.
bool remove_bom_after_field(ConfigEditorState& state, ImGuiID field_id, std::string& text) {
  if (state.remove_bom != state.active_doc) return false;
  if (!starts_with_bom(text)) {
    state.remove_bom.reset();
    return false;
  }
  const ui::FieldEdit done = ui::delete_first_character(field_id, 0xFEFF);
  if (done == ui::FieldEdit::NoField) return false;
  state.remove_bom.reset();
  if (done != ui::FieldEdit::Done) return false;
  text.erase(0, kByteOrderMark.size());
  return true;
}

// The line count of `text` and whether it is all ASCII, in one pass.
struct TextScan {
  std::size_t lines = 1;
  bool ascii = true;
};

TextScan scan_text(std::string_view text) {
  TextScan scan;
  unsigned char high = 0;
  for (const char c : text) {
    high |= static_cast<unsigned char>(c);
    scan.lines += c == '\n';
  }
  scan.ascii = (high & 0x80) == 0;
  return scan;
}

bool shift_tab_pressed() { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab)) && ImGui::GetIO().KeyShift; }

// Shift+Tab takes one step of indentation off the start of the cursor's line: a tab, else
// four spaces, else nothing.
int editor_callback(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = text->data();
    return 0;
  }
  if (data->EventFlag != ImGuiInputTextFlags_CallbackAlways) return 0;
  if (!shift_tab_pressed()) return 0;
  int line_start = data->CursorPos;
  while (line_start > 0 && data->Buf[line_start - 1] != '\n') --line_start;
  const std::string_view rest(data->Buf + line_start, static_cast<std::size_t>(data->BufTextLen - line_start));
  int remove = 0;
  if (starts_with(rest, "\t")) remove = 1;
  else if (starts_with(rest, "    ")) remove = 4;
  if (remove == 0) return 0;
  const auto shift = [&](int pos) { return pos <= line_start ? pos : std::max(line_start, pos - remove); };
  const int cursor = shift(data->CursorPos), sel_start = shift(data->SelectionStart),
            sel_end = shift(data->SelectionEnd);
  data->DeleteChars(line_start, remove);
  data->CursorPos = cursor;
  data->SelectionStart = sel_start;
  data->SelectionEnd = sel_end;
  return 0;
}

// Runs `draw` with Page Up and Page Down hidden from the toolkit.
template <class Draw>
auto without_page_keys(Draw draw) {
  ImGuiIO& io = ImGui::GetIO();
  const int page_up = io.KeyMap[ImGuiKey_PageUp], page_down = io.KeyMap[ImGuiKey_PageDown];
  io.KeyMap[ImGuiKey_PageUp] = io.KeyMap[ImGuiKey_PageDown] = -1;
  auto result = draw();
  io.KeyMap[ImGuiKey_PageUp] = page_up;
  io.KeyMap[ImGuiKey_PageDown] = page_down;
  return result;
}

// The height the editor area takes: `content_h` up to 360 points, or on a short window less,
// down to a few rows, so that what follows stays in view.
float editor_area_height(float content_h, float line_h, float below) {
  const float padding = ImGui::GetStyle().FramePadding.y * 2;
  const float wanted_h = std::min(content_h, ui::pt(kEditorMaxHeight));
  const float least_h = std::min(wanted_h, kEditorLeastRows * line_h + padding);
  return std::clamp(ImGui::GetContentRegionAvail().y - below, least_h, wanted_h);
}

// `below`: the height that what follows the editor needs under it.
void draw_editor(ConfigEditorState& state, float below) {
  const Fonts* fonts = ui::frame().fonts;
  ImFont* mono = fonts && fonts->mono ? fonts->mono : ImGui::GetFont();
  const ImGuiStyle& style = ImGui::GetStyle();
  std::string& text = state.text(state.active_doc);
  const float line_h = mono->FontSize;
  // The document is read through for its line count and for glyphs the atlas lacks. While
  // the field has the keyboard the toolkit holds the text, and it changes only by an edit in
  // the field: the last reading holds until an edit, another text, or another atlas. A
  // reading that met missing glyphs is not kept, so they are asked for on every frame until
  // the atlas has them, as any other text's are.
  const ConfigEditorState::EditorScanKey key{.doc = state.active_doc,
                                             .replacements = state.replacements,
                                             .edits = state.editor_edits,
                                             .data = text.data(),
                                             .size = text.size(),
                                             .font = mono,
                                             .scale = fonts ? fonts->scale : 0.0f,
                                             .rebuilds = fonts ? fonts->rebuilds : 0,
                                             .valid = state.editor_had_keyboard};
  const bool scan = !key.valid || !(state.editor_scan == key);
  TextScan scanned;
  if (scan) {
    scanned = scan_text(text);
    state.editor_lines = scanned.lines;
  }
  const std::size_t lines = state.editor_lines;
  const float field_h =
      static_cast<float>(std::max<std::size_t>(lines, kEditorRows)) * line_h + style.FramePadding.y * 2;
  const float outer_h = editor_area_height(field_h, line_h, below);

  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::BeginChild("editor_scroll", ImVec2(ImGui::GetContentRegionAvail().x, outer_h), false,
                    field_h > outer_h ? 0 : ImGuiWindowFlags_NoScrollbar);
  ImGui::PopStyleVar();
  // One identity per document and per replacement from outside: while focused the toolkit
  // edits its own copy of the text, which must never be written over a newer text.
  char id[64];
  std::snprintf(id, sizeof id, "##editor_%s_%llu", state.active_doc == ConfigDoc::Factory ? "factory" : "current",
                static_cast<unsigned long long>(state.replacements));
  const ImGuiID field_id = ImGui::GetID(id);
  // Escape leaves the field with the edits kept; the toolkit would otherwise put back the
  // text it had when the field was focused.
  if (ui::is_active(field_id) && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) ui::clear_active_item();
  remove_bom_before_field(state, field_id);
  ImGui::PushFont(mono);
  if (scan) {
    // Every font has ASCII: an ASCII document has nothing to look up.
    const auto& missing = ui::frame().missing_glyphs[static_cast<std::size_t>(TextFont::Mono)];
    const std::size_t missing_before = missing.size();
    if (!scanned.ascii) ui::note_text(text);
    state.editor_scan = missing.size() == missing_before ? key : ConfigEditorState::EditorScanKey{};
  }
  // The scan above sees this frame's keys only in the next frame: the letters typed now are
  // noted before the field draws them.
  ui::note_typed_text();
  // The callback on every frame only on frames with Shift+Tab: with it the toolkit measures
  // the text up to the cursor in UTF-8 for each call, which at the end of a large document
  // is most of a frame.
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_AllowTabInput | ImGuiInputTextFlags_CallbackResize;
  if (shift_tab_pressed()) flags |= ImGuiInputTextFlags_CallbackAlways;
  const bool editing = ui::is_active(field_id);
  ui::editor_field_before(field_id, outer_h, line_h);
  const auto field = [&] {
    return ImGui::InputTextMultiline(id, text.data(), text.capacity() + 1, ImVec2(-FLT_MIN, field_h), flags,
                                     editor_callback, &text);
  };
  bool changed = editing ? without_page_keys(field) : field();
  changed = ui::keep_line_ends_whole_after(field_id, text) || changed;
  changed = remove_bom_after_field(state, field_id, text) || changed;
  ImGui::PopFont();
  ui::focus_stop(field_id);
  state.editor_had_keyboard = ui::is_active(field_id);

  // Keep the cursor's line in view of the scroll area when the cursor moves.
  if (const std::optional<int> cursor = ui::field_cursor(field_id)) {
    int& seen = state.seen_cursor[state.active_doc == ConfigDoc::Factory ? 0 : 1];
    if (*cursor != seen) {
      seen = *cursor;
      const int row = ui::field_row(field_id, *cursor);
      const float y = style.FramePadding.y + static_cast<float>(row) * line_h;
      std::optional<float> to;
      if (y < ImGui::GetScrollY()) to = y - style.FramePadding.y;
      else if (y + line_h > ImGui::GetScrollY() + outer_h) to = y + line_h + style.FramePadding.y - outer_h;
      if (to) ImGui::SetScrollY(*to);
      // An edit that added lines (a paste) made the field taller in this frame, but the area
      // scrolls only as far as the last frame's content: the cursor is looked at again in
      // the frames that follow, until the area reaches it, with no input needed.
      if (to && *to > ImGui::GetScrollMaxY() + 0.5f && state.scroll_waits < kScrollWaits) {
        seen = -1;
        ++state.scroll_waits;
        ui::frame().request_repaint_after(std::chrono::milliseconds(0));
      } else {
        state.scroll_waits = 0;
      }
    }
  }
  ImGui::EndChild();
  if (changed) {
    state.validation(state.active_doc) = ValidationResult{};
    ++state.editor_edits;
    ++state.document(state.active_doc).revision;
    state.document(state.active_doc).last_edit_at = ImGui::GetTime();
  }
}

const char* line_end_note(LineEnd end) {
  switch (end) {
    case LineEnd::CrLf: return "  (line end CRLF)";
    case LineEnd::Lf: return "  (line end LF)";
    case LineEnd::None: return "  (no line end)";
  }
  return "";
}

// In place of the editor while "Changes" is on: the active document's changes, removed lines
// in red and added ones in green, each with its line numbers in the sent text and in the
// document, and unchanged runs folded. Only the rows in view are drawn.
void draw_changes(ConfigEditorState& state, float below) {
  const Fonts* fonts = ui::frame().fonts;
  ImFont* mono = fonts && fonts->mono ? fonts->mono : ImGui::GetFont();
  const ImGuiStyle& style = ImGui::GetStyle();
  const DocumentChanges& changes = state.document(state.active_doc).changes;
  const float line_h = mono->FontSize;
  const std::size_t rows = changes.diff.unchanged() ? 1 : changes.rows.size();
  // At least the editor's height, so that the toggle does not move what follows.
  const std::size_t shown_rows = std::max({rows, state.editor_lines, static_cast<std::size_t>(kEditorRows)});
  const float content_h = static_cast<float>(shown_rows) * line_h + style.FramePadding.y * 2;
  const float outer_h = editor_area_height(content_h, line_h, below);
  state.editor_had_keyboard = false;

  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(style.FramePadding.x, style.FramePadding.y));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::GetColorU32(ImGuiCol_FrameBg));
  ImGui::BeginChild("changes_scroll", ImVec2(ImGui::GetContentRegionAvail().x, outer_h), false,
                    ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  ImGui::PushFont(mono);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  if (changes.diff.unchanged()) {
    ui::weak("No changes since this document was last loaded, extracted or uploaded.");
  } else {
    const std::size_t last_no = std::max<std::size_t>(
        changes.diff.lines.empty() ? 0 : std::max(changes.diff.lines.back().old_no, changes.diff.lines.back().new_no),
        1);
    const int digits = static_cast<int>(std::to_string(last_no).size());
    const float text_x = ImGui::CalcTextSize("0").x * static_cast<float>(digits * 2 + 2);
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(changes.rows.size()), line_h);
    while (clipper.Step()) {
      for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
        const DiffRow& row = changes.rows[static_cast<std::size_t>(r)];
        if (row.fold) {
          ImGui::SetCursorPosX(ImGui::GetCursorPosX() + text_x);
          ui::weak("\u2026 " + std::to_string(row.count) + (row.count == 1 ? " unchanged line" : " unchanged lines"));
          continue;
        }
        const DiffLine& line = changes.diff.lines[row.line];
        const bool removed = line.change == LineChange::Removed, added = line.change == LineChange::Added;
        if (removed || added) {
          const ImVec2 at = ImGui::GetCursorScreenPos();
          const float width = std::max(ImGui::GetContentRegionAvail().x, ImGui::GetWindowWidth());
          ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + width, at.y + line_h),
                                                    removed ? IM_COL32(220, 80, 80, 48) : IM_COL32(80, 180, 80, 48));
        }
        char numbers[48];
        const auto number = [](std::uint32_t n) { return n ? std::to_string(n) : std::string(); };
        std::snprintf(numbers, sizeof numbers, "%*s %*s", digits, number(line.old_no).c_str(), digits,
                      number(line.new_no).c_str());
        const float row_x = ImGui::GetCursorPosX();
        ui::weak(numbers);
        ImGui::SameLine(row_x + text_x);
        const std::string_view source =
            removed ? std::string_view(changes.old_text) : std::string_view(changes.new_text);
        const std::string text = std::string(removed ? "- "
                                             : added ? "+ "
                                                     : "  ") +
                                 std::string(source.substr(line.offset, line.length));
        ui::colored_line(text, removed ? ui::kRed : added ? ui::kGreen : ui::default_text_color());
        if (line.only_end_differs) {
          ImGui::SameLine();
          ui::weak(line_end_note(line.end));
        }
      }
    }
  }
  ImGui::PopStyleVar();
  ImGui::PopFont();
  ImGui::EndChild();
}

}  // namespace

std::string config_upload_blocked(const TabServices& services, const std::string& factory, const std::string* current) {
  std::string blocked;
  const auto because = [&](const std::string& sentence) { blocked += (blocked.empty() ? "" : "\n") + sentence; };
  if (!files::path_exists(services.tool_path("upload_filesystem.exe")))
    because("upload_filesystem.exe was not found beside the program.");
  if (is_blank(factory)) because("factory_config.json is empty: extract it from the device or load a file.");
  if (current && is_blank(*current))
    because("current_config.json is empty: extract it or load a file, or untick \"" + std::string(kIncludeCurrent) +
            "\".");
  if (services.runner.running) because("Waiting for " + *services.runner.running + " to finish.");
  else if (!services.idle()) because("Waiting for data/ to be filled from the source folder.");
  return blocked;
}

bool config_extract_enabled(const TabServices& services) {
  return files::path_exists(services.tool_path("extract_config.exe")) && services.idle();
}

namespace {

void draw_upload_group(TabServices& services, ConfigEditorState& state) {
  const Fonts* fonts = ui::frame().fonts;
  ui::begin_group_frame();
  ui::strong("Upload to device", fonts ? fonts->section : nullptr, ui::default_text_color());
  ui::checkbox(kIncludeCurrent, &state.include_current, kIncludeHover);
  if (!state.include_current) ui::colored(kNotUploaded, ui::kOrange);
  const std::filesystem::path tool = services.tool_path("upload_filesystem.exe");
  const bool tool_present = files::path_exists(tool);
  if (!tool_present) ui::colored("upload_filesystem.exe not found at " + path_display(tool), ui::kRed);
  if (state.error_message) ui::colored(*state.error_message, ui::kRed);
  ui::space(4);
  // Why the button cannot be used, said under the pointer.
  const std::string blocked =
      config_upload_blocked(services, state.factory.text, state.include_current ? &state.current.text : nullptr);
  if (ui::button(kUploadButton, blocked.empty())) validate_and_upload(state, services.runner, services.dist_dir());
  ui::hover_text(blocked);
  // What an upload would send, against what was last loaded, extracted or uploaded.
  update_changes(state, ImGui::GetTime());
  std::string summary = changes_summary(ConfigDoc::Factory, state.factory.changes.diff);
  if (state.include_current) summary += ", " + changes_summary(ConfigDoc::Current, state.current.changes.diff);
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  ui::label(summary);
  ui::end_group_frame();
}

}  // namespace

void draw_config_editor_tab(TabServices& services, ConfigEditorState& state, float log_reserve) {
  pick_up_extraction(state, services.runner);
  // While its file work runs, nothing in the tab changes the documents it will replace.
  ImGui::BeginDisabled(state.file_work != nullptr);

  if (const auto wait = update_changes(state, ImGui::GetTime()))
    ui::frame().request_repaint_after(std::chrono::milliseconds(static_cast<long long>(std::ceil(*wait * 1000))));

  const ImVec2 top_left = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ui::heading("Config editor");
  // Toolbar: two buttons, the status message at the right end.
  if (ui::button(kExtractButton, config_extract_enabled(services)))
    request_extraction(state, services.runner, services.dist_dir(), unix_now());
  ImGui::SameLine();
  if (ui::button(kLoadButton)) {
    if (auto path = services.open_file("Load factory or current config JSON", DialogFilter{"JSON", "json"}))
      request_load(state, *path);
  }
  // The status message at the right end of the row, cut short before the buttons when it is
  // longer than the room they leave.
  ImGui::SameLine();
  const float room = ImGui::GetWindowContentRegionMax().x - ImGui::GetCursorPosX();
  const float status_w = ImGui::CalcTextSize(state.status_message.c_str()).x;
  if (status_w < room) ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - status_w);
  ImGui::AlignTextToFramePadding();
  ui::weak_fitted(state.status_message, room);
  ui::space(6);

  // Document selector with the validation area at its right end.
  if (ui::selectable_label("factory_config.json", state.active_doc == ConfigDoc::Factory))
    state.active_doc = ConfigDoc::Factory;
  ImGui::SameLine();
  if (ui::selectable_label("current_config.json", state.active_doc == ConfigDoc::Current))
    state.active_doc = ConfigDoc::Current;
  draw_validation_area(state);
  draw_bom_line(state);
  ui::space(4);
  // Loads and extractions of this frame are in the changes shown.
  update_changes(state, ImGui::GetTime());
  if (state.show_changes) draw_changes(state, state.below_editor + log_reserve);
  else draw_editor(state, state.below_editor + log_reserve);
  // What follows the editor is measured for the next frame's editor height; when it changed,
  // that frame comes at once.
  const float tail_top = ImGui::GetCursorPosY();
  ui::space(10);
  draw_upload_group(services, state);
  const float below = ImGui::GetCursorPosY() - tail_top;
  if (below != state.below_editor) ui::frame().request_repaint_after(std::chrono::milliseconds(0));
  state.below_editor = below;
  ImGui::EndDisabled();
  // The whole tab, heading to upload group, takes a dropped .json file.
  ui::mark_drop_zone(ui::DropZone::ConfigEditor, top_left, ImVec2(top_left.x + width, ImGui::GetItemRectMax().y));
}

void draw_unsent_question(TabServices& services, ConfigEditorState& state) {
  constexpr const char* kId = "##unsent_edits";
  if (!state.question) return;
  if (!ImGui::IsPopupOpen(kId)) ImGui::OpenPopup(kId);
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(kId, nullptr,
                              ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                  ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings))
    return;
  ui::label(state.question->message);
  ui::space(8);
  const bool closing = state.question->then == UnsentEditsQuestion::Then::Close;
  std::optional<bool> answer;
  if (ui::button(closing ? "Close anyway" : "Replace")) answer = true;
  ImGui::SameLine();
  // The answer that changes nothing has the focus, so that Enter pressed once too often
  // loses no edits; Escape gives it too.
  const bool keep = ui::button("Keep editing");
  ui::default_answer();
  if (keep || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) answer = false;
  if (answer) {
    ImGui::CloseCurrentPopup();
    answer_unsent_question(state, services.runner, services.dist_dir(), *answer, unix_now());
    // The tab was drawn before the answer: what it changed shows in the next frame.
    ui::frame().request_repaint_after(std::chrono::milliseconds(0));
  }
  ImGui::EndPopup();
}

}  // namespace vexlo
