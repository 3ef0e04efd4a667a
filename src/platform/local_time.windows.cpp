#include <windows.h>

#include <cstdio>

#include "platform/local_time.h"

namespace vexlo {

std::string local_minute_text(std::int64_t unix_seconds) {
  // FILETIME counts 100 ns steps from 1601-01-01.
  constexpr std::int64_t kFrom1601To1970 = 11'644'473'600;
  if (unix_seconds < -kFrom1601To1970 || unix_seconds > 900'000'000'000) return "?";
  ULARGE_INTEGER ticks{};
  ticks.QuadPart = static_cast<ULONGLONG>(unix_seconds + kFrom1601To1970) * 10'000'000ULL;
  const FILETIME at{ticks.LowPart, ticks.HighPart};
  SYSTEMTIME utc{}, local{};
  // No zone given: the active one, whose rules decide the summer-time offset for that date.
  if (!FileTimeToSystemTime(&at, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return "?";
  char text[48];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", unsigned{local.wYear}, unsigned{local.wMonth},
                unsigned{local.wDay}, unsigned{local.wHour}, unsigned{local.wMinute});
  return text;
}

}  // namespace vexlo
