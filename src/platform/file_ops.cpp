/*
 * Answers whether a path exists without throwing, by turning a reported error into false.
 */
#include "platform/file_ops.h"

#include <system_error>

#include "platform/path_text.h"

namespace vexlo::files {

bool path_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path_for_system(path), error) && !error;  // long paths too
}

}  // namespace vexlo::files
