#include "config/json_check.h"

#include <cstdint>
#include <cstring>

#include "platform/utf8.h"

namespace vexlo {

namespace {

using Byte = unsigned char;

// Opening a 128th level fails, so the stack never holds more than this.
constexpr int kMaxDepth = 127;

constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kExpectedColon = "expected `:`";
constexpr const char* kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr const char* kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr const char* kExpectedIdent = "expected ident";
constexpr const char* kExpectedValue = "expected value";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kNumberOutOfRange = "number out of range";
constexpr const char* kInvalidCodePoint = "invalid unicode code point";
constexpr const char* kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* kKeyMustBeString = "key must be a string";
constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr const char* kEndOfHexEscape = "unexpected end of hex escape";
constexpr const char* kTrailingComma = "trailing comma";
constexpr const char* kTrailingCharacters = "trailing characters";
constexpr const char* kRecursionLimit = "recursion limit exceeded";

// The digits of 2^1024 - 2^970, the halfway point between the largest double and the next
// power of two (309 digits before the point): a decimal at or above it rounds to infinity.
constexpr std::string_view kOverflowDigits =
    "1797693134862315807937289714053034150799341327100378269361737789804449682927647509466490179775"
    "8720709633028641669288791094655554785194040263065748867150582068190890200070838367627385484581"
    "7711531764475730270069855571366959622842914819860834936475292719074168444365510704342711559699"
    "508093042880177904174497792";
constexpr std::int64_t kOverflowExponent = 309;

constexpr bool is_ws(Byte c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
constexpr bool is_digit(Byte c) { return static_cast<Byte>(c - '0') < 10; }

// The first byte at or after `p` that is not a decimal digit.
inline const Byte* skip_digits(const Byte* p, const Byte* end) {
  while (p != end && is_digit(*p)) ++p;
  return p;
}

constexpr int hex_value(Byte c) {
  if (is_digit(c)) return c - '0';
  const Byte lower = c | 0x20;
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

// Where reading stopped: the byte it stopped on, or `end` when the text ran out.
struct Stop {
  const char* description = nullptr;
  const Byte* at = nullptr;
};

inline const Byte* skip_ws(const Byte* p, const Byte* end) {
  while (p != end && is_ws(*p)) ++p;
  return p;
}

// One UTF-8 sequence whose lead byte is at `p` (>= 0x80). Returns the byte after it, or
// nullptr with `stop` at the first byte that breaks it. The editor only ever holds UTF-8, but
// a string of other bytes must still fail: it is not a character, so it gets the description
// for a character that cannot be.
inline const Byte* skip_utf8_sequence(const Byte* p, const Byte* end, Stop& stop) {
  const Utf8Sequence s = utf8_decode(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end));
  if (s.valid) return p + s.length;
  // A lead byte that starts no sequence is the break itself; otherwise the break is the byte
  // after the well-formed part, which the end of the text may be.
  const Byte* const at = *p < 0xC2 || *p > 0xF4 ? p : p + s.length;
  stop = at == end ? Stop{kEofString, end} : Stop{kInvalidCodePoint, at};
  return nullptr;
}

// Four hex digits from `p`; the code unit, or -1 with `stop` set.
inline int read_hex4(const Byte* p, const Byte* end, Stop& stop) {
  // An escape that the end of the text cuts short is reported as that end, whatever its
  // last characters are: only four characters can be judged as hex digits.
  if (end - p < 4) {
    stop = {kEofString, end};
    return -1;
  }
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_value(p[i]);
    if (digit < 0) {
      stop = {kInvalidEscape, p + i};
      return -1;
    }
    value = value * 16 + digit;
  }
  return value;
}

// The escape whose backslash is at `p`. Returns the byte after it, or nullptr with `stop`.
const Byte* skip_escape(const Byte* p, const Byte* end, Stop& stop) {
  ++p;
  if (p == end) {
    stop = {kEofString, end};
    return nullptr;
  }
  switch (*p) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't': return p + 1;
    case 'u': break;
    default: stop = {kInvalidEscape, p}; return nullptr;
  }
  const int unit = read_hex4(p + 1, end, stop);
  if (unit < 0) return nullptr;
  p += 5;  // after the fourth digit
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    stop = {kLoneSurrogate, p - 1};
    return nullptr;
  }
  if (unit < 0xD800 || unit > 0xDBFF) return p;
  // A leading surrogate: the trailing half must follow at once as another \u escape.
  for (const Byte expected : {Byte{'\\'}, Byte{'u'}}) {
    if (p == end) {
      stop = {kEofString, end};
      return nullptr;
    }
    if (*p != expected) {
      stop = {kEndOfHexEscape, p};
      return nullptr;
    }
    ++p;
  }
  const int trailing = read_hex4(p, end, stop);
  if (trailing < 0) return nullptr;
  p += 4;
  if (trailing < 0xDC00 || trailing > 0xDFFF) {
    stop = {kLoneSurrogate, p - 1};
    return nullptr;
  }
  return p;
}

