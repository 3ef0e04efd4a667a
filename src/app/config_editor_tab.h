// The Config Editor tab: the device's two configuration documents, read back from the
// device or loaded from disk, edited, checked and uploaded. The actions a click triggers
// are plain functions of ConfigEditorModel (config/config_documents.h), so tests drive them
// without a window too; here is what draws them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config_documents.h"
#include "config/json_check.h"
#include "config/line_diff.h"

namespace vexlo {

class JobRunner;
struct TabServices;

// The tab's state: the documents and their file work (ConfigEditorModel), and what the
// editor keeps between frames.
struct ConfigEditorState : ConfigEditorModel {
  // The editor's last look at the active document while the field had the keyboard: its
  // line count, and that every glyph was in the atlas. Used again while nothing it depends
  // on has changed, so a frame need not read a large document through (see draw_editor).
  struct EditorScanKey {
    ConfigDoc doc = ConfigDoc::Factory;
    std::uint64_t replacements = 0, edits = 0;
    const char* data = nullptr;
    std::size_t size = 0;
    const void* font = nullptr;
    float scale = 0;
    int rebuilds = 0;
    bool valid = false;
    friend bool operator==(const EditorScanKey&, const EditorScanKey&) = default;
  };
  EditorScanKey editor_scan;
  std::size_t editor_lines = 1;
  std::uint64_t editor_edits = 0;    // edits made in the editor field
  bool editor_had_keyboard = false;  // the field had the keyboard at the end of the last frame
  float below_editor = 0;            // the height of what the tab draws under the editor, measured
  // Where each document's cursor was when the editor last brought it into view; a cursor
  // that has not moved since is left where the operator scrolled. One per document, so a
  // switch with both cursors at the same offset still shows the new document's cursor.
  int seen_cursor[2] = {-1, -1};
  int scroll_waits = 0;  // frames the view has waited for its area to reach the cursor
  // "Remove the byte-order mark" was clicked for this document: the editor takes it off as an
  // edit of its own, which the field's undo puts back.
  std::optional<ConfigDoc> remove_bom;

  // "Changes": the active document's line differences from its sent text, shown in place
  // of the editor while on.
  bool show_changes = false;
};

// The open question, in a modal box over the whole window; nothing when none is open.
void draw_unsent_question(TabServices& services, ConfigEditorState& state);

// Why "▶  Validate and Upload" cannot be clicked for `factory` and `current` (none when left
// out), one sentence a line; "" when it can.
std::string config_upload_blocked(const TabServices& services, const std::string& factory, const std::string* current);
// "⟳  Extract from device" can be clicked: the tool is there and nothing runs.
bool config_extract_enabled(const TabServices& services);

// `log_reserve`: the height the log below the tab keeps (ToolApp::log_reserve); the editor
// gives up what it can of its own height before the log goes under it.
void draw_config_editor_tab(TabServices& services, ConfigEditorState& state, float log_reserve);

}  // namespace vexlo
