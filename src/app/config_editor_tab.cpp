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
#include "staging/dist_paths.h"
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
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

void ConfigEditorState::replace(ConfigDoc doc, std::string content) {
  document(doc).replace(std::move(content));
  ++replacements;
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

namespace {

// Runs `work` on the state's worker; the tab is disabled until finish_config_file_work
// takes its result in.
void start_file_work(ConfigEditorState& state, std::shared_ptr<ConfigFileWork> job, std::function<void()> work) {
  job->work.start([gate = state.worker_gate, work = std::move(work)] {
    if (gate) gate();
    work();
  });
  state.file_work = std::move(job);
}

// The documents an extraction left in `dir`, in the order the folder lists them.
void read_extraction(const std::filesystem::path& dir, std::vector<std::pair<ConfigDoc, std::string>>& found) {
  auto opened = files::DirListing::open(dir);
  auto* listing = std::get_if<files::DirListing>(&opened);
  if (!listing) return;
  for (;;) {
    auto next = listing->next();
    auto* entry = std::get_if<std::optional<std::filesystem::path>>(&next);
    if (!entry || !*entry) break;  // the end, or a listing that cannot go on
    const std::optional<std::string> name = path_text_exact((*entry)->filename());
    if (!name) continue;
    ConfigDoc doc;
    if (starts_with(*name, "factory_config_") && ends_with(*name, ".json")) doc = ConfigDoc::Factory;
    else if (starts_with(*name, "current_config_") && ends_with(*name, ".json")) doc = ConfigDoc::Current;
    else continue;
    auto content = read_document(**entry);
    if (content.index() != 0) continue;  // unreadable or not text: skipped without a word
    found.emplace_back(doc, std::move(std::get<0>(content)));
  }
}

void take_extraction(ConfigEditorState& state, ConfigFileWork& work) {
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

void pick_up_extraction(ConfigEditorState& state, const JobRunner& runner) {
  if (!state.pending_extract_dir || runner.running || state.file_work) return;
  auto job = std::make_shared<ConfigFileWork>();
  job->kind = ConfigFileWork::Kind::PickUp;
  job->what = "reading the extracted files";
  job->path = std::move(*state.pending_extract_dir);
  state.pending_extract_dir.reset();
  ConfigFileWork* at = job.get();
  start_file_work(state, std::move(job), [at] { read_extraction(at->path, at->found); });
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

// "factory_config.json has edits that were not uploaded." and the like, or empty when the
// documents named have none.
std::string unsent_edits_sentence_of(const ConfigEditorState& state, bool factory, bool current) {
  factory = factory && state.has_unsent_edits(ConfigDoc::Factory);
  current = current && state.has_unsent_edits(ConfigDoc::Current);
  if (factory && current) return "factory_config.json and current_config.json have edits that were not uploaded.";
  if (factory || current)
    return std::string(doc_name(factory ? ConfigDoc::Factory : ConfigDoc::Current)) +
           " has edits that were not uploaded.";
  return {};
}

}  // namespace

std::string unsent_edits_sentence(const ConfigEditorState& state) {
  return unsent_edits_sentence_of(state, true, true);
}

void request_extraction(ConfigEditorState& state, JobRunner& runner, const std::filesystem::path& dist,
                        std::int64_t unix_seconds) {
  std::string sentence = unsent_edits_sentence_of(state, true, true);
  if (sentence.empty()) return start_extraction(state, runner, dist, unix_seconds);
  state.question = UnsentEditsQuestion{UnsentEditsQuestion::Then::Extract, sentence + " Replace them?", {}};
}

void request_load(ConfigEditorState& state, const std::filesystem::path& path) {
  if (state.file_work) return;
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
  if (state.file_work) return;
  auto job = std::make_shared<ConfigFileWork>();
  job->kind = ConfigFileWork::Kind::Load;
  job->what = "loading " + path_display(path.filename());
  job->path = path;
  ConfigFileWork* at = job.get();
  start_file_work(state, std::move(job), [at] {
    auto content = read_document(at->path);
    if (content.index() == 0) at->text = std::move(std::get<0>(content));
    else at->problem = std::get<1>(content).text();
  });
}

namespace {

void take_loaded(ConfigEditorState& state, ConfigFileWork& work) {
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

void take_written(ConfigEditorState& state, ConfigFileWork& work, JobRunner& runner, bool start_tool) {
  if (work.error) {
    state.error_message = std::move(work.error);
    return;
  }
  state.error_message.reset();
  if (!start_tool) return;
  // What was written counts as sent only once the tool says it reached the device.
  if (!runner.running)
    state.upload_in_flight = ConfigEditorState::UploadInFlight{
        std::move(work.factory),
        work.include_current ? std::optional<std::string>(std::move(work.current)) : std::nullopt};
  runner.start(tool_path(work.dist, "upload_filesystem.exe"), {"--silent"}, work.dist);
}

}  // namespace

bool finish_config_file_work(ConfigEditorState& state, JobRunner& runner, bool start_tool) {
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

void validate_and_upload(ConfigEditorState& state, JobRunner& runner, const std::filesystem::path& dist) {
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

void upload_documents(ConfigEditorState& state, JobRunner& runner, const std::filesystem::path& dist,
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

void upload_ended(ConfigEditorState& state, std::int32_t exit_code) {
  if (!state.upload_in_flight) return;
  ConfigEditorState::UploadInFlight sent = std::move(*state.upload_in_flight);
  state.upload_in_flight.reset();
  if (exit_code != 0) return;
  state.factory.sent = std::move(sent.factory);
  ++state.factory.revision;
  if (sent.current) {
    state.current.sent = std::move(*sent.current);
    ++state.current.revision;
  }
}

std::optional<double> update_changes(ConfigEditorState& state, double now) {
  std::optional<double> next;
  for (ConfigDocument* doc : {&state.factory, &state.current}) {
    if (const std::optional<double> due = doc->update_changes(now)) next = std::min(next.value_or(*due), *due);
  }
  return next;
}

namespace {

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
  ImGui::SetItemDefaultFocus();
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
