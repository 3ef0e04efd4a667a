#include "config/config_documents.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_ops.h"
#include "platform/local_time.h"
#include "platform/path_text.h"
#include "platform/utf8.h"
#include "runner/job_runner.h"
#include "staging/dist_paths.h"

namespace vexlo {

const char* doc_name(ConfigDoc doc) {
  return doc == ConfigDoc::Factory ? "factory_config.json" : "current_config.json";
}

void ConfigDocument::replace(std::string content) {
  text = std::move(content);
  sent = text;
  validation = ValidationResult{};
  ++revision;
}

std::optional<double> ConfigDocument::update_changes(double now) {
  const DocumentChanges::Key key{revision, text.size(), sent.size()};
  if (key == changes.key) return std::nullopt;
  const double settled_at = last_edit_at + kChangesSettle;
  if (now < settled_at) return settled_at - now;
  changes.key = key;
  changes.old_text = sent;
  changes.new_text = text;
  changes.diff = diff_lines(changes.old_text, changes.new_text);
  changes.rows = fold_unchanged(changes.diff, 3);
  return std::nullopt;
}

std::optional<std::string> document_text_problem(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return std::string("stream did not contain valid UTF-8");
  // The toolkit's text field ends a text at its first NUL, so such a document would be
  // shown, checked and uploaded short. No JSON document holds one anyway.
  if (bytes.find('\0') != std::string_view::npos)
    return std::string("the file contains a NUL character, which the editor cannot hold");
  return std::nullopt;
}

Result<std::string> read_document(const std::filesystem::path& path) {
  Result<std::string> read = files::read_file(path);
  if (!read.ok()) return read;
  if (auto problem = document_text_problem(read.value())) return OsError{{}, 0, std::move(*problem)};
  return read;
}

std::string changes_summary(ConfigDoc doc, const LineDiff& diff) {
  const std::string name = doc_name(doc);
  if (diff.unchanged()) return name + ": no changes";
  std::string text =
      name + ": " + std::to_string(diff.changed) + (diff.changed == 1 ? " line changed" : " lines changed");
  // A line end is invisible in the editor: a count alone would leave the operator looking
  // for a change that cannot be seen.
  if (diff.end_only == diff.changed) text += diff.changed == 1 ? " (only its line end)" : " (only their line ends)";
  else if (diff.end_only > 0)
    text += " (" + std::to_string(diff.end_only) +
            (diff.end_only == 1 ? " only in its line end)" : " only in their line ends)");
  return text;
}

void ConfigEditorModel::replace(ConfigDoc doc, std::string content) {
  document(doc).replace(std::move(content));
  ++replacements;
}

void start_extraction(ConfigEditorModel& state, JobRunner& runner, const std::filesystem::path& dist,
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

namespace {

// Runs `work` on the state's worker; the tab is disabled until finish_config_file_work
// takes its result in.
void start_file_work(ConfigEditorModel& state, std::shared_ptr<ConfigFileWork> job, std::function<void()> work) {
  job->work.start([gate = state.worker_gate, work = std::move(work)] {
    if (gate) gate();
    work();
  });
  state.file_work = std::move(job);
}

// The documents an extraction left in `dir`, in the order the folder lists them.
void read_extraction(const std::filesystem::path& dir, std::vector<std::pair<ConfigDoc, std::string>>& found) {
  // A folder or a listing that cannot go on gives what it gave up to there.
  (void)files::for_each_entry(dir, [&](const std::filesystem::path& entry) -> std::optional<OsError> {
    const std::optional<std::string> name = path_text_exact(entry.filename());
    if (!name) return std::nullopt;
    ConfigDoc doc;
    if (name->starts_with("factory_config_") && name->ends_with(".json")) doc = ConfigDoc::Factory;
    else if (name->starts_with("current_config_") && name->ends_with(".json")) doc = ConfigDoc::Current;
    else return std::nullopt;
    Result<std::string> content = read_document(entry);
    if (!content.ok()) return std::nullopt;  // unreadable or not text: skipped without a word
    found.emplace_back(doc, std::move(content).value());
    return std::nullopt;
  });
}

void take_extraction(ConfigEditorModel& state, ConfigFileWork& work) {
  bool factory_found = false, current_found = false;
  for (auto& [doc, text] : work.found) {
    state.replace(doc, std::move(text));
    (doc == ConfigDoc::Factory ? factory_found : current_found) = true;
  }
  const std::filesystem::path& dir = work.path;
  if (factory_found || current_found) {
    state.status_message = "Loaded from " + path_display(dir) + " (" + (factory_found ? "factory " : "") +
                           (current_found ? "current" : "") + ")";
  } else {
    state.status_message = "Extract produced no config files in " + path_display(dir);
  }
}

}  // namespace

void pick_up_extraction(ConfigEditorModel& state, const JobRunner& runner) {
  if (!state.pending_extract_dir || runner.running || state.file_work) return;
  auto job = std::make_shared<ConfigFileWork>();
  job->kind = ConfigFileWork::Kind::PickUp;
  job->what = "reading the extracted files";
  job->path = std::move(*state.pending_extract_dir);
  state.pending_extract_dir.reset();
  ConfigFileWork* at = job.get();
  start_file_work(state, std::move(job), [at] { read_extraction(at->path, at->found); });
}

ConfigDoc load_target(const ConfigEditorModel& state, const std::filesystem::path& path) {
  // Only ASCII letters are lower-cased: no other character lower-cases into one of the
  // letters of "factory" or "current" (the Kelvin sign goes to 'k', dotted capital I to 'i'
  // and a combining dot), so the rules come out as with full Unicode lower-casing.
  const std::string name = ascii_lower(path_text_exact(path.filename()).value_or(""));
  if (name.find("factory") != std::string::npos) return ConfigDoc::Factory;
  if (name.find("current") != std::string::npos) return ConfigDoc::Current;
  return state.active_doc;
}

namespace {

// "factory_config.json has edits that were not uploaded." and the like, or empty when the
// documents named have none.
std::string unsent_edits_sentence_of(const ConfigEditorModel& state, bool factory, bool current) {
  factory = factory && state.has_unsent_edits(ConfigDoc::Factory);
  current = current && state.has_unsent_edits(ConfigDoc::Current);
  if (factory && current) return "factory_config.json and current_config.json have edits that were not uploaded.";
  if (factory || current)
    return std::string(doc_name(factory ? ConfigDoc::Factory : ConfigDoc::Current)) +
           " has edits that were not uploaded.";
  return {};
}

}  // namespace

std::string unsent_edits_sentence(const ConfigEditorModel& state) {
  return unsent_edits_sentence_of(state, true, true);
}

void request_extraction(ConfigEditorModel& state, JobRunner& runner, const std::filesystem::path& dist,
                        std::int64_t unix_seconds) {
  std::string sentence = unsent_edits_sentence_of(state, true, true);
  if (sentence.empty()) return start_extraction(state, runner, dist, unix_seconds);
  state.question = UnsentEditsQuestion{UnsentEditsQuestion::Then::Extract, sentence + " Replace them?", {}};
}

void request_load(ConfigEditorModel& state, const std::filesystem::path& path) {
  if (state.file_work) return;
  const ConfigDoc doc = load_target(state, path);
  std::string sentence = unsent_edits_sentence_of(state, doc == ConfigDoc::Factory, doc == ConfigDoc::Current);
  if (sentence.empty()) return load_config_file(state, path);
  state.question = UnsentEditsQuestion{UnsentEditsQuestion::Then::Load, sentence + " Replace them?", path};
}

bool may_close_now(ConfigEditorModel& state) {
  if (state.close_confirmed) return true;
  std::string sentence = unsent_edits_sentence_of(state, true, true);
  if (sentence.empty()) return true;
  state.question = UnsentEditsQuestion{UnsentEditsQuestion::Then::Close, sentence + " Close anyway?", {}};
  return false;
}

void answer_unsent_question(ConfigEditorModel& state, JobRunner& runner, const std::filesystem::path& dist,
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

void load_config_file(ConfigEditorModel& state, const std::filesystem::path& path) {
  if (state.file_work) return;
  auto job = std::make_shared<ConfigFileWork>();
  job->kind = ConfigFileWork::Kind::Load;
  job->what = "loading " + path_display(path.filename());
  job->path = path;
  ConfigFileWork* at = job.get();
  start_file_work(state, std::move(job), [at] {
    Result<std::string> content = read_document(at->path);
    if (content.ok()) at->text = std::move(content).value();
    else at->problem = content.error().text();
  });
}

namespace {

void take_loaded(ConfigEditorModel& state, ConfigFileWork& work) {
  if (!work.text) {
    state.error_message = "Read failed: " + work.problem.value_or("");
    return;
  }
  const std::filesystem::path& path = work.path;
  const std::string name = ascii_lower(path_text_exact(path.filename()).value_or(""));
  const std::string shown = path_display(path);
  if (name.find("factory") != std::string::npos) {
    state.replace(ConfigDoc::Factory, std::move(*work.text));
    state.active_doc = ConfigDoc::Factory;
    state.status_message = "Loaded factory from " + shown;
  } else if (name.find("current") != std::string::npos) {
    state.replace(ConfigDoc::Current, std::move(*work.text));
    state.active_doc = ConfigDoc::Current;
    state.status_message = "Loaded current from " + shown;
  } else {
    state.replace(state.active_doc, std::move(*work.text));
    state.status_message = "Loaded into active view from " + shown;
  }
  state.error_message.reset();
}

// On the worker: the documents into data/, as they were at the click.
void write_documents(ConfigFileWork& work) {
  const std::filesystem::path data = data_dir(work.dist);
  auto error = files::create_directories(data);
  // What a write or a staging that was killed left behind must not reach the device.
  if (!error) error = files::remove_temporaries(data);
  if (!error) error = files::write_file(data / "factory_config.json", work.factory);
  if (error) {
    work.error = "Failed to write factory_config.json: " + error->text();
    return;
  }
  if (work.include_current) {
    error = files::create_directories(data);
    if (!error) error = files::write_file(data / "current_config.json", work.current);
    if (error) work.error = "Failed to write current_config.json: " + error->text();
  } else if (auto removed = files::remove_file_if_present(data / "current_config.json")) {
    work.error = "Failed to remove existing current_config.json: " + removed->text();
  }
}

void take_written(ConfigEditorModel& state, ConfigFileWork& work, JobRunner& runner, bool start_tool) {
  if (work.error) {
    state.error_message = std::move(work.error);
    return;
  }
  state.error_message.reset();
  if (!start_tool) return;
  // What was written counts as sent only once the tool says it reached the device.
  if (!runner.running)
    state.upload_in_flight = ConfigEditorModel::UploadInFlight{
        std::move(work.factory),
        work.include_current ? std::optional<std::string>(std::move(work.current)) : std::nullopt};
  runner.start(tool_path(work.dist, "upload_filesystem.exe"), {"--silent"}, work.dist);
}

}  // namespace

bool finish_config_file_work(ConfigEditorModel& state, JobRunner& runner, bool start_tool) {
  if (!state.file_work) return false;
  if (!state.file_work->work.done()) return true;
  const std::shared_ptr<ConfigFileWork> job = std::move(state.file_work);
  state.file_work.reset();
  job->work.wait();
  switch (job->kind) {
    case ConfigFileWork::Kind::Load: take_loaded(state, *job); break;
    case ConfigFileWork::Kind::Write: take_written(state, *job, runner, start_tool); break;
    case ConfigFileWork::Kind::PickUp: take_extraction(state, *job); break;
  }
  return false;
}

void validate_and_upload(ConfigEditorModel& state, JobRunner& runner, const std::filesystem::path& dist) {
  if (state.file_work || runner.running) return;
  state.factory.validation = validate_json(state.factory.text);
  if (state.factory.validation.kind == ValidationResult::Invalid) {
    state.active_doc = ConfigDoc::Factory;
    state.error_message = "factory_config.json is not valid JSON \u2014 fix before upload.";
    return;
  }
  if (state.include_current) {
    state.current.validation = validate_json(state.current.text);
    if (state.current.validation.kind == ValidationResult::Invalid) {
      state.active_doc = ConfigDoc::Current;
      state.error_message =
          "current_config.json is not valid JSON \u2014 fix or uncheck \"Include current_config.json\".";
      return;
    }
  }
  upload_documents(state, runner, dist, state.factory.text,
                   state.include_current ? std::optional<std::string>(state.current.text) : std::nullopt);
}

void upload_documents(ConfigEditorModel& state, JobRunner& runner, const std::filesystem::path& dist,
                      std::string factory, std::optional<std::string> current) {
  if (state.file_work || runner.running) return;
  auto job = std::make_shared<ConfigFileWork>();
  job->kind = ConfigFileWork::Kind::Write;
  job->what = "writing data/";
  job->factory = std::move(factory);
  job->include_current = current.has_value();
  if (current) job->current = std::move(*current);
  job->dist = dist;
  ConfigFileWork* at = job.get();
  start_file_work(state, std::move(job), [at] { write_documents(*at); });
}

void upload_ended(ConfigEditorModel& state, std::int32_t exit_code) {
  if (!state.upload_in_flight) return;
  ConfigEditorModel::UploadInFlight sent = std::move(*state.upload_in_flight);
  state.upload_in_flight.reset();
  if (exit_code != 0) return;
  state.factory.sent = std::move(sent.factory);
  ++state.factory.revision;
  if (sent.current) {
    state.current.sent = std::move(*sent.current);
    ++state.current.revision;
  }
}

std::optional<double> update_changes(ConfigEditorModel& state, double now) {
  std::optional<double> next;
  for (ConfigDocument* doc : {&state.factory, &state.current}) {
    if (const std::optional<double> due = doc->update_changes(now)) next = std::min(next.value_or(*due), *due);
  }
  return next;
}

}  // namespace vexlo
