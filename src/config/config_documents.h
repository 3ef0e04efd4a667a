// The Config Editor's two documents, factory_config.json and current_config.json, each one
// ConfigDocument: its text, the text as it was last loaded, extracted or uploaded, its check
// result and its line differences from that text. Then the two held together with their
// file work on a worker (ConfigEditorModel): loading, extraction pick-up, upload and the
// questions about unsent edits. No toolkit: the Config Editor tab draws it.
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

#include "config/json_check.h"
#include "config/line_diff.h"
#include "platform/background_work.h"
#include "platform/os_error.h"

namespace vexlo {

class JobRunner;

enum class ConfigDoc { Factory, Current };

// "factory_config.json" or "current_config.json".
const char* doc_name(ConfigDoc doc);

// How long after the last edit a document's changes are worked out again, in seconds.
inline constexpr double kChangesSettle = 0.3;

// A document's line differences from its sent text, shown by "Changes".
struct DocumentChanges {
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

struct ConfigDocument {
  std::string text;
  // The text as it was last loaded, extracted or uploaded: a text that differs holds edits
  // that would be lost without a question.
  std::string sent;
  ValidationResult validation;
  std::uint64_t revision = 0;  // bumped whenever the text or the sent text changes
  double last_edit_at = -1e9;  // toolkit time of the last edit in the editor
  // Worked out again only when the text or the sent text changed: at once after a load, an
  // extraction or an upload, and once the operator has stopped typing for a moment after an
  // edit, never in every frame.
  DocumentChanges changes;

  bool has_unsent_edits() const { return text != sent; }
  // The text replaced from outside the editor: it counts as sent, its check result no
  // longer applies.
  void replace(std::string content);
  // Works out the changes again if the text or the sent text changed since they were last
  // worked out, unless it was edited in the editor less than kChangesSettle before `now`
  // (toolkit time); then returns the seconds until it is due.
  std::optional<double> update_changes(double now);
};

// The UTF-8 encoding of U+FEFF, which Windows editors write at the start of a file: JSON does
// not allow it, and the editor draws it as nothing.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
inline bool starts_with_bom(std::string_view text) { return text.substr(0, 3) == kByteOrderMark; }

// Why a file's bytes cannot become a document, or none when they can.
std::optional<std::string> document_text_problem(std::string_view bytes);

// The whole file as document text, or why not: the system's error, or (code 0) the
// document_text_problem of its bytes.
Result<std::string> read_document(const std::filesystem::path& path);

// "factory_config.json: 3 lines changed", "current_config.json: no changes", and the lines
// whose only change is their end named: "1 line changed (only its line end)",
// "3 lines changed (1 only in its line end)".
std::string changes_summary(ConfigDoc doc, const LineDiff& diff);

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

// The Config Editor's documents and the work on them that needs no window: loading,
// extraction pick-up, upload and the questions about unsent edits. The tab draws it.
struct ConfigEditorModel {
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
std::optional<double> update_changes(ConfigEditorModel& state, double now);

// "⟳  Extract from device": makes extracted/editor_<stamp> and starts the extraction into it.
void start_extraction(ConfigEditorModel& state, JobRunner& runner, const std::filesystem::path& dist,
                      std::int64_t unix_seconds);

// Once the runner is idle again, starts reading what a finished extraction left on the
// worker; finish_config_file_work takes it in.
void pick_up_extraction(ConfigEditorModel& state, const JobRunner& runner);

// Starts reading the file at `path` on the worker; once read (finish_config_file_work) it
// goes into the document its name points to. Nothing while other file work is in progress.
void load_config_file(ConfigEditorModel& state, const std::filesystem::path& path);

// Called on every frame: file work that has finished is taken in as the same work done at
// once would have been (the document replaced, the message shown, the upload tool started
// unless `start_tool` is false: the window is closing). True while it is still in progress.
bool finish_config_file_work(ConfigEditorModel& state, JobRunner& runner, bool start_tool = true);

// The document a file loaded from `path` goes into, by its name or else the active one.
ConfigDoc load_target(const ConfigEditorModel& state, const std::filesystem::path& path);

// "⟳  Extract from device" clicked: starts the extraction, or first asks when either
// document has edits that were not uploaded.
void request_extraction(ConfigEditorModel& state, JobRunner& runner, const std::filesystem::path& dist,
                        std::int64_t unix_seconds);

// A file picked with "📂  Load from file…": loads it, or first asks when its document has
// edits that were not uploaded.
void request_load(ConfigEditorModel& state, const std::filesystem::path& path);

// "factory_config.json has edits that were not uploaded." (or both documents named), or ""
// when neither document has such edits.
std::string unsent_edits_sentence(const ConfigEditorModel& state);

// The window is asked to close: true when it may close now; otherwise (edits not uploaded,
// no answer yet) false, with the question asked.
bool may_close_now(ConfigEditorModel& state);

// The operator's answer to the open question: `go_ahead` is "Replace" or "Close anyway",
// otherwise "Keep editing". Does what waited, or nothing.
void answer_unsent_question(ConfigEditorModel& state, JobRunner& runner, const std::filesystem::path& dist,
                            bool go_ahead, std::int64_t unix_seconds);

// "▶  Validate and Upload": checks, then writes data/ on the worker; once written
// (finish_config_file_work), starts upload_filesystem.exe.
void validate_and_upload(ConfigEditorModel& state, JobRunner& runner, const std::filesystem::path& dist);

// Writes `factory` and `current` (none: current_config.json is left out) into data/ on the
// worker without checking them again, then uploads them as validate_and_upload does.
void upload_documents(ConfigEditorModel& state, JobRunner& runner, const std::filesystem::path& dist,
                      std::string factory, std::optional<std::string> current);

// A job ended with `exit_code`: when it was the upload validate_and_upload started, the
// texts it wrote count as sent on success (0), and stay unsent otherwise (a failure, a
// stop, a tool that could not start).
void upload_ended(ConfigEditorModel& state, std::int32_t exit_code);

}  // namespace vexlo
