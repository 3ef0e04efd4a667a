#include "platform/local_time.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace vexlo {

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string utc_stamp(std::int64_t unix_seconds) {
  using namespace std::chrono;
  const sys_seconds at{seconds{std::max<std::int64_t>(unix_seconds, 0)}};
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss time{at - day};
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d%02u%02u_%02d%02d%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return stamp;
}

}  // namespace vexlo
