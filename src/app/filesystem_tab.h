// The Filesystem tab: staging a picked folder into data/ and uploading it, and reading the
// device's file system back.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "staging/staging_work.h"

namespace vexlo {

class JobRunner;
struct TabServices;

// What the tab keeps between frames: all of it the window-less model's.
struct FilesystemTabState : FilesystemModel {};

// "▶  Upload filesystem" can be clicked with `source` as the source folder: the tool is
// there, the source holds factory_config.json, and nothing runs.
bool upload_filesystem_enabled(const TabServices& services, const std::optional<std::filesystem::path>& source);
// "▶  Extract filesystem" can be clicked: the tool is there and nothing runs.
bool extract_filesystem_enabled(const TabServices& services);

void draw_filesystem_tab(TabServices& services, FilesystemTabState& state);

}  // namespace vexlo
