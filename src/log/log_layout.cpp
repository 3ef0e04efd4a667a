#include "log/log_layout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "log/log_text.h"
#include "platform/local_time.h"

namespace vexlo {
namespace {

// True when [p, p + n) is ASCII without tabs, carriage returns and escapes: one cell per byte.
// Eight bytes at a time, since long lines are wrapped row by row with it.
bool plain_ascii(const char* p, std::size_t n) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if ((w & kHighs) | has_zero(w ^ (kOnes * '\t')) | has_zero(w ^ (kOnes * '\r')) | has_zero(w ^ (kOnes * 0x1B)))
      return false;
  }
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80 || c == '\t' || c == '\r' || c == 0x1B) return false;
  }
  return true;
}

}  // namespace

// A row breaks after its last space when it has one, otherwise at the edge; spaces that
// do not fit hang past the edge, so the next row starts at a word.
std::size_t log_next_row(const char* s, std::size_t n, std::size_t start, int columns, std::size_t hidden) {
  start = std::max(start, hidden);  // the hidden start of a line takes no cells
  const auto cols = static_cast<std::size_t>(columns);
  const auto skip_spaces = [&](std::size_t j) {
    while (j < n && s[j] == ' ') ++j;
    return j;
  };
  if (plain_ascii(s + start, std::min(n - start, cols + 1))) {
    if (n - start <= cols) return n;
    const std::size_t edge = start + cols;
    if (s[edge] == ' ') return skip_spaces(edge);
    const std::size_t space = std::string_view(s + start, cols).rfind(' ');
    return space == std::string_view::npos ? edge : start + space + 1;
  }
  int cells = 0;
  std::size_t after_space = 0;
  for (std::size_t i = start; i < n;) {
    char32_t cp;
    const std::size_t len = log_unit(s + i, s + n, &cp);
    const int w = log_cell_width(cp);
    if (cells + w > columns && cells > 0) {
      if (cp == U' ') return skip_spaces(i);
      return after_space != 0 ? after_space : i;
    }
    cells += w;
    if (cp == U' ') after_space = i + 1;
    i += len;
  }
  return n;
}

int log_cells(const char* p, const char* end) {
  int cells = 0;
  while (p < end) {
    char32_t cp;
    p += log_unit(p, end, &cp);
    cells += log_cell_width(cp);
  }
  return cells;
}

std::size_t log_offset_at(const char* base, std::size_t p, std::size_t end, float x, bool under) {
  int cells = 0;
  while (p < end) {
    char32_t cp;
    const std::size_t len = log_unit(base + p, base + end, &cp);
    const int w = log_cell_width(cp);
    if (x < cells + (under ? w : w * 0.5f) && w > 0) return p;
    cells += w;
    p += len;
  }
  return end;
}

std::size_t log_escape_length(const char* p, const char* end) {
  const auto avail = static_cast<std::size_t>(end - p);
  if (avail < 2) return 1;
  if (p[1] == '[') {  // CSI: parameters and intermediates, then one final byte
    for (std::size_t i = 2; i < avail; ++i) {
      const auto c = static_cast<unsigned char>(p[i]);
      if (c >= 0x40 && c <= 0x7E) return i + 1;
      if (c < 0x20 || c > 0x3F) return i;  // not a CSI byte: the sequence ends before it
    }
    return avail;
  }
  if (p[1] == ']') {  // OSC: up to BEL or ESC backslash
    for (std::size_t i = 2; i < avail; ++i) {
      if (p[i] == '\a') return i + 1;
      if (p[i] == 0x1B) return i + 1 < avail && p[i + 1] == '\\' ? i + 2 : i;
    }
    return avail;
  }
  // Intermediate bytes, then one final byte (ESC ( B and the like), or ESC and one byte.
  std::size_t i = 1;
  while (i < avail && p[i] >= 0x20 && p[i] <= 0x2F) ++i;
  if (i < avail && p[i] >= 0x30 && p[i] <= 0x7E) return i + 1;
  return i;
}

std::size_t log_hidden_prefix(std::string_view line) {
  // Most lines hold no carriage return: one fast forward search says so.
  if (line.empty() || std::memchr(line.data(), '\r', line.size()) == nullptr) return 0;
  std::size_t end = line.size();
  while (end > 0 && line[end - 1] == '\r') --end;
  const std::size_t cr = line.substr(0, end).rfind('\r');
  return cr == std::string_view::npos ? 0 : cr + 1;
}

void log_append_drawn(std::string& out, const char* p, const char* end) {
  while (p < end) {
    const char* stop = p;
    while (stop < end && *stop != 0x1B && *stop != '\r' && *stop != '\0') ++stop;
    out.append(p, stop);
    if (stop == end) break;
    // A NUL is drawn as the replacement mark, and so it is copied and saved: as a byte it
    // would end the clipboard's text there.
    if (*stop == '\0') out.append("\xEF\xBF\xBD");
    p = stop + (*stop == 0x1B ? log_escape_length(stop, end) : 1);
  }
}

