#include "ui/editor_line_ends.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imgui_internal.h"

namespace vexlo::ui {
namespace {

bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key)); }

// Key codes of the toolkit's text field, as its text editor takes them (imgui_widgets.cpp).
constexpr int kFieldKeyRedo = 0x20000B;
constexpr int kFieldKeyPageUp = 0x20000E;
constexpr int kFieldKeyPageDown = 0x20000F;
constexpr int kFieldKeyShift = 0x400000;

// Before the field acts: Page Up and Page Down move the cursor by the rows the editor's area
// shows (the field itself, as tall as its text, would take the whole text for a page; the
// tab keeps it from seeing the keys), and Ctrl+Shift+Z redoes as Ctrl+Y does.
void editor_keys_before(ImGuiInputTextState& edit, float area_h, float line_h) {
  const ImGuiIO& io = ImGui::GetIO();
  const bool up = key_pressed(ImGuiKey_PageUp), down = key_pressed(ImGuiKey_PageDown);
  if (up != down && !io.KeyCtrl && !io.KeyAlt) {
    const float text_h = area_h - 2 * ImGui::GetStyle().FramePadding.y;
    edit.Stb.row_count_per_page = std::max(static_cast<int>(text_h / line_h), 1);
    edit.OnKeyPressed((down ? kFieldKeyPageDown : kFieldKeyPageUp) | (io.KeyShift ? kFieldKeyShift : 0));
  }
  if (io.KeyMods == (ImGuiKeyModFlags_Ctrl | ImGuiKeyModFlags_Shift) && key_pressed(ImGuiKey_Z))
    edit.OnKeyPressed(kFieldKeyRedo);
}

bool is_crlf_at(const ImWchar* w, int length, int pos) {
  return pos >= 0 && pos + 1 < length && w[pos] == '\r' && w[pos + 1] == '\n';
}

// Before the field acts: Backspace after a "\r\n", or Delete before one, takes both, as a
// selection of the two that the key then deletes (and undo puts back whole). Left alone when
// characters are typed in the same frame, since the field inserts those first; and where
// the field gives the key another meaning (Ctrl+Backspace deletes a word, which ends at a
// line end anyway; Shift+Delete cuts the selection).
void line_ends_before(ImGuiInputTextState& edit) {
  const ImGuiIO& io = ImGui::GetIO();
  if (io.InputQueueCharacters.Size > 0 || edit.HasSelection()) return;
  const int c = edit.Stb.cursor;
  int from = -1;
  if (key_pressed(ImGuiKey_Backspace) && !io.KeyCtrl && !io.KeySuper &&
      is_crlf_at(edit.TextW.Data, edit.CurLenW, c - 2))
    from = c - 2;
  else if (key_pressed(ImGuiKey_Delete) && !io.KeyShift && is_crlf_at(edit.TextW.Data, edit.CurLenW, c)) from = c;
  if (from < 0) return;
  edit.Stb.select_start = from;
  edit.Stb.select_end = from + 2;
  edit.Stb.cursor = from + 2;
}

// The line end Enter gives at `pos` (where its "\n" went in): that of the line it split, or
// for the last line the one before it; "\n" when the text has none.
bool crlf_line_here(const ImWchar* w, int length, int pos) {
  for (int i = pos + 1; i < length; ++i)
    if (w[i] == '\n') return w[i - 1] == '\r';
  for (int i = pos - 1; i > 0; --i)
    if (w[i] == '\n') return w[i - 1] == '\r';
  return false;
}

