// libFuzzer target for the JSON check: it must never crash, hang or read outside its input,
// and its verdict must agree with RapidJSON's strict validating reader (UTF-8 checked,
// full-precision numbers, at most 127 levels), except where RapidJSON is known to differ
// from the rules we hold to. Those differences are listed here, each handled on its own:
//
//  1. A NUL byte. RapidJSON reads it as the end of the text; to us it is a byte like any
//     other, and never valid JSON. We only check that such a text is rejected.
//  2. A \u escape of a lone trailing surrogate (\uDC00 to \uDFFF). RapidJSON 1.1 lets it
//     through; we reject it like a lone leading one. The escape is rewritten as \u0041 in
//     both texts and the comparison made again.
//  3. The range of numbers. RapidJSON decides from the written exponent and digit count
//     (so it refuses 0e400 and lets 1.8e308 become infinity); we decide by the value. Every
//     number token is checked against strtod in the C locale instead, and RapidJSON is given
//     a copy of the text with each token replaced by one of the same verdict ("0" or "1e999",
//     or "x" where more number bytes follow and the text is invalid anyway).
//
// Build with clang (see CMakeLists.txt); run: json_check_fuzz fuzz/corpus/json_check
#include <rapidjson/reader.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/json_check.h"

namespace {

// Stops RapidJSON where we stop: when a 128th level is opened.
struct DepthLimit : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, DepthLimit> {
  int depth = 0;
  bool StartObject() { return ++depth <= 127; }
  bool EndObject(rapidjson::SizeType) {
    --depth;
    return true;
  }
  bool StartArray() { return ++depth <= 127; }
  bool EndArray(rapidjson::SizeType) {
    --depth;
    return true;
  }
};

bool rapidjson_accepts(std::string text) {
  // RapidJSON's UTF-8 check takes every byte of a sequence before judging it, so a sequence
  // cut short by the end reads up to three bytes past the terminating NUL: give it those.
  text.append(4, '\0');
  rapidjson::Reader reader;
  rapidjson::StringStream stream(text.c_str());
  DepthLimit handler;
  constexpr unsigned kFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag;
  return !reader.Parse<kFlags>(stream, handler).IsError();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_number_byte(char c) { return is_digit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; }

// Length of the longest JSON number at the start of `s` (0 when none starts there).
std::size_t number_length(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  if (i == s.size() || !is_digit(s[i])) return 0;
  if (s[i] == '0') {
    ++i;
  } else {
    while (i < s.size() && is_digit(s[i])) ++i;
  }
  if (i + 1 < s.size() && s[i] == '.' && is_digit(s[i + 1])) {
    i += 2;
    while (i < s.size() && is_digit(s[i])) ++i;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && is_digit(s[j])) {
      while (j < s.size() && is_digit(s[j])) ++j;
      i = j;
    }
  }
  return i;
}

bool overflows_by_strtod(std::string_view number) {
  const std::string copy(number);
  const double value = std::strtod(copy.c_str(), nullptr);
  return std::isinf(value);
}

// Difference 3: each number token outside strings replaced by one that RapidJSON judges as
// strtod does.
std::string numbers_normalised(std::string_view text) {
  std::string out;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (in_string) {
      out += c;
      if (c == '\\' && i + 1 < text.size()) {
        out += text[i + 1];
        i += 2;
        continue;
      }
      if (c == '"') in_string = false;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = true;
      out += c;
      ++i;
      continue;
    }
    const bool token_start = i == 0 || !is_number_byte(text[i - 1]);
    const std::size_t length = token_start ? number_length(text.substr(i)) : 0;
    if (length == 0) {
      out += c;
      ++i;
      continue;
    }
    const std::string_view number = text.substr(i, length);
    if (i + length < text.size() && is_number_byte(text[i + length])) {
      // Run into more number bytes ("1.2.3", "01", "1.e5"): no JSON text goes on like that,
      // and "x" stops RapidJSON there too (its long-fraction path has crashed on such).
      out += 'x';
    } else {
      out += overflows_by_strtod(number) ? "1e999" : "0";
    }
    i += length;
  }
  return out;
}

// Difference 2: where the \u escape of a lone trailing surrogate that we stopped on starts,
// or npos. Our reader gives this description for a trailing half only when it stands alone
// (after a leading half, the description means the second escape was no trailing half).
std::size_t lone_trailing_escape(std::string_view text, const vexlo::JsonSyntaxError& error) {
  if (std::string_view(error.description) != "lone leading surrogate in hex escape" || error.offset < 6) {
    return std::string_view::npos;
  }
  const std::size_t start = error.offset - 6;
  const std::string digits(text.substr(start + 2, 4));
  const unsigned long unit = std::strtoul(digits.c_str(), nullptr, 16);
  if (text.substr(start, 2) != "\\u" || unit < 0xDC00 || unit > 0xDFFF) return std::string_view::npos;
  return start;
}

[[noreturn]] void disagree(std::string_view text, bool ours, bool theirs, const char* detail) {
  std::fprintf(stderr, "verdicts differ (%s): validate_json %s, RapidJSON %s, on %zu bytes:\n", detail,
               ours ? "accepts" : "rejects", theirs ? "accepts" : "rejects", text.size());
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const vexlo::ValidationResult result = vexlo::validate_json(text);
  bool ours = result.kind == vexlo::ValidationResult::Valid;
  if (text.find('\0') != std::string::npos) {
    if (ours) disagree(text, ours, false, "a NUL byte is never valid");
    return 0;
  }
  // Rewrite lone trailing surrogates until our reader stops elsewhere (each pass removes one).
  for (;;) {
    const auto error = vexlo::find_json_error(text);
    if (!error) break;
    const std::size_t at = lone_trailing_escape(text, *error);
    if (at == std::string::npos) break;
    text.replace(at, 6, "\\u0041");
  }
  ours = vexlo::validate_json(text).kind == vexlo::ValidationResult::Valid;
  const bool theirs = rapidjson_accepts(numbers_normalised(text));
  if (ours != theirs) disagree(text, ours, theirs, "after the listed differences");
  return 0;
}
