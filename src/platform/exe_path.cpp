/*
 * Reduces the executable's path to its folder; an error or a parentless path gives ".".
 */
#include "platform/exe_path.h"

namespace vexlo {

std::filesystem::path exe_dir() {
  auto exe = current_exe_path();
  if (const auto* path = std::get_if<std::filesystem::path>(&exe); path && path->has_parent_path())
    return path->parent_path();
  return ".";
}

}  // namespace vexlo
