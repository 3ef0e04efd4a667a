// The log view's find bar: a field, the count, Previous and Next, the case toggle.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "imgui_internal.h"
#include "log/log_text.h"
#include "ui/log_view.h"
#include "ui/ui.h"

namespace vexlo {
namespace {

// The keys belong to a text field while one is being edited (the config editor's above
// all): Ctrl+F there is the field's, not ours.
bool other_field_editing(ImGuiID ours) {
  const ImGuiContext& g = *GImGui;
  return g.ActiveId != 0 && g.ActiveId != ours && g.InputTextState.ID == g.ActiveId;
}

bool pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); }
bool pressed_native(int key) { return ImGui::IsKeyPressed(key, false); }

}  // namespace

void LogView::close_find() {
  find_open_ = false;
  release_find_memory();
}

void LogView::release_find_memory() {
  std::vector<LogMatch>().swap(in_view_);
  find_.release_scratch();
}

void LogView::open_find() {
  find_open_ = true;
  focus_field_ = true;
  select_field_ = true;  // what is typed next replaces the last search
}

void LogView::find_keys(const LogText& log) {
  const ImGuiContext& g = *GImGui;
  const ImGuiIO& io = g.IO;
  // Not under a question or a menu of another window, and not in another window at all.
  if (!ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) return;
  const ImGuiID field = ImGui::GetID("##find");
  const bool ctrl = (io.ConfigMacOSXBehaviors ? io.KeySuper : io.KeyCtrl) && !io.KeyAlt;
  if (ctrl && pressed_native(ui::kKeyF) && !other_field_editing(field)) open_find();
  if (!find_open_) return;
  const bool in_field = g.ActiveId == field;
  if (pressed_native(ui::kKeyF3)) find_step_ = io.KeyShift ? -1 : 1;
  if (in_field && (pressed(ImGuiKey_Enter) || pressed(ImGuiKey_KeyPadEnter))) {
    find_step_ = io.KeyShift ? -1 : 1;
    focus_field_ = true;  // Enter ends the field's editing: it goes on taking the keys
  }
  if (pressed(ImGuiKey_Escape) && (in_field || focused_)) {
    close_find();
    focus_view_ = true;  // the match stays selected there, for Ctrl+C
    return;
  }
  // Ctrl+C in the field copies the match when the field has no selection of its own.
  if (in_field && ctrl && pressed(ImGuiKey_C) && !g.InputTextState.HasSelection() && current_ &&
      selection_begin() == current_->begin && selection_end() == current_->end)
    copy_selection(log);
}

void LogView::draw_find_bar(const LogText& log) {
  const float w = ImGui::GetFontSize();
  if (focus_field_) ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(std::min(w * 18, ImGui::GetContentRegionAvail().x * 0.5f));
  const bool edited = ImGui::InputTextWithHint("##find", "Find in the log", find_text_, sizeof find_text_,
                                               select_field_ ? ImGuiInputTextFlags_AutoSelectAll : 0);
  // What was typed or pasted into the field is drawn there: the atlas takes it in.
  ui::note_text(find_text_);
  if (std::exchange(focus_field_, false)) select_field_ = false;
  ui::focus_stop();
  ImGui::SameLine();
  const bool any = find_.count() > 0;
  if (ui::button("Previous", any)) find_step_ = -1;
  ImGui::SameLine();
  if (ui::button("Next", any)) find_step_ = 1;
  ImGui::SameLine();
  const bool recased = ui::checkbox(
      "Match case", &find_case_, find_case_ ? "On: a and A are different letters" : "Off: a and A are the same letter");
  if (edited || recased || find_.needle() != find_text_ || find_.match_case() != find_case_) {
    find_.start(find_text_, find_case_);
    current_.reset();
    // Typing goes to the first match from the top of the view on, as it is found.
    jump_pending_ = find_text_[0] != '\0';
    jump_from_ = log.line_start(first_line_);
  }
  if (!find_.done(log)) {
    find_.advance(log, LogFind::Clock::now() + find_slice_);
    if (!find_.done(log)) ui::frame().request_repaint_after(std::chrono::milliseconds(0));
  }
  // Previous and Next were drawn before this frame's search: the next frame shows them as
  // what it found has them.
  if ((find_.count() > 0) != any) ui::frame().request_repaint_after(std::chrono::milliseconds(0));

  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  char status[96] = "";
  const bool on_match = current_ && selection_begin() == current_->begin && selection_end() == current_->end;
  const auto count = static_cast<unsigned long long>(find_.count());
  const auto ordinal = static_cast<unsigned long long>(current_ordinal_);
  if (find_text_[0] == '\0') {
    status[0] = '\0';
  } else if (!find_.done(log)) {
    const int percent = static_cast<int>(find_.progress(log) * 100);
    if (on_match) std::snprintf(status, sizeof status, "%llu of %llu\u2026 %d %%", ordinal, count, percent);
    else std::snprintf(status, sizeof status, "%llu found\u2026 %d %%", count, percent);
  } else if (count == 0) {
    std::snprintf(status, sizeof status, "No matches");
  } else if (on_match) {
    std::snprintf(status, sizeof status, "%llu of %llu", ordinal, count);
  } else {
    std::snprintf(status, sizeof status, count == 1 ? "%llu match" : "%llu matches", count);
  }
  if (status[0] != '\0') {
    if (find_.done(log) && count == 0) ui::colored_line(status, ui::kRed);
    else ui::label(status);
  }
  ImGui::SameLine();
  if (ui::small_button("\u00D7##close_find")) {
    close_find();
    focus_view_ = true;
  }
}

void LogView::select_match(const LogText& log, const LogMatch& match) {
  anchor_ = match.begin;
  caret_ = match.end;
  caret_x_ = -1;
  current_ = match;
  current_ordinal_ = find_.ordinal(log, match);
  // Into view, in the middle of it when it has to move.
  const std::uint64_t row = rows_.row_of_offset(log, match.begin);
  const auto page = static_cast<std::uint64_t>(visible_rows_);
  if (row < first_row_ || row >= first_row_ + page) scroll_to(log, row > page / 2 ? row - page / 2 : 0);
}

void LogView::follow_find(const LogText& log) {
  const int step = std::exchange(find_step_, 0);
  if (!find_open_ || log.empty()) return;
  if (jump_pending_) {
    // A match before the start is taken only once nothing after it can turn up.
    const std::optional<LogMatch> m = find_.next(log, jump_from_);
    if (m && (m->begin >= jump_from_ || find_.done(log))) {
      select_match(log, *m);
      jump_pending_ = false;
    } else if (find_.done(log)) {
      jump_pending_ = false;
    }
  }
  if (step == 0) return;
  jump_pending_ = false;
  const std::size_t from = selection_begin();
  const std::optional<LogMatch> m =
      step > 0 ? find_.next(log, from + (selection_end() > from ? 1 : 0)) : find_.previous(log, from);
  if (m) select_match(log, *m);
}

}  // namespace vexlo
