/*
 * Validates and converts text around one decoder, next_sequence, which reports either a code point
 * or how many bytes of an ill-formed sequence to step over. The prefix check alternates between
 * skipping ASCII in blocks and decoding one sequence, and both validation and the lossy copy rest
 * on it. The conversions hold no state between calls, so text arriving in pieces has to be cut at
 * a sequence boundary first, which the incomplete tail count makes possible.
 */
#include "platform/utf8.h"

#include <cstdint>
#include <cstring>

namespace vexlo {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Sequence {
  int length;  // bytes of the valid sequence, or of the maximal ill-formed subpart (at least 1)
  bool valid;
  char32_t code_point;
};

// Decodes the sequence at `p` (p < end) by the well-formed byte table of Unicode 3.9.
Sequence next_sequence(const unsigned char* p, const unsigned char* end) noexcept {
  const unsigned lead = p[0];
  if (lead < 0x80) return {1, true, lead};
  int trailing;
  unsigned low = 0x80, high = 0xBF;
  char32_t cp;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII; they and stray
  // continuation bytes fall through to the one-byte failure below.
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
    return {1, false, 0};
  }
  for (int i = 1; i <= trailing; ++i) {
    // On failure the length covers only the bytes accepted so far: E2 82 41 gives 2, so the 41 is
    // decoded afresh as a letter. The end test comes first, since p[i] may not be read there.
    if (p + i == end || p[i] < low || p[i] > high) return {i, false, 0};
    cp = (cp << 6) | (p[i] & 0x3F);
    // Only the first trailing byte has a narrowed range; later ones take any continuation byte.
    low = 0x80;
    high = 0xBF;
  }
  // For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
  return {trailing + 1, true, cp};
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Skips ASCII eight bytes at a time; returns the first byte with the high bit set, or end.
const unsigned char* skip_ascii(const unsigned char* p, const unsigned char* end) noexcept {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  while (end - p >= 32) {
    std::uint64_t words[4];
    // Copied through memcpy because p may have any alignment.
    std::memcpy(words, p, sizeof words);
    // A high bit somewhere in the block only ends this loop; the narrower ones below find the
    // exact byte.
    if ((words[0] | words[1] | words[2] | words[3]) & kHighBits) break;
    p += 32;
  }
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (word & kHighBits) break;
    p += 8;
  }
  while (p != end && *p < 0x80) ++p;
  return p;
}

}  // namespace

std::size_t utf8_valid_prefix_length(std::string_view bytes) noexcept {
  const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = begin + bytes.size();
  for (const unsigned char* p = begin;;) {
    p = skip_ascii(p, end);
    if (p == end) return bytes.size();
    const Sequence s = next_sequence(p, end);
    if (!s.valid) return static_cast<std::size_t>(p - begin);
    p += s.length;
  }
}

bool is_valid_utf8(std::string_view bytes) noexcept { return utf8_valid_prefix_length(bytes) == bytes.size(); }

std::size_t utf8_incomplete_tail(std::string_view bytes) noexcept {
  const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = begin + bytes.size();
  // Three bytes back is enough: the longest sequence has four, so an incomplete one has at most
  // three.
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const unsigned char* const lead = end - back;
    if ((*lead & 0xC0) == 0x80) continue;
    if (*lead < 0xC2 || *lead > 0xF4) return 0;
    // A prefix cut by the end is the only ill-formed subpart that reaches it.
    const Sequence s = next_sequence(lead, end);
    // E2 82 at the end gives length 2 at back 2, so 2 is returned. E0 80 fails after one byte and
    // gives 0, because no further byte could complete it.
    return !s.valid && static_cast<std::size_t>(s.length) == back ? back : 0;
  }
  return 0;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Valid runs are copied whole: most text that is not UTF-8 is mostly ASCII.
  for (;;) {
    const std::size_t valid = utf8_valid_prefix_length(bytes);
    out.append(bytes.substr(0, valid));
    bytes.remove_prefix(valid);
    if (bytes.empty()) return out;
    const auto* const p = reinterpret_cast<const unsigned char*>(bytes.data());
    // The length is at least 1 even for ill-formed input, so the loop always advances.
    bytes.remove_prefix(static_cast<std::size_t>(next_sequence(p, p + bytes.size()).length));
    append_utf8(out, kReplacement);
  }
}

std::string utf16_to_utf8_lossy(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600.
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view bytes) {
  std::u16string out;
  // Enough for any input: one unit comes from at least one byte, and a surrogate pair from four.
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p != end) {
    const Sequence s = next_sequence(p, end);
    const char32_t cp = s.valid ? s.code_point : kReplacement;
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    p += s.length;
  }
  return out;
}

}  // namespace vexlo
