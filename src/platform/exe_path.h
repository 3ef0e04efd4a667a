// Where the running executable lives.
#pragma once

#include <filesystem>
#include <variant>

#include "platform/os_error.h"

namespace vexlo {

// The full path of the running executable, asked of the system on every call.
std::variant<std::filesystem::path, OsError> current_exe_path();

}  // namespace vexlo
