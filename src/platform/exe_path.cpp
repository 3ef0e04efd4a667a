/*
 * Drops the lookup's error: callers get a relative folder and no reason.
 */
#include "platform/exe_path.h"

namespace vexlo {

std::filesystem::path exe_dir() {
  const Result<std::filesystem::path> exe = current_exe_path();
  if (exe.ok() && exe.value().has_parent_path()) return exe.value().parent_path();
  return ".";
}

}  // namespace vexlo
