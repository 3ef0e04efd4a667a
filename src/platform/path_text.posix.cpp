/*
 * POSIX paths are plain bytes, so making text of them only checks or repairs UTF-8.
 */
#include "platform/path_text.h"
#include "platform/utf8.h"

namespace vexlo {

std::string path_display(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::optional<std::string> path_text_exact(const std::filesystem::path& path) {
  // One ill-formed sequence anywhere refuses the whole path.
  if (!is_valid_utf8(path.native())) return std::nullopt;
  return path.native();
}

std::filesystem::path path_for_system(const std::filesystem::path& path) { return path; }

}  // namespace vexlo
