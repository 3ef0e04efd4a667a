#include "app/log_text.h"

#include <algorithm>
#include <cstring>

namespace vexlo {

void LogText::append_line(std::string_view text, LineKind kind) { append_line({}, text, kind); }

void LogText::append_line(std::string_view prefix, std::string_view text, LineKind kind) {
  const std::size_t from = text_.size();
  text_.append(prefix);
  text_.append(text);
  text_.push_back('\n');
  index_from(from, kind);
}

LineKind LogText::kind(std::size_t line) const {
  const auto it = std::lower_bound(marks_.begin(), marks_.end(), line,
                                   [](const auto& mark, std::size_t l) { return mark.first < l; });
  return it != marks_.end() && it->first == line ? it->second : LineKind::Plain;
}

// Every byte from `from` on is new and ends with a line feed, so a line starts at `from`
// and after each line feed but the last.
void LogText::index_from(std::size_t from, LineKind kind) {
  const std::size_t first_line = starts_.size();
  starts_.push_back(from);
  const char* const base = text_.data();
  const char* p = base + from;
  const char* const last = base + text_.size() - 1;
  if (!has_tab_) has_tab_ = std::memchr(p, '\t', static_cast<std::size_t>(last - p)) != nullptr;
  while (p < last) {
    const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(last - p));
    if (nl == nullptr) break;
    p = static_cast<const char*>(nl) + 1;
    starts_.push_back(static_cast<std::size_t>(p - base));
  }
  if (kind != LineKind::Plain)
    for (std::size_t line = first_line; line < starts_.size(); ++line) marks_.emplace_back(line, kind);
}

void LogText::clear() {
  // Give the memory back: a cleared log after a long session should not keep its peak.
  std::string().swap(text_);
  std::vector<std::size_t>().swap(starts_);
  std::vector<std::pair<std::size_t, LineKind>>().swap(marks_);
  has_tab_ = false;
  ++generation_;
}

std::size_t LogText::line_of_offset(std::size_t offset) const {
  if (starts_.empty()) return 0;
  const auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return it == starts_.begin() ? 0 : static_cast<std::size_t>(it - starts_.begin()) - 1;
}

}  // namespace vexlo
