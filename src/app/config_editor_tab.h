// The Config Editor tab: the device's two configuration documents, read back from the
// device or loaded from disk, edited, checked and uploaded. The actions a click triggers
// are plain functions, so tests drive them without a window too.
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

#include "app/background_work.h"
#include "config/config_documents.h"
#include "config/json_check.h"
#include "config/line_diff.h"

namespace vexlo {

class JobRunner;
struct TabServices;

// Asked before edits that were not uploaded would be replaced, or the window closed over
// them; what was about to happen waits for the answer.
struct UnsentEditsQuestion {
  enum class Then { Extract, Load, Close };
  Then then = Then::Extract;
  std::string message;
  std::filesystem::path load_path;  // Load: the file picked
};

// The Config Editor's file work on its worker: a file being loaded, the documents being
// written into data/ for an upload, or an extraction's files being read back. The tab is
// disabled meanwhile, so the documents it will change stay as they were at the click.
struct ConfigFileWork {
  enum class Kind { Load, Write, PickUp };
  Kind kind = Kind::Load;
  std::string what;            // for the status bar: "writing data/"
  std::filesystem::path path;  // Load: the file; PickUp: the folder
  // Load: the text, or why the file cannot be one.
  std::optional<std::string> text, problem;
  // Write: the texts as at the click, and the failure if any.
  std::string factory, current;
  bool include_current = true;
  std::optional<std::string> error;
  std::filesystem::path dist;
  // PickUp: the documents read, in the order they were listed.
  std::vector<std::pair<ConfigDoc, std::string>> found;
  BackgroundWork work;  // last: gone, and so joined, before what it writes into

  // "Writing data/…"
  std::string status() const {
    std::string text = what;
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text + "\u2026";
  }
};

struct ConfigEditorState {
  ConfigDocument factory;
  ConfigDocument current;
  std::string status_message = "(not loaded)";
  std::optional<std::filesystem::path> pending_extract_dir;  // extraction not yet picked up
  std::optional<std::string> error_message;
  ConfigDoc active_doc = ConfigDoc::Factory;
  bool include_current = true;

  // Bumped whenever a document's text is replaced from outside the editor, so the editor
  // drops what it holds of the old text (the toolkit keeps its own copy while focused).
  std::uint64_t replacements = 0;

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

  // The texts the upload in progress wrote to data/ (current: none when left out); they
  // become the sent texts when it ends with exit code 0.
  struct UploadInFlight {
    std::string factory;
    std::optional<std::string> current;
  };
  std::optional<UploadInFlight> upload_in_flight;
  std::optional<UnsentEditsQuestion> question;
  bool close_confirmed = false;  // "Close anyway"

  std::shared_ptr<ConfigFileWork> file_work;  // in progress; none when idle
  // Run on the worker before its work: tests hold it there to watch the window meanwhile.
  std::function<void()> worker_gate;

  // "Changes": the active document's line differences from its sent text, shown in place
  // of the editor while on.
  bool show_changes = false;

  ConfigDocument& document(ConfigDoc doc) { return doc == ConfigDoc::Factory ? factory : current; }
  const ConfigDocument& document(ConfigDoc doc) const { return doc == ConfigDoc::Factory ? factory : current; }
  std::string& text(ConfigDoc doc) { return document(doc).text; }
  const std::string& text(ConfigDoc doc) const { return document(doc).text; }
  ValidationResult& validation(ConfigDoc doc) { return document(doc).validation; }
  bool has_unsent_edits(ConfigDoc doc) const { return document(doc).has_unsent_edits(); }
  // Replaces a document's text from outside the editor (ConfigDocument::replace).
  void replace(ConfigDoc doc, std::string content);
};

// Works out again the changes of each document whose text or sent text changed since they
// were last worked out, unless it was edited in the editor less than kChangesSettle before
// `now` (toolkit time). Returns the seconds until one waiting that way is due, if any.
std::optional<double> update_changes(ConfigEditorState& state, double now);

// "⟳  Extract from device": makes extracted/editor_<stamp> and starts the extraction into it.
void start_extraction(ConfigEditorState& state, JobRunner& runner, const std::filesystem::path& dist,
                      std::int64_t unix_seconds);

// Once the runner is idle again, starts reading what a finished extraction left on the
// worker; finish_config_file_work takes it in.
void pick_up_extraction(ConfigEditorState& state, const JobRunner& runner);

// Starts reading the file at `path` on the worker; once read (finish_config_file_work) it
// goes into the document its name points to. Nothing while other file work is in progress.
void load_config_file(ConfigEditorState& state, const std::filesystem::path& path);

// Called on every frame: file work that has finished is taken in as the same work done at
// once would have been (the document replaced, the message shown, the upload tool started
// unless `start_tool` is false: the window is closing). True while it is still in progress.
bool finish_config_file_work(ConfigEditorState& state, JobRunner& runner, bool start_tool = true);

// The document a file loaded from `path` goes into, by its name or else the active one.
ConfigDoc load_target(const ConfigEditorState& state, const std::filesystem::path& path);

// "⟳  Extract from device" clicked: starts the extraction, or first asks when either
// document has edits that were not uploaded.
void request_extraction(ConfigEditorState& state, JobRunner& runner, const std::filesystem::path& dist,
                        std::int64_t unix_seconds);

// A file picked with "📂  Load from file…": loads it, or first asks when its document has
// edits that were not uploaded.
void request_load(ConfigEditorState& state, const std::filesystem::path& path);

// "factory_config.json has edits that were not uploaded." (or both documents named), or ""
// when neither document has such edits.
std::string unsent_edits_sentence(const ConfigEditorState& state);

// The window is asked to close: true when it may close now; otherwise (edits not uploaded,
// no answer yet) false, with the question asked.
bool may_close_now(ConfigEditorState& state);

// The operator's answer to the open question: `go_ahead` is "Replace" or "Close anyway",
// otherwise "Keep editing". Does what waited, or nothing.
void answer_unsent_question(ConfigEditorState& state, JobRunner& runner, const std::filesystem::path& dist,
                            bool go_ahead, std::int64_t unix_seconds);

// The open question, in a modal box over the whole window; nothing when none is open.
void draw_unsent_question(TabServices& services, ConfigEditorState& state);

// "▶  Validate and Upload": checks, then writes data/ on the worker; once written
// (finish_config_file_work), starts upload_filesystem.exe.
void validate_and_upload(ConfigEditorState& state, JobRunner& runner, const std::filesystem::path& dist);

// Writes `factory` and `current` (none: current_config.json is left out) into data/ on the
// worker without checking them again, then uploads them as validate_and_upload does.
void upload_documents(ConfigEditorState& state, JobRunner& runner, const std::filesystem::path& dist,
                      std::string factory, std::optional<std::string> current);

// Why "▶  Validate and Upload" cannot be clicked for `factory` and `current` (none when left
// out), one sentence a line; "" when it can.
std::string config_upload_blocked(const TabServices& services, const std::string& factory, const std::string* current);
// "⟳  Extract from device" can be clicked: the tool is there and nothing runs.
bool config_extract_enabled(const TabServices& services);

// A job ended with `exit_code`: when it was the upload validate_and_upload started, the
// texts it wrote count as sent on success (0), and stay unsent otherwise (a failure, a
// stop, a tool that could not start).
void upload_ended(ConfigEditorState& state, std::int32_t exit_code);

// `log_reserve`: the height the log below the tab keeps (ToolApp::log_reserve); the editor
// gives up what it can of its own height before the log goes under it.
void draw_config_editor_tab(TabServices& services, ConfigEditorState& state, float log_reserve);

}  // namespace vexlo
