#include <cerrno>
#include <cstring>

#include "platform/os_error.h"

namespace vexlo {

namespace {
// strerror_r comes in two shapes: the GNU one returns the text, the XSI one fills the buffer.
[[maybe_unused]] const char* strerror_result(const char* text, const char*) { return text; }
[[maybe_unused]] const char* strerror_result(int, const char* buffer) { return buffer; }
}  // namespace

std::string os_error_message(int code) {
  char buffer[256] = {};
  const char* text = strerror_result(strerror_r(code, buffer, sizeof buffer), buffer);
  if (text == nullptr || *text == '\0') return "Unknown error " + std::to_string(code);
  return text;
}

OsError last_os_error(std::string context) { return os_error(errno, std::move(context)); }

}  // namespace vexlo
