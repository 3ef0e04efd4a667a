// Files dropped on the window from a file manager.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "ui/ui.h"

namespace vexlo {

class ToolApp;

// Takes files dropped on `zone` (none: on no place that takes files). A folder on the
// Filesystem tab's upload group becomes the upload source, as "Browse source dir..."
// makes it; on its extract group, the output folder. A .json file on the Config Editor
// loads as "📂  Load from file…" loads it. Anything else changes nothing and says why in
// one log line.
void drop_files(ToolApp& app, std::optional<ui::DropZone> zone, const std::vector<std::filesystem::path>& paths);

}  // namespace vexlo
