// Paths as text and text as paths. Paths come from the file system and need not be valid
// Unicode; text inside the program is always UTF-8.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo {

// The path as UTF-8, with every sequence that is not valid Unicode replaced by U+FFFD
// (POSIX: bytes that are not UTF-8; Windows: unpaired surrogates). Never fails.
std::string path_display(const std::filesystem::path& path);

// The path as UTF-8 when it is valid Unicode throughout; none otherwise.
std::optional<std::string> path_text_exact(const std::filesystem::path& path);

// The path named by UTF-8 text (not by the ANSI code page that std::string means on Windows).
std::filesystem::path path_from_utf8(std::string_view text);

}  // namespace vexlo
