#include "config/config_documents.h"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/file_ops.h"
#include "platform/local_time.h"
#include "platform/path_text.h"
#include "platform/utf8.h"
#include "runner/job_runner.h"
#include "staging/dist_paths.h"

namespace vexlo {
namespace {

// The whole file as document text, or the message of why not.
std::variant<std::string, std::string> read_document(const std::filesystem::path& path) {
  auto read = files::read_file(path);
  if (auto* error = std::get_if<OsError>(&read)) return std::variant<std::string, std::string>(std::in_place_index<1>, error->text());
  std::string& bytes = std::get<std::string>(read);
  if (auto problem = document_text_problem(bytes))
    return std::variant<std::string, std::string>(std::in_place_index<1>, *problem);
  return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(bytes));
}

}  // namespace

void ConfigEditorState::replace(ConfigDoc doc, std::string content) {
  text(doc) = std::move(content);
  sent(doc) = text(doc);
  validation(doc) = ValidationResult{};
  ++replacements;
  ++revision(doc);
}

std::optional<std::string> document_text_problem(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return std::string("stream did not contain valid UTF-8");
  // The toolkit's text field ends a text at its first NUL, so such a document would be
  // shown, checked and uploaded short. No JSON document holds one anyway.
  if (bytes.find('\0') != std::string_view::npos)
    return std::string("the file contains a NUL character, which the editor cannot hold");
  return std::nullopt;
}

void start_extraction(ConfigEditorState& state, JobRunner& runner, const std::filesystem::path& dist,
                      std::int64_t unix_seconds) {
  const std::filesystem::path dir = dist / "extracted" / ("editor_" + utc_stamp(unix_seconds));
  if (auto error = files::create_directories(dir)) {
    state.error_message = "Failed to create " + path_display(dir) + ": " + error->text();
    return;
  }
  state.error_message.reset();
  state.status_message = "Extracting \u2192 " + path_display(dir);
  state.pending_extract_dir = dir;
  runner.start(tool_path(dist, "extract_config.exe"), {"--method", "menu", "--output-dir", path_display(dir)}, dist);
}

void pick_up_extraction(ConfigEditorState& state, const JobRunner& runner) {
  if (!state.pending_extract_dir || runner.running) return;
  const std::filesystem::path dir = std::move(*state.pending_extract_dir);
  state.pending_extract_dir.reset();
  bool factory_found = false, current_found = false;

  auto opened = files::DirListing::open(dir);
  if (auto* listing = std::get_if<files::DirListing>(&opened)) {
    for (;;) {
      auto next = listing->next();
      auto* entry = std::get_if<std::optional<std::filesystem::path>>(&next);
      if (!entry || !*entry) break;  // the end, or a listing that cannot go on
      const std::optional<std::string> name = path_text_exact((*entry)->filename());
      if (!name) continue;
      ConfigDoc doc;
      if (name->starts_with("factory_config_") && name->ends_with(".json")) doc = ConfigDoc::Factory;
      else if (name->starts_with("current_config_") && name->ends_with(".json")) doc = ConfigDoc::Current;
      else continue;
      auto content = read_document(**entry);
      if (content.index() != 0) continue;  // unreadable or not text: skipped without a word
      state.replace(doc, std::move(std::get<0>(content)));
      (doc == ConfigDoc::Factory ? factory_found : current_found) = true;
    }
  }
  if (factory_found || current_found) {
    state.status_message = "Loaded from " + path_display(dir) + " (" + (factory_found ? "factory " : "") +
                           (current_found ? "current" : "") + ")";
  } else {
    state.status_message = "Extract produced no config files in " + path_display(dir);
  }
}

ConfigDoc load_target(const ConfigEditorState& state, const std::filesystem::path& path) {
  // Only ASCII letters are lower-cased: no other character lower-cases into one of the
  // letters of "factory" or "current" (the Kelvin sign goes to 'k', dotted capital I to 'i'
  // and a combining dot), so the rules come out as with full Unicode lower-casing.
  const std::string name = ascii_lower(path_text_exact(path.filename()).value_or(""));
  if (name.find("factory") != std::string::npos) return ConfigDoc::Factory;
  if (name.find("current") != std::string::npos) return ConfigDoc::Current;
  return state.active_doc;
}