// After a paste: the field lets no "\r" of the clipboard in, so a copied "\r\n" would come
// back as "\n". The "\r"s are put back into what was pasted, in the paste's own undo step.
// Returns true when it changed the text, which it changes in `text` too.
bool restore_pasted_carriage_returns(ImGuiInputTextState& edit, std::string& text) {
  const ImGuiIO& io = ImGui::GetIO();
  const bool pasted = (io.KeyMods == ImGuiKeyModFlags_Ctrl && key_pressed(ImGuiKey_V)) ||
                      (io.KeyMods == ImGuiKeyModFlags_Shift && key_pressed(ImGuiKey_Insert));
  const char* clipboard = pasted ? ImGui::GetClipboardText() : nullptr;
  if (!clipboard || !std::strstr(clipboard, "\r\n")) return false;
  // What the field inserted: the clipboard's characters that its filter lets through, and
  // which of its line feeds had a carriage return before them.
  std::vector<ImWchar> inserted, restored;
  const char* const end = clipboard + std::strlen(clipboard);
  bool after_cr = false;
  for (const char* p = clipboard; p < end;) {
    unsigned int c = 0;
    p += ImTextCharFromUtf8(&c, p, end);
    if (c == 0) break;
    const bool kept = c > IM_UNICODE_CODEPOINT_MAX ? false : c >= 0x20 || c == '\n' || c == '\t';
    if (kept) {
      inserted.push_back(static_cast<ImWchar>(c));
      if (c == '\n' && after_cr) restored.push_back('\r');
      restored.push_back(static_cast<ImWchar>(c));
    }
    after_cr = c == '\r';
  }
  const int length = static_cast<int>(inserted.size());
  const int added = static_cast<int>(restored.size()) - length;
  const int start = edit.Stb.cursor - length;
  auto& undo = edit.Stb.undostate;
  if (added == 0 || start < 0 || undo.undo_point < 1 ||
      !std::equal(inserted.begin(), inserted.end(), edit.TextW.Data + start))
    return false;
  auto& record = undo.undo_rec[undo.undo_point - 1];
  if (record.where != start || record.delete_length != length || record.insert_length != 0) return false;
  if (edit.TextW.Size < edit.CurLenW + added + 1) edit.TextW.resize(edit.CurLenW + added + 1);
  ImWchar* w = edit.TextW.Data;
  std::memmove(w + edit.Stb.cursor + added, w + edit.Stb.cursor,
               static_cast<std::size_t>(edit.CurLenW - edit.Stb.cursor) * sizeof(ImWchar));
  std::copy(restored.begin(), restored.end(), w + start);
  edit.CurLenW += added;
  edit.CurLenA += added;
  w[edit.CurLenW] = 0;
  edit.Stb.cursor = edit.Stb.select_start = edit.Stb.select_end = start + static_cast<int>(restored.size());
  record.delete_length += added;
  const auto byte_start = static_cast<std::size_t>(ImTextCountUtf8BytesFromStr(w, w + start));
  const auto byte_length =
      static_cast<std::size_t>(ImTextCountUtf8BytesFromStr(inserted.data(), inserted.data() + length));
  std::string segment(
      static_cast<std::size_t>(ImTextCountUtf8BytesFromStr(restored.data(), restored.data() + restored.size())) + 1,
      '\0');
  restored.push_back(0);
  ImTextStrToUtf8(segment.data(), static_cast<int>(segment.size()), restored.data(), nullptr);
  segment.pop_back();
  text.replace(byte_start, byte_length, segment);
  return true;
}