std::string_view LogClock::text(std::int64_t unix_ms) {
  const std::int64_t second = unix_ms / 1000 - (unix_ms % 1000 < 0 ? 1 : 0);
  if (second != second_) {
    second_ = second;
    const auto t = local_time(second);
    if (t) std::snprintf(text_, sizeof text_, "%02d:%02d:%02d.000", t->hour, t->minute, t->second);
    else std::snprintf(text_, sizeof text_, "??:??:??.000");
  }
  const int ms = static_cast<int>(unix_ms - second * 1000);
  text_[9] = static_cast<char>('0' + ms / 100);
  text_[10] = static_cast<char>('0' + ms / 10 % 10);
  text_[11] = static_cast<char>('0' + ms % 10);
  return std::string_view(text_, kCells);
}

std::string log_drawn_text(const LogText& log, std::size_t begin, std::size_t end, bool with_times) {
  const std::string_view text = log.text();
  const std::size_t b = std::min(begin, text.size());
  const std::size_t e = std::min(end, text.size());
  std::string out;
  if (b >= e) return out;
  out.reserve(e - b);
  LogClock clock;
  for (std::size_t line = log.line_of_offset(b); line < log.line_count() && log.line_start(line) < e; ++line) {
    const std::size_t lb = log.line_start(line);
    if (with_times && b <= lb) {
      out += clock.text(log.arrival_ms(line));
      out += "  ";
    }
    const std::size_t le = log.line_start(line + 1) - 1;
    const std::size_t from = std::max(b, lb + log_hidden_prefix(log.line(line)));
    const std::size_t to = std::min(e, le);
    if (from < to) log_append_drawn(out, text.data() + from, text.data() + to);
    if (e > le) out.push_back('\n');
  }
  return out;
}

std::vector<std::size_t> log_wrap_rows(std::string_view line, int columns) {
  std::vector<std::size_t> starts{0};
  log_wrap(line, std::max(columns, 1), [&](std::size_t at) { starts.push_back(at); });
  return starts;
}

int log_char_class(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u == ' ' || u == '\t' || u == '\r') return 0;
  if (u >= 0x80 || u == '_' || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) return 1;
  return 2;
}

namespace {

// Foreground colours of SGR codes 30-37 and 90-97, readable on the log's dark field.
constexpr LogColor kAnsiColors[16] = {
    log_rgb(110, 110, 110), log_rgb(230, 90, 90),   log_rgb(80, 200, 120),  log_rgb(225, 205, 80),
    log_rgb(90, 145, 235),  log_rgb(200, 100, 200), log_rgb(70, 190, 210),  log_rgb(225, 225, 225),
    log_rgb(150, 150, 150), log_rgb(255, 120, 120), log_rgb(120, 235, 150), log_rgb(250, 240, 120),
    log_rgb(130, 175, 255), log_rgb(235, 140, 235), log_rgb(120, 225, 240), log_rgb(255, 255, 255)};

LogColor color_256(int n) {
  if (n < 16) return kAnsiColors[n];
  if (n < 232) {
    static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    n -= 16;
    return log_rgb(kLevels[n / 36], kLevels[n / 6 % 6], kLevels[n % 6]);
  }
  const int v = 8 + (n - 232) * 10;
  return log_rgb(v, v, v);
}

}  // namespace

void log_apply_escape(const char* p, std::size_t len, LogColor base, LogColor& color) {
  if (len < 3 || p[1] != '[' || p[len - 1] != 'm') return;
  int params[32];
  int count = 0;
  int value = 0;
  bool any = false;
  for (std::size_t i = 2; i < len - 1; ++i) {
    const char c = p[i];
    if (c >= '0' && c <= '9') {
      value = std::min(value * 10 + (c - '0'), 100000);
      any = true;
    } else if (c == ';' || c == ':') {
      if (count < 32) params[count++] = value;
      value = 0;
      any = false;
    } else {
      return;  // private or unknown parameters
    }
  }
  if (count < 32 && (any || count == 0 || p[len - 2] == ';')) params[count++] = value;
  for (int i = 0; i < count; ++i) {
    const int code = params[i];
    if (code == 0 || code == 39) {
      color = base;
    } else if (code >= 30 && code <= 37) {
      color = kAnsiColors[code - 30];
    } else if (code >= 90 && code <= 97) {
      color = kAnsiColors[code - 90 + 8];
    } else if (code == 38 && i + 2 < count && params[i + 1] == 5) {
      color = color_256(std::clamp(params[i + 2], 0, 255));
      i += 2;
    } else if (code == 38 && i + 4 < count && params[i + 1] == 2) {
      color = log_rgb(std::clamp(params[i + 2], 0, 255), std::clamp(params[i + 3], 0, 255),
                      std::clamp(params[i + 4], 0, 255));
      i += 4;
    } else if (code == 48 && i + 1 < count) {
      i += params[i + 1] == 5 ? 2 : params[i + 1] == 2 ? 4 : 1;  // background: skipped
    }
  }
}

}  // namespace vexlo