namespace {

const char* doc_name(ConfigDoc doc) { return doc == ConfigDoc::Factory ? "factory_config.json" : "current_config.json"; }

// "factory_config.json has edits that were not uploaded." and the like, or empty when the
// documents named have none.
std::string unsent_edits_sentence_of(const ConfigEditorState& state, bool factory, bool current) {
  factory = factory && state.has_unsent_edits(ConfigDoc::Factory);
  current = current && state.has_unsent_edits(ConfigDoc::Current);
  if (factory && current) return "factory_config.json and current_config.json have edits that were not uploaded.";
  if (factory || current) return std::string(doc_name(factory ? ConfigDoc::Factory : ConfigDoc::Current)) +
                                 " has edits that were not uploaded.";
  return {};
}

}  // namespace

std::string unsent_edits_sentence(const ConfigEditorState& state) { return unsent_edits_sentence_of(state, true, true); }

void request_extraction(ConfigEditorState& state, JobRunner& runner, const std::filesystem::path& dist,
                        std::int64_t unix_seconds) {
  std::string sentence = unsent_edits_sentence_of(state, true, true);
  if (sentence.empty()) return start_extraction(state, runner, dist, unix_seconds);
  state.question = UnsentEditsQuestion{UnsentEditsQuestion::Then::Extract, sentence + " Replace them?", {}};
}

void request_load(ConfigEditorState& state, const std::filesystem::path& path) {
  const ConfigDoc doc = load_target(state, path);
  std::string sentence = unsent_edits_sentence_of(state, doc == ConfigDoc::Factory, doc == ConfigDoc::Current);
  if (sentence.empty()) return load_config_file(state, path);
  state.question = UnsentEditsQuestion{UnsentEditsQuestion::Then::Load, sentence + " Replace them?", path};
}

bool may_close_now(ConfigEditorState& state) {
  if (state.close_confirmed) return true;
  std::string sentence = unsent_edits_sentence_of(state, true, true);
  if (sentence.empty()) return true;
  state.question = UnsentEditsQuestion{UnsentEditsQuestion::Then::Close, sentence + " Close anyway?", {}};
  return false;
}

void answer_unsent_question(ConfigEditorState& state, JobRunner& runner, const std::filesystem::path& dist,
                            bool go_ahead, std::int64_t unix_seconds) {
  if (!state.question) return;
  const UnsentEditsQuestion question = std::move(*state.question);
  state.question.reset();
  if (!go_ahead) return;
  switch (question.then) {
    case UnsentEditsQuestion::Then::Extract:
      // Asked while the runner was idle, and nothing can start while the question is up.
      if (!runner.running) start_extraction(state, runner, dist, unix_seconds);
      break;
    case UnsentEditsQuestion::Then::Load: load_config_file(state, question.load_path); break;
    case UnsentEditsQuestion::Then::Close: state.close_confirmed = true; break;
  }
}

void load_config_file(ConfigEditorState& state, const std::filesystem::path& path) {
  auto content = read_document(path);
  if (content.index() != 0) {
    state.error_message = "Read failed: " + std::get<1>(content);
    return;
  }
  const std::string name = ascii_lower(path_text_exact(path.filename()).value_or(""));
  const std::string shown = path_display(path);
  if (name.find("factory") != std::string::npos) {
    state.replace(ConfigDoc::Factory, std::move(std::get<0>(content)));
    state.active_doc = ConfigDoc::Factory;
    state.status_message = "Loaded factory from " + shown;
  } else if (name.find("current") != std::string::npos) {
    state.replace(ConfigDoc::Current, std::move(std::get<0>(content)));
    state.active_doc = ConfigDoc::Current;
    state.status_message = "Loaded current from " + shown;
  } else {
    state.replace(state.active_doc, std::move(std::get<0>(content)));
    state.status_message = "Loaded into active view from " + shown;
  }
  state.error_message.reset();
}

