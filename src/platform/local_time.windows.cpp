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

std::optional<LocalTime> local_time(std::int64_t unix_seconds) {
  constexpr std::int64_t kFrom1601To1970 = 11'644'473'600;
  if (unix_seconds < -kFrom1601To1970 || unix_seconds > 900'000'000'000) return std::nullopt;
  ULARGE_INTEGER ticks{};
  ticks.QuadPart = static_cast<ULONGLONG>(unix_seconds + kFrom1601To1970) * 10'000'000ULL;
  const FILETIME at{ticks.LowPart, ticks.HighPart};
  SYSTEMTIME utc{}, local{};
  FILETIME local_at{};
  if (!FileTimeToSystemTime(&at, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
      !SystemTimeToFileTime(&local, &local_at))
    return std::nullopt;
  // The offset is what the zone's rules moved the clock by on that date.
  ULARGE_INTEGER local_ticks{};
  local_ticks.LowPart = local_at.dwLowDateTime;
  local_ticks.HighPart = local_at.dwHighDateTime;
  const std::int64_t offset_seconds =
      (static_cast<std::int64_t>(local_ticks.QuadPart) - static_cast<std::int64_t>(ticks.QuadPart)) / 10'000'000;
  return LocalTime{local.wYear,
                   local.wMonth,
                   local.wDay,
                   local.wHour,
                   local.wMinute,
                   local.wSecond,
                   static_cast<int>(offset_seconds / 60)};
}

}  // namespace vexlo
