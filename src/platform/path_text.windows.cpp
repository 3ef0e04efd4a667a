#include "platform/path_text.h"
#include "platform/utf8.h"

namespace vexlo {

std::string path_display(const std::filesystem::path& path) {
  const std::wstring& native = path.native();
  return utf16_to_utf8_lossy(std::u16string(native.begin(), native.end()));
}

}  // namespace vexlo
