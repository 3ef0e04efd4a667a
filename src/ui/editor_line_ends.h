// The config editor's field, as the toolkit's multiline field does not have it: "\r\n" is one
// line end that no key may split (the field knows only "\n"), and the page keys go by the
// rows in view. Around the field the keys of each frame are looked at before and after it
// acts, in the field's own state.
#pragma once

#include <optional>
#include <string>

#include "imgui.h"

namespace vexlo::ui {

// Before the field `field` is drawn in an area `area_h` high with rows `line_h` apart: Page Up
// and Page Down move by the rows the area shows, Ctrl+Shift+Z redoes, and Backspace after a
// "\r\n", or Delete before one, takes both. Does nothing unless the field has had the
// keyboard since an earlier frame.
void editor_field_before(ImGuiID field, float area_h, float line_h);

// After it: Enter in a "\r\n" line gives "\r\n", a paste keeps the clipboard's "\r\n", no
// cursor rests inside a line end. True when it changed the text, which it changes in `text` too.
bool keep_line_ends_whole_after(ImGuiID field, std::string& text);

// The cursor of the field `field` (in characters) while it has the keyboard.
std::optional<int> field_cursor(ImGuiID field);

// The row (from 0) of the character `cursor` in the active field `field`.
int field_row(ImGuiID field, int cursor);

// Deletes the first character of the field `field` when it is `cp`, by the field's own Delete
// (one step for undo). NoField when the field does not have the keyboard.
enum class FieldEdit { NoField, NotDone, Done };
FieldEdit delete_first_character(ImGuiID field, ImWchar cp);

}  // namespace vexlo::ui
