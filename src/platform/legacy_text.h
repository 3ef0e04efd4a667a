// Text that a program wrote in an encoding other than UTF-8, as UTF-8. Tools built without
// care for encodings write the system's narrow encoding to a pipe, and their lines must
// still reach the log.
#pragma once

#include <string>
#include <string_view>

namespace vexlo {

// `bytes`, which are not valid UTF-8, read as text and converted to UTF-8. Windows: read in
// the system's ANSI code page (GetACP), double-byte code pages included; where that code
// page is UTF-8 itself, or the conversion fails, as elsewhere. Elsewhere: every maximal
// ill-formed subsequence becomes U+FFFD, the rest is kept. Never fails.
std::string legacy_text_to_utf8(std::string_view bytes);

// The code page legacy_text_to_utf8 reads: the ANSI code page on Windows; 0 elsewhere, where
// bytes that are not UTF-8 are only marked.
unsigned legacy_code_page() noexcept;

}  // namespace vexlo
