#include "platform/os_error.h"

#include <utility>

namespace vexlo {

std::string OsError::text() const {
  std::string out;
  if (!context.empty()) {
    out += context;
    out += ": ";
  }
  out += message;
  if (code == 0) return out;
  out += " (os error ";
  out += std::to_string(code);
  out += ')';
  return out;
}

// The temporary error has an empty context, so the text starts with the message.
std::string os_error_text(int code) { return os_error(code).text(); }

OsError os_error(int code, std::string context) { return OsError{std::move(context), code, os_error_message(code)}; }

}  // namespace vexlo
