#include "config/config_documents.h"

#include <utility>

#include "platform/file_ops.h"
#include "platform/utf8.h"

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

}  // namespace vexlo
