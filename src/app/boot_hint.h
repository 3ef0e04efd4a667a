// Recognising the sibling tools' "device not in download mode" messages, and the box
// that tells the operator to hold BOOT next time.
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

// Draws the hint box; true when "Dismiss" was clicked.
bool draw_boot_hint();

// The same box with another title and advice (the serial port hints).
bool draw_hint_box(const char* title, const char* advice);

}  // namespace vexlo
