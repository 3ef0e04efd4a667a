// The few operating-system services the simulated tools need, one .cpp per OS.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::sim {

// Full path of the running executable, or nothing when the OS will not say.
std::optional<std::filesystem::path> own_executable_path();

// The command-line arguments after the program name, as UTF-8 whatever the OS's
// narrow code page is.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// The name a technician would see for the device's serial port on this OS.
std::string_view serial_port_name();

void sleep_ms(int ms);

}  // namespace vexlo::sim
