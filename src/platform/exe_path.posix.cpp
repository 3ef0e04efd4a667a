#include <unistd.h>

#include <string>

#include "platform/exe_path.h"

namespace vexlo {

Result<std::filesystem::path> current_exe_path() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return last_os_error("cannot read /proc/self/exe");
    // readlink truncates silently; a full buffer may mean a longer path.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return std::filesystem::path(std::move(buffer));
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace vexlo
