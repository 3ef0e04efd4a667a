// Finds the sibling tools shipped beside the executable.
#pragma once

#include <filesystem>
#include <string_view>

namespace vexlo {

// The folder that holds the running executable, or "." when that cannot be found.
// Asks the system on every call; nothing is cached.
std::filesystem::path exe_dir();

// exe_dir() joined with `file_name` (UTF-8).
std::filesystem::path tool_path(std::string_view file_name);

// True when `path` exists, following symbolic links. Any failure, a dangling link included,
// counts as absent; the kind of entry does not matter.
bool path_exists(const std::filesystem::path& path);

}  // namespace vexlo
