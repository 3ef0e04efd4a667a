#include "platform/path_text.h"
#include "platform/utf8.h"

namespace vexlo {

std::string path_display(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace vexlo
