// Recognising the sibling tools' "device not in download mode" messages in their output.
#pragma once

#include <array>
#include <string_view>

namespace vexlo {

inline constexpr std::array<std::string_view, 5> DOWNLOAD_MODE_PATTERNS = {
    "Wrong boot mode detected",
    "needs to be in download mode",
    "Failed to connect to ESP32",
    "Failed to connect to Espressif device",
    "Error reading MAC",
};

// True when `line` contains any of the patterns (plain, case-sensitive substring test).
bool is_download_mode_error(std::string_view line);

}  // namespace vexlo
