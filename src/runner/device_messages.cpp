#include "runner/device_messages.h"

#include <algorithm>

namespace vexlo {

bool is_download_mode_error(std::string_view line) {
  return std::any_of(DOWNLOAD_MODE_PATTERNS.begin(), DOWNLOAD_MODE_PATTERNS.end(),
                     [&](std::string_view pattern) { return line.find(pattern) != std::string_view::npos; });
}

namespace {

// Where the last occurrence of any of `patterns` starts, or npos. Searched forwards: a
// forward search skips to each candidate first character at memchr's pace, while rfind
// compares at every position, some twenty times slower over a burst of output; the
// patterns are rare, so a second search for a later occurrence is rarer still.
template <std::size_t N>
std::size_t last_match(std::string_view text, const std::array<std::string_view, N>& patterns) {
  std::size_t last = std::string_view::npos;
  for (std::string_view p : patterns) {
    for (std::size_t at = text.find(p); at != std::string_view::npos; at = text.find(p, at + 1))
      if (last == std::string_view::npos || at > last) last = at;
  }
  return last;
}

}  // namespace

std::optional<DeviceHint> latest_device_hint(std::string_view lines) {
  // No pattern holds a line feed, so the match that starts last is on the last line with one.
  const std::size_t boot = last_match(lines, DOWNLOAD_MODE_PATTERNS);
  const std::size_t busy = last_match(lines, PORT_BUSY_PATTERNS);
  const std::size_t none = last_match(lines, NO_PORT_PATTERNS);
  constexpr std::size_t npos = std::string_view::npos;
  std::size_t best = npos;
  std::optional<DeviceHint> hint;
  const auto take = [&](std::size_t at, DeviceHint h) {
    if (at != npos && (best == npos || at > best)) {
      best = at;
      hint = h;
    }
  };
  take(boot, DeviceHint{true, std::nullopt});
  take(busy, DeviceHint{false, PortHint::Busy});
  take(none, DeviceHint{false, PortHint::NoPort});
  return hint;
}

}  // namespace vexlo
