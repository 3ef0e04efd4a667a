// Wall-clock times as the operator reads them: in the system's local time zone.
#pragma once

#include <cstdint>
#include <string>

namespace vexlo {

// "YYYY-MM-DD HH:MM" of `unix_seconds` in local time, with the summer-time offset that
// applies on that date; "?" when the system cannot convert it.
std::string local_minute_text(std::int64_t unix_seconds);

}  // namespace vexlo
