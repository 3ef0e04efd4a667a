// Local wall-clock text.
#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>

namespace vexlo {
namespace {

// Minutes between the local text of `unix_seconds` and its UTC, read back from the text.
long offset_minutes(std::int64_t unix_seconds) {
  using namespace std::chrono;
  const std::string text = local_minute_text(unix_seconds);
  const sys_days day{year{std::stoi(text.substr(0, 4))} / std::stoi(text.substr(5, 2)) / std::stoi(text.substr(8, 2))};
  const sys_seconds local = day + hours{std::stoi(text.substr(11, 2))} + minutes{std::stoi(text.substr(14, 2))};
  return static_cast<long>(duration_cast<minutes>(local.time_since_epoch()).count() - unix_seconds / 60);
}

TEST(LocalTime, MinuteTextIsTheLocalClockOnThatDate) {
  // 2026-01-15 12:34:56 and 2026-07-15 12:34:56 UTC: winter and summer.
  for (const std::int64_t at : {1768480496LL, 1784118896LL}) {
    const std::string text = local_minute_text(at);
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d)"))) << text;
    const long offset = offset_minutes(at);
    EXPECT_EQ(offset % 15, 0) << text << ": zones are whole quarter hours from UTC";
    EXPECT_LE(std::labs(offset), 14 * 60) << text;
    // The parts and their offset say the same as the text.
    const auto parts = local_time(at);
    ASSERT_TRUE(parts) << text;
    EXPECT_EQ(parts->utc_offset_minutes, offset) << text;
    EXPECT_EQ(parts->second, 56) << text;
    EXPECT_EQ(parts->minute, std::stoi(text.substr(14, 2))) << text;
  }
}

#ifndef _WIN32
// A zone of our choosing, to see the offset and the summer time applied by date.
TEST(LocalTime, FollowsTheZoneAndItsSummerTime) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  EXPECT_EQ(local_minute_text(1768480496), "2026-01-15 13:34");
  EXPECT_EQ(local_minute_text(1784118896), "2026-07-15 14:34");
  EXPECT_EQ(local_minute_text(0), "1970-01-01 01:00");
  EXPECT_EQ(local_time(1784118896), (LocalTime{2026, 7, 15, 14, 34, 56, 120}));
  EXPECT_EQ(local_time(1768480496), (LocalTime{2026, 1, 15, 13, 34, 56, 60}));
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  EXPECT_EQ(local_minute_text(1768480496), "2026-01-15 12:34");
  if (old) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}
#endif

TEST(UtcStamp, UtcCalendarFromWholeSeconds) {
  const struct {
    std::int64_t seconds;
    const char* stamp;
  } cases[] = {
      {0, "19700101_000000"},
      {-86400 * 365, "19700101_000000"},  // a clock before 1970 counts as 0
      {1741944605, "20250314_093005"},
      {951782400, "20000229_000000"},  // leap day of a year divisible by 400
      {1709251199, "20240229_235959"},
      {1709251200, "20240301_000000"},
      {4107542400, "21000301_000000"},  // 2100 is no leap year: 28 February, then 1 March
      {253402300799, "99991231_235959"},
  };
  for (const auto& c : cases) EXPECT_EQ(utc_stamp(c.seconds), c.stamp) << c.seconds;
}

}  // namespace
}  // namespace vexlo
