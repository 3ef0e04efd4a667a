// The tools' "device not in download mode" messages, recognised in a line.
#include "runner/device_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vexlo {
namespace {

TEST(DownloadModePatterns, EachPatternAndNearMisses) {
  for (std::string_view p : DOWNLOAD_MODE_PATTERNS) {
    EXPECT_TRUE(is_download_mode_error(std::string("x ") + std::string(p) + " y")) << p;
    EXPECT_FALSE(is_download_mode_error(p.substr(0, p.size() - 1))) << p;
  }
  EXPECT_FALSE(is_download_mode_error(""));
  EXPECT_FALSE(is_download_mode_error("Failed to connect to  ESP32"));
}

}  // namespace
}  // namespace vexlo
