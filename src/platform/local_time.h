// Wall-clock times: as the operator reads them, in the system's local time zone, and as
// names carry them, in UTC.
#pragma once

#include <cstdint>
#include <string>

namespace vexlo {

// "YYYY-MM-DD HH:MM" of `unix_seconds` in local time, with the summer-time offset that
// applies on that date; "?" when the system cannot convert it.
std::string local_minute_text(std::int64_t unix_seconds);

// Whole seconds since 1970 by the system clock.
std::int64_t unix_now();

// "YYYYMMDD_HHMMSS" of `unix_seconds` in UTC, a part of a name that sorts by time; a clock
// before 1970 counts as 1970's first second.
std::string utc_stamp(std::int64_t unix_seconds);

}  // namespace vexlo
