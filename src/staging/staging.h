// The staging folder data/ beside the executable, which upload_filesystem.exe packs into
// the device's file system, and refreshing it from a folder the operator picked.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/os_error.h"

namespace vexlo {

// exe_dir() joined with "data"; worked out anew on every call.
std::filesystem::path data_dir();

// Refreshes `data` from `source`: creates `data` with its parents, deletes the regular
// files directly in it whose extension is exactly "json", then copies every regular file
// directly in `source` into it, replacing files of the same name. Sub-folders are left
// alone on both sides. Stops at the first error and returns it; what was done stays done.
// When `source` is `data` itself (by identity, not by spelling), nothing is changed.
std::optional<OsError> stage_source_dir(const std::filesystem::path& source, const std::filesystem::path& data);

// The same into data_dir().
std::optional<OsError> stage_source_dir(const std::filesystem::path& source);

}  // namespace vexlo
