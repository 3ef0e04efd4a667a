/*
 * Tries the patterns in order against one line of tool output and stops at the first found.
 */
#include "runner/download_mode.h"

#include <algorithm>

namespace vexlo {

bool is_download_mode_error(std::string_view line) {
  return std::any_of(DOWNLOAD_MODE_PATTERNS.begin(), DOWNLOAD_MODE_PATTERNS.end(),
                     [&](std::string_view pattern) { return line.find(pattern) != std::string_view::npos; });
}

}  // namespace vexlo
