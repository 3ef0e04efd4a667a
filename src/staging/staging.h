// The staging folder data/ beside the executable, which upload_filesystem.exe packs into
// the device's file system, and refreshing it from a folder the operator picked.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>

#include "platform/os_error.h"

namespace vexlo {

// How far a staging running on another thread has come: `total` files to copy (known
// once the source is listed), `copied` of them so far.
struct StagingProgress {
  std::atomic<std::size_t> copied{0};
  std::atomic<std::size_t> total{0};
};

// Refreshes `data` from `source`: creates `data` with its parents, deletes the regular
// files directly in it whose extension is exactly "json", then copies every regular file
// directly in `source` into it, replacing files of the same name. Sub-folders are left
// alone on both sides. All or nothing: on an error, returned, `data` is as it was (what
// can be checked before the first change is: a folder under the name of a file to be
// copied, the free space). When `source` is `data` itself (by identity, not by spelling),
// nothing is changed.
std::optional<OsError> stage_source_dir(const std::filesystem::path& source, const std::filesystem::path& data,
                                        StagingProgress* progress = nullptr);

}  // namespace vexlo
