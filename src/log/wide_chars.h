// Code points that take two cells in a monospace grid, as terminals draw them: East Asian
// Width W or F, from the table generated out of the Unicode data at build time.
#pragma once

#include <algorithm>
#include <iterator>

#include "log/wide_char_table.h"

namespace vexlo {

constexpr bool is_wide_char(char32_t cp) {
  using wide_table::ranges;
  if (cp < ranges[0].first) return false;  // all of Latin, Greek, Cyrillic, Hebrew, Arabic...
  const auto* after = std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                                       [](char32_t c, const wide_table::Range& r) { return c < r.first; });
  return cp <= std::prev(after)->last;
}

}  // namespace vexlo
