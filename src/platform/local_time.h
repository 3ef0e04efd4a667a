// Wall-clock times: as the operator reads them, in the system's local time zone, and as
// names carry them, in UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vexlo {

// "YYYY-MM-DD HH:MM" of `unix_seconds` in local time, with the summer-time offset that
// applies on that date; "?" when the system cannot convert it.
std::string local_minute_text(std::int64_t unix_seconds);

// `unix_seconds` in local time, and how far ahead of UTC that is (summer time included).
struct LocalTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int utc_offset_minutes = 0;
  bool operator==(const LocalTime&) const = default;
};
// None when the system cannot convert it.
std::optional<LocalTime> local_time(std::int64_t unix_seconds);

// Whole seconds since 1970 by the system clock.
std::int64_t unix_now();

// "YYYYMMDD_HHMMSS" of `unix_seconds` in UTC, a part of a name that sorts by time; a clock
// before 1970 counts as 1970's first second.
std::string utc_stamp(std::int64_t unix_seconds);

}  // namespace vexlo
