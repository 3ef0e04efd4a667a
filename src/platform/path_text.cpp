#include "platform/path_text.h"

namespace vexlo {

std::filesystem::path path_from_utf8(std::string_view text) {
  // char8_t tells the path constructor the bytes are UTF-8 on every platform.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace vexlo
