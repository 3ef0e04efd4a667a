// The Config Editor's two documents, factory_config.json and current_config.json, each one
// ConfigDocument: its text, the text as it was last loaded, extracted or uploaded, its check
// result and its line differences from that text. No toolkit and no worker: a file read
// here is read on the calling thread (the tab calls it on its worker).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/json_check.h"
#include "config/line_diff.h"
#include "platform/os_error.h"

namespace vexlo {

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

}  // namespace vexlo
