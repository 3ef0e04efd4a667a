#include "sim_device/sim_os.h"

#include <time.h>

#include <cerrno>
#include <system_error>

namespace vexlo::sim {

std::optional<std::filesystem::path> own_executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  // POSIX hands us the bytes as they were passed; treat them as UTF-8.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

std::string_view serial_port_name() { return "/dev/ttyUSB0"; }

void sleep_ms(int ms) {
  timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace vexlo::sim