void validate_and_upload(ConfigEditorState& state, JobRunner& runner, const std::filesystem::path& dist) {
  state.factory_validation = validate_json(state.factory_text);
  if (state.factory_validation.kind == ValidationResult::Invalid) {
    state.active_doc = ConfigDoc::Factory;
    state.error_message = "factory_config.json is not valid JSON \u2014 fix before upload.";
    return;
  }
  if (state.include_current) {
    state.current_validation = validate_json(state.current_text);
    if (state.current_validation.kind == ValidationResult::Invalid) {
      state.active_doc = ConfigDoc::Current;
      state.error_message =
          "current_config.json is not valid JSON \u2014 fix or uncheck \"Include current_config.json\".";
      return;
    }
  }
  const std::filesystem::path data = data_dir(dist);
  auto error = files::create_directories(data);
  // What a write or a staging that was killed left behind must not reach the device.
  if (!error) error = files::remove_temporaries(data);
  if (!error) error = files::write_file(data / "factory_config.json", state.factory_text);
  if (error) {
    state.error_message = "Failed to write factory_config.json: " + error->text();
    return;
  }
  if (state.include_current) {
    error = files::create_directories(data);
    if (!error) error = files::write_file(data / "current_config.json", state.current_text);
    if (error) {
      state.error_message = "Failed to write current_config.json: " + error->text();
      return;
    }
  } else if (auto removed = files::remove_file_if_present(data / "current_config.json")) {
    state.error_message = "Failed to remove existing current_config.json: " + removed->text();
    return;
  }
  state.error_message.reset();
  // What was written counts as sent only once the tool says it reached the device.
  if (!runner.running)
    state.upload_in_flight = ConfigEditorState::UploadInFlight{
        state.factory_text, state.include_current ? std::optional<std::string>(state.current_text) : std::nullopt};
  runner.start(tool_path(dist, "upload_filesystem.exe"), {"--silent"}, dist);
}

void upload_ended(ConfigEditorState& state, std::int32_t exit_code) {
  if (!state.upload_in_flight) return;
  ConfigEditorState::UploadInFlight sent = std::move(*state.upload_in_flight);
  state.upload_in_flight.reset();
  if (exit_code != 0) return;
  state.factory_sent = std::move(sent.factory);
  ++state.revision(ConfigDoc::Factory);
  if (sent.current) {
    state.current_sent = std::move(*sent.current);
    ++state.revision(ConfigDoc::Current);
  }
}

std::optional<double> update_changes(ConfigEditorState& state, double now) {
  std::optional<double> next;
  for (ConfigDoc doc : {ConfigDoc::Factory, ConfigDoc::Current}) {
    ConfigEditorState::Changes& changes = state.changes_of(doc);
    const ConfigEditorState::Changes::Key key{state.revision(doc), state.text(doc).size(), state.sent(doc).size()};
    if (key == changes.key) continue;
    const double settled_at = state.last_edit_at[doc == ConfigDoc::Factory ? 0 : 1] + kChangesSettle;
    if (now < settled_at) {
      next = std::min(next.value_or(settled_at - now), settled_at - now);
      continue;
    }
    changes.key = key;
    changes.old_text = state.sent(doc);
    changes.new_text = state.text(doc);
    changes.diff = diff_lines(changes.old_text, changes.new_text);
    changes.rows = fold_unchanged(changes.diff, 3);
  }
  return next;
}

std::string changes_summary(ConfigDoc doc, const LineDiff& diff) {
  const std::string name = doc == ConfigDoc::Factory ? "factory_config.json" : "current_config.json";
  if (diff.unchanged()) return name + ": no changes";
  std::string text = name + ": " + std::to_string(diff.changed) + (diff.changed == 1 ? " line changed" : " lines changed");
  // A line end is invisible in the editor: a count alone would leave the operator looking
  // for a change that cannot be seen.
  if (diff.end_only == diff.changed) text += diff.changed == 1 ? " (only its line end)" : " (only their line ends)";
  else if (diff.end_only > 0)
    text += " (" + std::to_string(diff.end_only) + (diff.end_only == 1 ? " only in its line end)" : " only in their line ends)");
  return text;
}

}  // namespace vexlo