// The rest of a string whose opening quote is just before `p`. Returns the byte after the
// closing quote, or nullptr with `stop`.
inline const Byte* skip_string(const Byte* p, const Byte* end, Stop& stop) {
  for (;;) {
    if (p == end) {
      stop = {kEofString, end};
      return nullptr;
    }
    const Byte c = *p;
    if (c == '"') return p + 1;
    if (c == '\\') {
      p = skip_escape(p, end, stop);
      if (p == nullptr) return nullptr;
    } else if (c < 0x20) {
      stop = {kControlCharacter, p};
      return nullptr;
    } else if (c >= 0x80) {
      p = skip_utf8_sequence(p, end, stop);
      if (p == nullptr) return nullptr;
    } else {
      ++p;
    }
  }
}

// True when a number that follows the grammar (integer digits [int_begin, int_end), the 'e'
// at `exponent` or none, ending at `end`) has a magnitude past the largest double once
// rounded. Exact and locale-free: nothing is converted; the decimal exponent and, at the
// boundary, the digits are compared with the halfway point.
bool number_overflows(const Byte* int_begin, const Byte* int_end, const Byte* exponent, const Byte* end) {
  // The value is 0.d1d2d3... x 10^e, d1 being the first non-zero digit.
  std::int64_t scale;  // e without the written exponent
  const Byte* first = int_begin;
  while (first != int_end && *first == '0') ++first;
  if (first != int_end) {
    scale = int_end - first;
  } else {
    const Byte* digits_end = exponent != nullptr ? exponent : end;
    const Byte* fraction = int_end == digits_end ? int_end : int_end + 1;  // past the point
    first = fraction;
    while (first != digits_end && *first == '0') ++first;
    if (first == digits_end) return false;  // zero
    scale = -(first - fraction);
  }
  std::int64_t written = 0;
  if (exponent != nullptr) {
    const Byte* q = exponent + 1;
    const bool negative = *q == '-';
    if (*q == '+' || *q == '-') ++q;
    // Saturates far beyond any scale a text in memory can reach.
    for (; q != end; ++q) {
      if (written < 100'000'000'000'000'000) written = written * 10 + (*q - '0');
    }
    if (negative) written = -written;
  }
  const std::int64_t e = scale + written;
  if (e != kOverflowExponent) return e > kOverflowExponent;

  const Byte* digits_end = exponent != nullptr ? exponent : end;
  std::size_t i = 0;
  for (const Byte* q = first; q != digits_end; ++q) {
    if (*q == '.') continue;
    const Byte limit = i < kOverflowDigits.size() ? kOverflowDigits[i] : '0';
    if (*q != limit) return *q > limit;
    ++i;
  }
  // Equal so far: at or above the halfway point only if nothing of it is left.
  return i >= kOverflowDigits.size();
}

// A number starting at `p` ('-' or a digit). Returns the byte after it, or nullptr. A
// number that the end of the text cuts short ("-", "1.", "1e+") is reported as that end.
inline const Byte* skip_number(const Byte* p, const Byte* end, Stop& stop) {
  if (*p == '-') ++p;
  const Byte* const int_begin = p;
  if (p == end || !is_digit(*p)) {
    stop = p == end ? Stop{kEofValue, end} : Stop{kInvalidNumber, p};
    return nullptr;
  }
  if (*p == '0') {
    ++p;
    if (p != end && is_digit(*p)) {
      stop = {kInvalidNumber, p};
      return nullptr;
    }
  } else {
    p = skip_digits(p, end);
  }
  const Byte* const int_end = p;
  if (p != end && *p == '.') {
    ++p;
    if (p == end || !is_digit(*p)) {
      stop = p == end ? Stop{kEofValue, end} : Stop{kInvalidNumber, p};
      return nullptr;
    }
    p = skip_digits(p, end);
  }
  const Byte* exponent = nullptr;
  if (p != end && (*p | 0x20) == 'e') {
    exponent = p++;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !is_digit(*p)) {
      stop = p == end ? Stop{kEofValue, end} : Stop{kInvalidNumber, p};
      return nullptr;
    }
    p = skip_digits(p, end);
  }
  // Up to 308 integer digits and no exponent is always in range: skip the exact check.
  if ((exponent != nullptr || int_end - int_begin > 308) && number_overflows(int_begin, int_end, exponent, p)) {
    stop = {kNumberOutOfRange, p - 1};
    return nullptr;
  }
  return p;
}

// true, false or null, whose first letter is at `p`.
inline const Byte* skip_literal(const Byte* p, const Byte* end, Stop& stop) {
  const char* word = *p == 't' ? "true" : *p == 'f' ? "false" : "null";
  const std::size_t length = *p == 'f' ? 5 : 4;
  if (end - p >= 5) {
    // Four bytes at once; "false" then needs its 'e'.
    std::uint32_t head, expected;
    std::memcpy(&head, p, 4);
    std::memcpy(&expected, word, 4);
    if (head == expected && (length == 4 || p[4] == 'e')) return p + length;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (p + i == end) {
      stop = {kEofValue, end};
      return nullptr;
    }
    if (p[i] != static_cast<Byte>(word[i])) {
      stop = {kExpectedIdent, p + i};
      return nullptr;
    }
  }
  return p + length;  // not reached: the whole word matched above
}

