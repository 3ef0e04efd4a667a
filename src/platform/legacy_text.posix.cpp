#include "platform/legacy_text.h"

#include "platform/utf8.h"

namespace vexlo {

// The pipes of a POSIX tool carry UTF-8 by convention; a locale's own encoding is not
// guessed, so what is not UTF-8 is marked where it stands and the rest kept.
std::string legacy_text_to_utf8(std::string_view bytes) { return utf8_lossy(bytes); }

unsigned legacy_code_page() noexcept { return 0; }

}  // namespace vexlo
