// UTF-8 checks and the lossy conversions used wherever bytes from outside become text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vexlo {

// One sequence read by Unicode's table of well-formed UTF-8 byte sequences.
struct Utf8Sequence {
  std::size_t length;  // of the valid sequence, or of the maximal ill-formed subpart (at least 1)
  bool valid;
  char32_t code_point;  // U+FFFD when not valid
};

// The sequence that starts at `p` (p < end). Inline: the log view, the JSON check and the
// glyph check decode in their inner loops.
inline Utf8Sequence utf8_decode(const char* p, const char* end) noexcept {
  const auto* const s = reinterpret_cast<const unsigned char*>(p);
  const auto* const e = reinterpret_cast<const unsigned char*>(end);
  const unsigned lead = s[0];
  if (lead < 0x80) return {1, true, lead};
  std::size_t trailing;
  unsigned low = 0x80, high = 0xBF;
  char32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trailing = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trailing = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return {1, false, 0xFFFD};
  }
  for (std::size_t i = 1; i <= trailing; ++i) {
    if (s + i == e || s[i] < low || s[i] > high) return {i, false, 0xFFFD};
    cp = (cp << 6) | (s[i] & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {trailing + 1, true, cp};
}

// The first byte at or after `p` that is not ASCII, or `end`. A word at a time and 32 bytes
// at a step: every line a tool writes goes through it, and nearly all are ASCII. The runner's
// target (within 1.3x of a plain read loop, lines dropped) needs it: byte by byte the reader
// spends more on this scan than on the reads.
inline const char* skip_ascii(const char* p, const char* end) noexcept {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  while (end - p >= 32) {
    std::uint64_t words[4];
    std::memcpy(words, p, sizeof words);
    if ((words[0] | words[1] | words[2] | words[3]) & kHighBits) break;
    p += 32;
  }
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (word & kHighBits) break;
    p += 8;
  }
  while (p != end && static_cast<unsigned char>(*p) < 0x80) ++p;
  return p;
}

// True when every byte of `bytes` is ASCII.
inline bool is_ascii(std::string_view bytes) noexcept {
  return skip_ascii(bytes.data(), bytes.data() + bytes.size()) == bytes.data() + bytes.size();
}

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes) noexcept;

// `text` with the ASCII capitals made small; every other byte as it is.
std::string ascii_lower(std::string text);

// The length of the longest prefix of `bytes` that is well-formed UTF-8: where the first
// ill-formed sequence starts, or the size when there is none.
std::size_t utf8_valid_prefix_length(std::string_view bytes) noexcept;

// How many bytes at the end of `bytes` begin a well-formed sequence that they do not
// complete (0 to 3): text cut while it is being written.
std::size_t utf8_incomplete_tail(std::string_view bytes) noexcept;

// `bytes` with every maximal ill-formed subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// UTF-16 to UTF-8, with every unpaired surrogate replaced by U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view units);

// UTF-8 to UTF-16, with every ill-formed subsequence replaced by U+FFFD.
std::u16string utf8_to_utf16(std::string_view bytes);

}  // namespace vexlo
