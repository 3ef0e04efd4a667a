// The JSON syntax check behind the Config Editor's "Validate" and every upload, and behind
// vexlo-jsoncheck. Strict RFC 8259 over UTF-8 text; the parsed value is never built.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo {

// What a document's indicator shows. NotChecked until a check runs; a check gives Valid, or
// Invalid with the message shown after "✗ ".
struct ValidationResult {
  enum Kind { NotChecked, Valid, Invalid };

  Kind kind = NotChecked;
  std::string message;  // only for Invalid

  static ValidationResult valid() { return {Valid, {}}; }
  static ValidationResult invalid(std::string message) { return {Invalid, std::move(message)}; }

  friend bool operator==(const ValidationResult&, const ValidationResult&) = default;
};

// Where and why a text stopped being JSON. The position is just after the byte the reader
// stopped on (or the end of the text): `line` counts line feeds from 1, `column` counts the
// bytes since the last line feed.
struct JsonSyntaxError {
  const char* description;  // a static string, e.g. "expected `,` or `]`"
  std::size_t offset;       // bytes before the position
  std::size_t line;
  std::size_t column;

  // "{description} at line {line} column {column}"
  std::string text() const;
};

// True when `text` is empty or holds only Unicode White_Space (U+00A0 and U+3000 count).
bool is_blank(std::string_view text) noexcept;

// The first syntax error of `text` read as one JSON value, or nothing when it is valid JSON.
// Blankness is not its concern: "" gives "EOF while parsing a value". Linear time, constant
// stack (nesting is limited to 127 levels) and no allocation.
std::optional<JsonSyntaxError> find_json_error(std::string_view text) noexcept;

// Valid, or Invalid with "empty" for a blank text and "line {line}: {error text}" otherwise.
// Never NotChecked. The same verdict in every locale.
ValidationResult validate_json(std::string_view text);

}  // namespace vexlo
