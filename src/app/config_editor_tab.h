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
#include "config/json_check.h"
#include "config/line_diff.h"

namespace vexlo {

class JobRunner;
struct TabServices;

enum class ConfigDoc { Factory, Current };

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
  std::string factory_text;
  std::string current_text;
  std::string status_message = "(not loaded)";
  std::optional<std::filesystem::path> pending_extract_dir;  // extraction not yet picked up
  std::optional<std::string> error_message;
  ValidationResult factory_validation;
  ValidationResult current_validation;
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

  // Each document's text as it was last loaded, extracted or uploaded: a text that differs
  // holds edits that would be lost without a question.
  std::string factory_sent;
  std::string current_sent;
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
  // of the editor while on. Each document's are worked out again only when its text or its
  // sent text changed: at once after a load, an extraction or an upload, and once the
  // operator has stopped typing for a moment after an edit, never in every frame.
  bool show_changes = false;
  struct Changes {
    struct Key {
      std::uint64_t revision = ~std::uint64_t{0};
      std::size_t text_size = 0, sent_size = 0;
      friend bool operator==(const Key&, const Key&) = default;
    };
    Key key;                         // of the texts they were worked out from
    std::string old_text, new_text;  // those texts: the lines point into them
    LineDiff diff;
    std::vector<DiffRow> rows;  // folded to three lines of context
  };
  Changes changes[2];
  std::uint64_t revisions[2] = {0, 0};  // bumped whenever a document's text or sent text changes
  double last_edit_at[2] = {-1e9, -1e9};  // toolkit time of each document's last edit in the editor

  std::string& text(ConfigDoc doc) { return doc == ConfigDoc::Factory ? factory_text : current_text; }
  const std::string& text(ConfigDoc doc) const { return doc == ConfigDoc::Factory ? factory_text : current_text; }
  std::string& sent(ConfigDoc doc) { return doc == ConfigDoc::Factory ? factory_sent : current_sent; }
  Changes& changes_of(ConfigDoc doc) { return changes[doc == ConfigDoc::Factory ? 0 : 1]; }
  std::uint64_t& revision(ConfigDoc doc) { return revisions[doc == ConfigDoc::Factory ? 0 : 1]; }
  bool has_unsent_edits(ConfigDoc doc) const {
    return text(doc) != (doc == ConfigDoc::Factory ? factory_sent : current_sent);
  }
  ValidationResult& validation(ConfigDoc doc) {
    return doc == ConfigDoc::Factory ? factory_validation : current_validation;
  }
  // Replaces a document's text; its check result no longer applies.
  void replace(ConfigDoc doc, std::string content);
};

// The UTF-8 encoding of U+FEFF, which Windows editors write at the start of a file: JSON does
// not allow it, and the editor draws it as nothing.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
inline bool starts_with_bom(std::string_view text) { return text.substr(0, 3) == kByteOrderMark; }

// Why a file's bytes cannot become a document, or none when they can.
std::optional<std::string> document_text_problem(std::string_view bytes);

// How long after the last edit a document's changes are worked out again, in seconds.
inline constexpr double kChangesSettle = 0.3;

// Works out again the changes of each document whose text or sent text changed since they
// were last worked out, unless it was edited in the editor less than kChangesSettle before
// `now` (toolkit time). Returns the seconds until one waiting that way is due, if any.
std::optional<double> update_changes(ConfigEditorState& state, double now);

// "factory_config.json: 3 lines changed", "current_config.json: no changes", and the lines
// whose only change is their end named: "1 line changed (only its line end)",
// "3 lines changed (1 only in its line end)".
std::string changes_summary(ConfigDoc doc, const LineDiff& diff);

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
