// UTF-8 checks and the lossy conversions used wherever bytes from outside become text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vexlo {

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
// Runs on every output line, so pure ASCII takes a word-at-a-time path.
bool is_valid_utf8(std::string_view bytes) noexcept;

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