// After the field acted: Enter in a "\r\n" line adds the "\r" before its "\n" (one step for
// undo); a cursor or selection end left between "\r" and "\n" (End, a click past a line's
// end, the arrows) goes before the "\r", or past the "\n" when moving right. Returns true
// when it changed the text, which it changes in `text` too.
bool line_ends_after(ImGuiInputTextState& edit, std::string& text) {
  bool changed = false;
  const ImGuiIO& io = ImGui::GetIO();
  const int c = edit.Stb.cursor;
  if ((key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter)) && !io.KeyCtrl && c >= 1 &&
      edit.TextW[c - 1] == '\n' && (c < 2 || edit.TextW[c - 2] != '\r') &&
      crlf_line_here(edit.TextW.Data, edit.CurLenW, c - 1)) {
    edit.Stb.cursor = edit.Stb.select_start = edit.Stb.select_end = c - 1;
    // The field has put away its flags for this frame; the text may grow as while it acts.
    const ImGuiInputTextFlags flags = edit.Flags;
    edit.Flags = static_cast<ImGuiInputTextFlags>(ImGuiInputTextFlags_Multiline) | ImGuiInputTextFlags_CallbackResize;
    edit.OnKeyPressed('\r');
    edit.Flags = flags;
    if (edit.Stb.cursor == c && edit.TextW[c - 1] == '\r') {
      auto& undo = edit.Stb.undostate;
      if (undo.undo_point >= 2) {
        auto& line_feed = undo.undo_rec[undo.undo_point - 2];
        const auto& carriage_return = undo.undo_rec[undo.undo_point - 1];
        if (line_feed.insert_length == 0 && carriage_return.insert_length == 0 &&
            line_feed.where == carriage_return.where) {
          line_feed.delete_length += carriage_return.delete_length;
          --undo.undo_point;
        }
      }
      text.insert(static_cast<std::size_t>(ImTextCountUtf8BytesFromStr(edit.TextW.Data, edit.TextW.Data + c - 1)), 1,
                  '\r');
      changed = true;
    }
    edit.Stb.cursor = edit.Stb.select_start = edit.Stb.select_end = std::min(c + 1, edit.CurLenW);
  }
  changed = restore_pasted_carriage_returns(edit, text) || changed;
  const int step = key_pressed(ImGuiKey_RightArrow) ? 1 : -1;
  for (int* pos : {&edit.Stb.cursor, &edit.Stb.select_start, &edit.Stb.select_end})
    if (is_crlf_at(edit.TextW.Data, edit.CurLenW, *pos - 1)) *pos += step;
  return changed;
}

}  // namespace

void editor_field_before(ImGuiID field, float area_h, float line_h) {
  if (ImGui::GetActiveID() == field && !ImGui::GetCurrentContext()->ActiveIdIsJustActivated)
    if (ImGuiInputTextState* edit = ImGui::GetInputTextState(field)) {
      editor_keys_before(*edit, area_h, line_h);
      line_ends_before(*edit);
    }
}

bool keep_line_ends_whole_after(ImGuiID field, std::string& text) {
  if (ImGui::GetActiveID() == field)
    if (ImGuiInputTextState* edit = ImGui::GetInputTextState(field)) return line_ends_after(*edit, text);
  return false;
}

std::optional<int> field_cursor(ImGuiID field) {
  if (ImGuiInputTextState* edit = ImGui::GetInputTextState(field); edit && ImGui::GetActiveID() == field)
    return edit->Stb.cursor;
  return std::nullopt;
}

int field_row(ImGuiID field, int cursor) {
  const ImGuiInputTextState* edit = ImGui::GetInputTextState(field);
  if (!edit) return 0;
  const ImWchar* w = edit->TextW.Data;
  return static_cast<int>(std::count(w, w + std::min(cursor, edit->CurLenW), static_cast<ImWchar>('\n')));
}

FieldEdit delete_first_character(ImGuiID field, ImWchar cp) {
  ImGuiInputTextState* edit = ImGui::GetActiveID() == field ? ImGui::GetInputTextState(field) : nullptr;
  if (!edit) return FieldEdit::NoField;
  if (edit->CurLenW < 1 || edit->TextW[0] != cp) return FieldEdit::NotDone;
  edit->Stb.cursor = edit->Stb.select_start = edit->Stb.select_end = 0;
  // The toolkit's own code for Delete in its text field (stb_textedit's K_DELETE).
  constexpr int kFieldDelete = 0x200008;
  edit->OnKeyPressed(kFieldDelete);
  if (edit->CurLenW >= 1 && edit->TextW[0] == cp) return FieldEdit::NotDone;  // the field did not take it
  return FieldEdit::Done;
}

}  // namespace vexlo::ui
