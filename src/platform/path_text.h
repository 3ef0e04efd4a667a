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

// The name the system's file calls take for `path`. Windows: a path of 248 characters or
// more (where CreateDirectoryW stops) becomes absolute and extended-length, "\\?\C:\..."
// or "\\?\UNC\server\share\...", since the program has no manifest that lifts the
// limit; anything else is unchanged. POSIX: unchanged.
std::filesystem::path path_for_system(const std::filesystem::path& path);

// Whether `path` names a JSON file by its extension: what follows the last dot of its name,
// a name whose only dot is its first character (".json") having none. With
// LetterCase::Exact "A.JSON" is not one; with LetterCase::Any it is.
enum class LetterCase { Exact, Any };
bool has_json_extension(const std::filesystem::path& path, LetterCase letter_case);

// Windows path text: an absolute path in extended-length form ("\\?\C:\a" and
// "\\?\UNC\server\share\a" for "C:\a" and "\\server\share\a"); text already in that
// form, or that is not a plain drive or network path, comes back as it is.
std::wstring extended_length_form(std::wstring_view absolute);

// Windows path text without the extended-length prefix, as people write paths:
// "\\?\C:\a" shows as "C:\a" and "\\?\UNC\server\share" as "\\server\share".
std::wstring without_extended_prefix(std::wstring_view text);

}  // namespace vexlo
