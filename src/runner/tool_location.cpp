/*
 * Anchors tool paths to the running executable's folder, so the working directory matters only
 * when that folder cannot be found.
 */
#include "runner/tool_location.h"

#include <system_error>

#include "platform/exe_path.h"
#include "platform/path_text.h"

namespace vexlo {

std::filesystem::path exe_dir() {
  auto exe = current_exe_path();
  // A bare file name has no parent and takes the "." fallback too.
  if (const auto* path = std::get_if<std::filesystem::path>(&exe); path && path->has_parent_path())
    return path->parent_path();
  return ".";
}

// An absolute `file_name` would replace the folder, as operator/ does.
std::filesystem::path tool_path(std::string_view file_name) { return exe_dir() / path_from_utf8(file_name); }

bool path_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path_for_system(path), error) && !error;  // long paths too
}

}  // namespace vexlo
