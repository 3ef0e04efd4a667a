// Where a distribution folder keeps what the program uses: the staging folder that
// upload_filesystem.exe packs, and the sibling tools, each by its file name.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/path_text.h"

namespace vexlo {

inline std::filesystem::path data_dir(const std::filesystem::path& dist) { return dist / "data"; }

inline std::filesystem::path tool_path(const std::filesystem::path& dist, std::string_view file_name) {
  return dist / path_from_utf8(file_name);
}

}  // namespace vexlo