JsonSyntaxError error_at(std::string_view text, const Stop& stop) {
  const auto* const begin = reinterpret_cast<const Byte*>(text.data());
  const std::size_t stopped = static_cast<std::size_t>(stop.at - begin);
  const std::size_t offset = stopped < text.size() ? stopped + 1 : text.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return {stop.description, offset, line, offset - line_start};
}

bool is_white_space_code_point(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string JsonSyntaxError::text() const {
  return std::string(description) + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

bool is_blank(std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const Byte*>(text.data());
  const auto* const end = p + text.size();
  while (p != end) {
    if (*p < 0x80) {
      if (!is_white_space_code_point(*p)) return false;
      ++p;
      continue;
    }
    // Every non-ASCII white space is a two- or three-byte sequence.
    const Utf8Sequence s = utf8_decode(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end));
    if (!s.valid || s.length > 3 || !is_white_space_code_point(s.code_point)) return false;
    p += s.length;
  }
  return true;
}

std::optional<JsonSyntaxError> find_json_error(std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const Byte*>(text.data());
  const auto* const end = p + text.size();
  // One entry per open array or object: true for an object.
  bool in_object[kMaxDepth];
  int depth = 0;
  Stop stop;

  p = skip_ws(p, end);

value:  // a value is due at p (white space skipped)
  if (p == end) {
    stop = {kEofValue, end};
    goto failed;
  }
  switch (*p) {
    case '{':
      if (depth == kMaxDepth) {
        stop = {kRecursionLimit, p};
        goto failed;
      }
      in_object[depth++] = true;
      p = skip_ws(p + 1, end);
      if (p == end) {
        stop = {kEofObject, end};
        goto failed;
      }
      if (*p == '}') {
        ++p;
        --depth;
        goto after_value;
      }
      if (*p != '"') {
        stop = {kKeyMustBeString, p};
        goto failed;
      }
      goto key;
    case '[':
      if (depth == kMaxDepth) {
        stop = {kRecursionLimit, p};
        goto failed;
      }
      in_object[depth++] = false;
      p = skip_ws(p + 1, end);
      if (p == end) {
        stop = {kEofList, end};
        goto failed;
      }
      if (*p == ']') {
        ++p;
        --depth;
        goto after_value;
      }
      goto value;
    case '"': p = skip_string(p + 1, end, stop); break;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': p = skip_number(p, end, stop); break;
    case 't':
    case 'f':
    case 'n': p = skip_literal(p, end, stop); break;
    default: stop = {kExpectedValue, p}; goto failed;
  }
  if (p == nullptr) goto failed;

after_value:  // a value has just ended at p
  p = skip_ws(p, end);
  if (depth == 0) {
    if (p == end) return std::nullopt;
    stop = {kTrailingCharacters, p};
    goto failed;
  }
  if (in_object[depth - 1]) {
    if (p == end) {
      stop = {kEofObject, end};
      goto failed;
    }
    if (*p == ',') {
      p = skip_ws(p + 1, end);
      if (p == end) {
        stop = {kEofValue, end};
        goto failed;
      }
      if (*p == '"') goto key;
      stop = {*p == '}' ? kTrailingComma : kKeyMustBeString, p};
      goto failed;
    }
    if (*p == '}') {
      ++p;
      --depth;
      goto after_value;
    }
    stop = {kExpectedObjectCommaOrEnd, p};
    goto failed;
  }
  if (p == end) {
    stop = {kEofList, end};
    goto failed;
  }
  if (*p == ',') {
    p = skip_ws(p + 1, end);
    if (p == end) {
      stop = {kEofValue, end};
      goto failed;
    }
    if (*p == ']') {
      stop = {kTrailingComma, p};
      goto failed;
    }
    goto value;
  }
  if (*p == ']') {
    ++p;
    --depth;
    goto after_value;
  }
  stop = {kExpectedListCommaOrEnd, p};
  goto failed;

key:  // an object key's opening quote is at p
  p = skip_string(p + 1, end, stop);
  if (p == nullptr) goto failed;
  p = skip_ws(p, end);
  if (p == end) {
    stop = {kEofObject, end};
    goto failed;
  }
  if (*p != ':') {
    stop = {kExpectedColon, p};
    goto failed;
  }
  p = skip_ws(p + 1, end);
  goto value;

failed:
  return error_at(text, stop);
}

ValidationResult validate_json(std::string_view text) {
  if (is_blank(text)) return ValidationResult::invalid("empty");
  const std::optional<JsonSyntaxError> error = find_json_error(text);
  if (!error) return ValidationResult::valid();
  return ValidationResult::invalid("line " + std::to_string(error->line) + ": " + error->text());
}

}  // namespace vexlo
