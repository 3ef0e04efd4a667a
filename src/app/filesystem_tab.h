// The Filesystem tab: staging a picked folder into data/ and uploading it, and reading the
// device's file system back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vexlo {

class ToolApp;

struct FilesystemTabState {
  std::optional<std::filesystem::path> upload_source_dir;   // last pick of "Browse source dir..."
  std::optional<std::filesystem::path> extract_output_dir;  // last pick of "Browse output dir..."
  std::optional<std::string> upload_error;                  // last staging failure
};

void draw_filesystem_tab(ToolApp& app);

}  // namespace vexlo
