// Where the running executable lives, and so where the distribution beside it lives.
#pragma once

#include <filesystem>

#include "platform/os_error.h"

namespace vexlo {

// The full path of the running executable, asked of the system on every call.
Result<std::filesystem::path> current_exe_path();

// The folder that holds the running executable, or "." when that cannot be found.
// Asks the system on every call; nothing is cached.
std::filesystem::path exe_dir();

}  // namespace vexlo
