#include "app/log_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/log_text.h"
#include "app/ui.h"
#include "imgui_internal.h"
#include "platform/utf8.h"

namespace vexlo {
namespace {

constexpr int kMinRows = 20;
constexpr float kMinSizePt = 64.0f;  // the narrowest the view gets, in points
constexpr int kLeastRows = 2;        // the lowest, in rows: a short window still shows the last two
constexpr float kWheelRows = 3.0f;
constexpr ImU32 kStderrColor = IM_COL32(235, 150, 150, 255);  // a soft red: noticed, not alarming
// Lines at least this long keep their row starts: finding a row of a 100 000-byte line
// must not mean wrapping it again in every frame it is visible.
constexpr std::size_t kKeepRowsBytes = 1024;

// At most this many long lines keep their row starts at a time.
constexpr std::size_t kKeptLongLines = 256;
// Blocks whose per-line rows are kept: what is in view and around it.
constexpr std::size_t kCachedBlocks = 16;
// What counting the rows of a burst or a new width may cost in one frame, in bytes of
// long lines wrapped (a line that fits in a row costs kLineCost); the rest waits for the
// next frames.
constexpr std::size_t kSettleBudget = 4 << 20;
constexpr std::size_t kLineCost = 8;

const std::vector<std::size_t> kOneRow{0};

// One code point at `p`; a byte that does not start a well-formed sequence is a U+FFFD of its own.
inline std::size_t step(const char* p, const char* end, char32_t* cp) {
  const auto c = static_cast<unsigned char>(*p);
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  const Utf8Sequence s = utf8_decode(p, end);
  *cp = s.code_point;
  return s.valid ? s.length : 1;
}

// One drawn unit at `p`: a code point, or a whole escape sequence (as U+001B).
inline std::size_t unit(const char* p, const char* end, char32_t* cp) {
  if (*p == 0x1B) {
    *cp = U'\x1b';
    return log_escape_length(p, end);
  }
  return step(p, end, cp);
}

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

// Where the row of `s` (n bytes) that starts at `start` ends and the next begins; n when
// the rest fits. A row breaks after its last space when it has one, otherwise at the
// edge; spaces that do not fit hang past the edge, so the next row starts at a word.
std::size_t next_row(const char* s, std::size_t n, std::size_t start, int columns, std::size_t hidden) {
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
    const std::size_t len = unit(s + i, s + n, &cp);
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

// Wraps `line` at `columns` cells, calling on_break(offset) where each row after the
// first starts; returns the number of rows.
template <class OnBreak>
std::size_t wrap(std::string_view line, int columns, OnBreak&& on_break) {
  std::size_t rows = 1;
  const std::size_t hidden = log_hidden_prefix(line);
  for (std::size_t at = next_row(line.data(), line.size(), 0, columns, hidden); at < line.size();
       at = next_row(line.data(), line.size(), at, columns, hidden)) {
    on_break(at);
    ++rows;
  }
  return rows;
}

int cells_between(const char* p, const char* end) {
  int cells = 0;
  while (p < end) {
    char32_t cp;
    p += unit(p, end, &cp);
    cells += log_cell_width(cp);
  }
  return cells;
}

// The offset in [p, end) at `x` cells: the nearest boundary between code points, or
// with `under` the start of the code point under x.
std::size_t offset_at(const char* base, std::size_t p, std::size_t end, float x, bool under) {
  int cells = 0;
  while (p < end) {
    char32_t cp;
    const std::size_t len = unit(base + p, base + end, &cp);
    const int w = log_cell_width(cp);
    if (x < cells + (under ? w : w * 0.5f) && w > 0) return p;
    cells += w;
    p += len;
  }
  return end;
}

// Double-click takes the run of one class: blanks, word characters (bytes of non-ASCII
// code points count as word characters, so a sequence is never split) or punctuation.
int char_class(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u == ' ' || u == '\t' || u == '\r') return 0;
  if (u >= 0x80 || u == '_' || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') ||
      (u >= 'A' && u <= 'Z'))
    return 1;
  return 2;
}

// Emits glyph quads, reserving draw list space in chunks rather than per glyph.
class GlyphWriter {
 public:
  GlyphWriter(ImDrawList* list, const ImFont* font, float scale, ImU32 col)
      : list_(list), font_(font), scale_(scale), col_(col) {}
  ~GlyphWriter() { flush(); }
  GlyphWriter(const GlyphWriter&) = delete;
  GlyphWriter& operator=(const GlyphWriter&) = delete;

  void put(float x, float y, char32_t cp) {
    const ImFontGlyph* glyph = font_->FindGlyphNoFallback(static_cast<ImWchar>(cp));
    if (glyph == nullptr) {
      ui::note_missing_glyph(font_, cp);  // added to the atlas before the next frame
      glyph = font_->FallbackGlyph;
    }
    if (glyph == nullptr || !glyph->Visible) return;
    if (used_ == reserved_) {
      flush();
      list_->PrimReserve(6 * kChunk, 4 * kChunk);
      reserved_ = kChunk;
    }
    const ImU32 col = glyph->Colored ? (col_ | ~IM_COL32_A_MASK) : col_;
    x = IM_FLOOR(x);
    y = IM_FLOOR(y);
    list_->PrimRectUV(ImVec2(x + glyph->X0 * scale_, y + glyph->Y0 * scale_),
                      ImVec2(x + glyph->X1 * scale_, y + glyph->Y1 * scale_),
                      ImVec2(glyph->U0, glyph->V0), ImVec2(glyph->U1, glyph->V1), col);
    ++used_;
  }
  void set_color(ImU32 col) { col_ = col; }
  // Gives back what was reserved and not written; needed before anything else is drawn.
  void flush() {
    if (reserved_ > used_) list_->PrimUnreserve(6 * (reserved_ - used_), 4 * (reserved_ - used_));
    reserved_ = used_ = 0;
  }

 private:
  static constexpr int kChunk = 128;
  ImDrawList* list_;
  const ImFont* font_;
  float scale_;
  ImU32 col_;
  int reserved_ = 0;
  int used_ = 0;
};

}  // namespace

std::vector<std::size_t> log_wrap_rows(std::string_view line, int columns) {
  std::vector<std::size_t> starts{0};
  wrap(line, std::max(columns, 1), [&](std::size_t at) { starts.push_back(at); });
  return starts;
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

namespace {

// Appends the drawn part of [p, end) of one line: no escape sequences, no carriage returns.
void append_drawn(std::string& out, const char* p, const char* end) {
  while (p < end) {
    const char* stop = p;
    while (stop < end && *stop != 0x1B && *stop != '\r') ++stop;
    out.append(p, stop);
    if (stop == end) break;
    p = stop + (*stop == 0x1B ? log_escape_length(stop, end) : 1);
  }
}

// Foreground colours of SGR codes 30-37 and 90-97, readable on the log's dark field.
constexpr ImU32 kAnsiColors[16] = {
    IM_COL32(110, 110, 110, 255), IM_COL32(230, 90, 90, 255),   IM_COL32(80, 200, 120, 255),
    IM_COL32(225, 205, 80, 255),  IM_COL32(90, 145, 235, 255),  IM_COL32(200, 100, 200, 255),
    IM_COL32(70, 190, 210, 255),  IM_COL32(225, 225, 225, 255), IM_COL32(150, 150, 150, 255),
    IM_COL32(255, 120, 120, 255), IM_COL32(120, 235, 150, 255), IM_COL32(250, 240, 120, 255),
    IM_COL32(130, 175, 255, 255), IM_COL32(235, 140, 235, 255), IM_COL32(120, 225, 240, 255),
    IM_COL32(255, 255, 255, 255)};

ImU32 color_256(int n) {
  if (n < 16) return kAnsiColors[n];
  if (n < 232) {
    static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    n -= 16;
    return IM_COL32(kLevels[n / 36], kLevels[n / 6 % 6], kLevels[n % 6], 255);
  }
  const int v = 8 + (n - 232) * 10;
  return IM_COL32(v, v, v, 255);
}

// Applies the escape sequence [p, p + len) to the drawing colour: SGR foreground colours
// and resets; every other sequence changes nothing.
void apply_escape(const char* p, std::size_t len, ImU32 base, ImU32& color) {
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
      color = IM_COL32(std::clamp(params[i + 2], 0, 255), std::clamp(params[i + 3], 0, 255),
                       std::clamp(params[i + 4], 0, 255), 255);
      i += 4;
    } else if (code == 48 && i + 1 < count) {
      i += params[i + 1] == 5 ? 2 : params[i + 1] == 2 ? 4 : 1;  // background: skipped
    }
  }
}

}  // namespace

std::string log_drawn_text(const LogText& log, std::size_t begin, std::size_t end) {
  const std::string_view text = log.text();
  const std::size_t b = std::min(begin, text.size());
  const std::size_t e = std::min(end, text.size());
  std::string out;
  if (b >= e) return out;
  out.reserve(e - b);
  for (std::size_t line = log.line_of_offset(b); line < log.line_count() && log.line_start(line) < e; ++line) {
    const std::size_t lb = log.line_start(line);
    const std::size_t le = log.line_start(line + 1) - 1;
    const std::size_t from = std::max(b, lb + log_hidden_prefix(log.line(line)));
    const std::size_t to = std::min(e, le);
    if (from < to) append_drawn(out, text.data() + from, text.data() + to);
    if (e > le) out.push_back('\n');
  }
  return out;
}

std::string LogView::selected_text(const LogText& log) const {
  return log_drawn_text(log, selection_begin(), selection_end());
}

void LogView::scroll_to_row(std::uint64_t row) {
  first_row_ = row;
  stick_ = false;
  row_pending_ = true;  // its line is found by the next draw
}

void LogView::scroll_to(const LogText& log, std::uint64_t row) {
  scroll_to_row(row);
  clamp_scroll(log);
}

void LogView::clamp_scroll(const LogText& log) {
  const auto page = static_cast<std::uint64_t>(visible_rows_);
  if (stick_) {
    // The last page is counted exactly, or the bottom would show the wrong rows.
    std::uint64_t rows = 0;
    for (std::size_t b = blocks_.size(); b-- > 0 && rows <= page;) {
      count_block(log, b);
      rows += blocks_[b].rows;
    }
  }
  const std::uint64_t total = shown_rows();
  const std::uint64_t last_top = total > page ? total - page : 0;
  if (stick_ || first_row_ >= last_top) {
    first_row_ = last_top;
    stick_ = true;
  }
  row_pending_ = false;
  first_line_ = total_rows() > 0 ? line_of_row(log, std::min(first_row_, total_rows() - 1)) : 0;
}

std::uint64_t LogView::total_rows() const {
  if (blocks_.empty()) return 0;
  block_first_row(blocks_.size());  // brings the prefix sums up to date
  return block_end_.back();
}

std::uint64_t LogView::block_first_row(std::size_t b) const {
  if (prefix_valid_ < b) {
    block_end_.resize(blocks_.size());
    for (std::size_t i = prefix_valid_; i < blocks_.size(); ++i)
      block_end_[i] = (i > 0 ? block_end_[i - 1] : 0) + blocks_[i].rows;
    prefix_valid_ = blocks_.size();
  }
  return b == 0 ? 0 : block_end_[b - 1];
}

std::size_t LogView::lines_in_block(std::size_t b) const {
  return std::min(LogText::kBlockLines, lines_ - b * LogText::kBlockLines);
}

bool LogView::single_rows(const LogText& log, std::size_t b) const {
  return log.block_widest(b) <= static_cast<std::uint32_t>(columns_) && !log.block_has_tab(b);
}

void LogView::set_rows(std::size_t b, std::uint64_t rows, bool exact) {
  RowBlock& block = blocks_[b];
  block.lines = static_cast<std::uint32_t>(lines_in_block(b));
  block.exact = exact;
  if (block.rows != rows) {
    block.rows = rows;
    prefix_valid_ = std::min(prefix_valid_, b);
  }
}

void LogView::estimate_block(const LogText& log, std::size_t b) {
  const std::size_t lines = lines_in_block(b);
  if (single_rows(log, b)) return set_rows(b, lines, true);
  // Every line takes a row, and the text at least one row per `columns_` bytes.
  const std::size_t first = b * LogText::kBlockLines;
  const std::size_t bytes = log.line_start(first + lines) - log.line_start(first) - lines;
  const auto cols = static_cast<std::size_t>(columns_);
  set_rows(b, std::max(lines, (bytes + cols - 1) / cols), false);
}

std::uint64_t LogView::wrap_line(const LogText& log, std::size_t line, bool tabs, std::size_t& wrapped) const {
  const std::string_view text = log.line(line);
  // Each code point but a tab takes at most one cell per byte, so a line no longer in
  // bytes than the row fits without reading it.
  if (text.size() <= static_cast<std::size_t>(columns_) &&
      (!tabs || std::memchr(text.data(), '\t', text.size()) == nullptr))
    return 1;
  wrapped += text.size();
  return wrap(text, columns_, [](std::size_t) {});
}

std::size_t LogView::count_block(const LogText& log, std::size_t b) {
  const std::size_t lines = lines_in_block(b);
  if (single_rows(log, b)) {
    set_rows(b, lines, true);
    return 0;
  }
  const RowBlock& block = blocks_[b];
  // An exact block only ever grows at its end: count the lines it has not seen.
  std::size_t from = block.exact ? block.lines : 0;
  if (from == lines) return 0;
  std::uint64_t rows = block.exact ? block.rows : 0;
  std::size_t wrapped = 0;
  const bool tabs = log.block_has_tab(b);
  const std::size_t first = b * LogText::kBlockLines;
  for (std::size_t i = from; i < lines; ++i) rows += wrap_line(log, first + i, tabs, wrapped);
  set_rows(b, rows, true);
  return wrapped + (lines - from) * kLineCost;
}

const LogView::LineRows& LogView::line_rows(const LogText& log, std::size_t b) {
  LineRows* entry = nullptr;
  for (LineRows& e : line_rows_)
    if (e.block == b) entry = &e;
  if (entry == nullptr) {
    if (line_rows_.capacity() < kCachedBlocks) line_rows_.reserve(kCachedBlocks);
    if (line_rows_.size() < kCachedBlocks) {
      entry = &line_rows_.emplace_back();
    } else {
      entry = &*std::min_element(line_rows_.begin(), line_rows_.end(),
                                 [](const LineRows& x, const LineRows& y) { return x.used < y.used; });
      entry->ends.clear();
    }
    entry->block = b;
  }
  entry->used = ++use_clock_;
  const std::size_t lines = lines_in_block(b);
  if (entry->ends.size() != lines) {
    // A block only grows at its end: the lines it had keep their rows.
    std::uint64_t rows = entry->ends.empty() ? 0 : entry->ends.back();
    std::size_t wrapped = 0;
    const bool tabs = log.block_has_tab(b);
    const std::size_t first = b * LogText::kBlockLines;
    entry->ends.reserve(lines);
    for (std::size_t i = entry->ends.size(); i < lines; ++i) {
      rows += wrap_line(log, first + i, tabs, wrapped);
      entry->ends.push_back(rows);
    }
    set_rows(b, rows, true);
  }
  return *entry;
}

void LogView::reach(const LogText& log, std::size_t b) {
  if (single_rows(log, b)) {
    if (!blocks_[b].exact || blocks_[b].lines != lines_in_block(b)) count_block(log, b);
  } else {
    line_rows(log, b);
  }
}

std::uint64_t LogView::line_first_row(const LogText& log, std::size_t line) {
  const std::size_t b = line / LogText::kBlockLines;
  const std::size_t i = line % LogText::kBlockLines;
  reach(log, b);
  if (single_rows(log, b)) return block_first_row(b) + i;
  const LineRows& rows = line_rows(log, b);
  return block_first_row(b) + (i > 0 ? rows.ends[i - 1] : 0);
}

std::uint64_t LogView::rows_in_line(const LogText& log, std::size_t line) {
  const std::size_t b = line / LogText::kBlockLines;
  if (single_rows(log, b)) return 1;
  const std::size_t i = line % LogText::kBlockLines;
  const LineRows& rows = line_rows(log, b);
  return rows.ends[i] - (i > 0 ? rows.ends[i - 1] : 0);
}

std::size_t LogView::line_of_row(const LogText& log, std::uint64_t row) {
  if (blocks_.empty()) return 0;
  for (;;) {
    block_first_row(blocks_.size());
    std::size_t b = static_cast<std::size_t>(std::upper_bound(block_end_.begin(), block_end_.end(), row) -
                                             block_end_.begin());
    b = std::min(b, blocks_.size() - 1);
    // An estimate is made exact before a row inside it is trusted; the rows before the
    // block stay as they are, so the search converges.
    if (!blocks_[b].exact || blocks_[b].lines != lines_in_block(b)) {
      reach(log, b);
      continue;
    }
    const std::uint64_t first = block_first_row(b);
    const std::uint64_t rel = row > first ? row - first : 0;
    const std::size_t lines = lines_in_block(b);
    const std::size_t base = b * LogText::kBlockLines;
    if (single_rows(log, b)) return base + static_cast<std::size_t>(std::min<std::uint64_t>(rel, lines - 1));
    const std::vector<std::uint64_t>& ends = line_rows(log, b).ends;
    const auto i = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), rel) - ends.begin());
    return base + std::min(i, lines - 1);
  }
}

std::size_t LogView::memory_bytes() const {
  std::size_t n = blocks_.capacity() * sizeof(RowBlock) + block_end_.capacity() * sizeof(std::uint64_t) +
                  line_rows_.capacity() * sizeof(LineRows) + scratch_rows_.capacity() * sizeof(std::size_t) +
                  long_rows_.bucket_count() * sizeof(void*);
  for (const LineRows& entry : line_rows_) n += entry.ends.capacity() * sizeof(std::uint64_t);
  for (const auto& entry : long_rows_)
    n += sizeof(entry) + sizeof(void*) + entry.second.capacity() * sizeof(std::size_t);
  return n;
}

void LogView::settle(const LogText& log, std::size_t budget) {
  std::size_t spent = 0;
  for (; settled_ < blocks_.size() && spent < budget; ++settled_)
    if (!blocks_[settled_].exact || blocks_[settled_].lines != lines_in_block(settled_))
      spent += count_block(log, settled_);
}

void LogView::sync(const LogText& log, int columns) {
  const bool cleared = log.generation() != generation_ || log.line_count() < lines_;
  if (cleared) {
    anchor_ = caret_ = 0;
    first_row_ = 0;
    first_line_ = 0;
    stick_ = true;
    row_pending_ = false;
    dragging_ = false;
    wheel_rows_ = 0;
  }
  const bool rewrap = cleared || columns != columns_;
  // The top row keeps its place in its line while the counts above it change; a new width
  // keeps the same line at the top.
  const bool anchored = !cleared && !row_pending_ && lines_ > 0;
  const std::uint64_t in_line =
      anchored && !rewrap ? first_row_ - std::min(first_row_, line_first_row(log, first_line_)) : 0;
  if (rewrap) {
    generation_ = log.generation();
    columns_ = columns;
    if (cleared) {
      // Like the log, give back what a long session took.
      lines_ = 0;
      std::vector<RowBlock>().swap(blocks_);
      std::vector<std::uint64_t>().swap(block_end_);
      std::unordered_map<std::size_t, std::vector<std::size_t>>().swap(long_rows_);
      std::vector<LineRows>().swap(line_rows_);
    }
    long_rows_.clear();
    line_rows_.clear();
    scratch_line_ = ~std::size_t{0};
    for (std::size_t b = 0; b < blocks_.size(); ++b) estimate_block(log, b);
    prefix_valid_ = 0;
    settled_ = 0;
  }

  const std::size_t n = log.line_count();
  if (n > lines_) {
    const std::size_t from = lines_ / LogText::kBlockLines;
    lines_ = n;
    blocks_.resize(log.block_count());
    // A partly counted block that was exact stays exact: its new lines are few.
    for (std::size_t b = from; b < blocks_.size(); ++b) {
      if (blocks_[b].exact && blocks_[b].lines > 0) count_block(log, b);
      else estimate_block(log, b);
    }
    prefix_valid_ = std::min(prefix_valid_, from);
    settled_ = std::min(settled_, from);
  }
  settle(log, kSettleBudget);

  if (anchored && n > 0 && !stick_) {
    const std::size_t top = std::min(first_line_, n - 1);
    first_row_ = line_first_row(log, top) + std::min(in_line, rows_in_line(log, top) - 1);
  }
  const std::size_t size = log.text().size();
  anchor_ = std::min(anchor_, size);
  caret_ = std::min(caret_, size);
}

const std::vector<std::size_t>& LogView::rows_of(const LogText& log, std::size_t line) {
  if (rows_in_line(log, line) == 1) return kOneRow;
  if (const auto it = long_rows_.find(line); it != long_rows_.end()) return it->second;
  if (scratch_line_ == line) return scratch_rows_;
  const std::string_view text = log.line(line);
  if (text.size() >= kKeepRowsBytes) {
    if (long_rows_.size() >= kKeptLongLines) long_rows_.clear();
    std::vector<std::size_t> starts{0};
    wrap(text, columns_, [&](std::size_t at) { starts.push_back(at); });
    starts.shrink_to_fit();
    return long_rows_.emplace(line, std::move(starts)).first->second;
  }
  scratch_rows_.assign(1, 0);
  wrap(text, columns_, [&](std::size_t at) { scratch_rows_.push_back(at); });
  scratch_line_ = line;
  return scratch_rows_;
}

std::size_t LogView::hit_test(const LogText& log, ImVec2 mouse, bool under) {
  const std::uint64_t total = total_rows();
  if (total == 0) return 0;
  std::uint64_t r = 0;
  if (mouse.y > text_max_.y)
    r = static_cast<std::uint64_t>(visible_rows_ - 1);
  else if (mouse.y > text_min_.y)
    r = static_cast<std::uint64_t>((mouse.y - text_min_.y) / cell_.y);
  const std::uint64_t row = std::min(first_row_ + r, total - 1);
  return offset_on_row(log, row, std::max(0.0f, (mouse.x - text_min_.x) / cell_.x), under);
}

std::size_t LogView::offset_on_row(const LogText& log, std::uint64_t row, float x, bool under) {
  const std::size_t line = line_of_row(log, row);
  const std::uint64_t line_row = line_first_row(log, line);
  const auto& rows = rows_of(log, line);
  const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(row - std::min(row, line_row), rows.size() - 1));
  const std::size_t lb = log.line_start(line);
  std::size_t rb = lb + rows[k];
  if (k == 0) rb = lb + log_hidden_prefix(log.line(line));
  const std::size_t re = k + 1 < rows.size() ? lb + rows[k + 1] : log.line_start(line + 1) - 1;
  return offset_at(log.text().data(), rb, re, x, under);
}

std::uint64_t LogView::row_of_offset(const LogText& log, std::size_t offset) {
  const std::size_t line = std::min(log.line_of_offset(offset), lines_ - 1);
  const std::uint64_t line_row = line_first_row(log, line);
  const auto& rows = rows_of(log, line);
  const std::size_t rel = offset - std::min(offset, log.line_start(line));
  const auto k = static_cast<std::size_t>(std::upper_bound(rows.begin(), rows.end(), rel) - rows.begin()) - 1;
  return line_row + k;
}

void LogView::select_line(const LogText& log, std::size_t offset) {
  if (log.line_count() == 0) return;
  const std::size_t line = log.line_of_offset(std::min(offset, log.text().size() - 1));
  // The line feed goes with it, so that pasting gives a whole line.
  anchor_ = log.line_start(line);
  caret_ = log.line_start(line + 1);
}

void LogView::copy_selection(const LogText& log) const {
  if (selection_end() <= selection_begin()) return;
  const std::string copied(selected_text(log));
  ImGui::SetClipboardText(copied.c_str());
}

void LogView::select_word(const LogText& log, std::size_t offset) {
  const std::string_view t = log.text();
  anchor_ = caret_ = offset;
  if (t.empty()) return;
  const std::size_t line = log.line_of_offset(offset);
  const std::size_t lb = log.line_start(line);
  const std::size_t le = log.line_start(line + 1) - 1;
  const std::size_t vb = lb + log_hidden_prefix(log.line(line));
  if (vb >= le) return;
  const std::size_t p = std::clamp(offset, vb, le - 1);
  // Units of the drawn line with their classes; an escape sequence is a class of its own,
  // so that a word never takes in the bytes of one.
  struct Unit {
    std::size_t at;
    int cls;
  };
  std::vector<Unit> units;
  for (std::size_t q = vb; q < le;) {
    char32_t cp;
    const std::size_t len = unit(t.data() + q, t.data() + le, &cp);
    units.push_back({q, cp == U'\x1b' ? 3 : char_class(t[q])});
    q += len;
  }
  std::size_t i = static_cast<std::size_t>(
      std::upper_bound(units.begin(), units.end(), p, [](std::size_t v, const Unit& u) { return v < u.at; }) -
      units.begin()) - 1;
  const int cls = units[i].cls;
  std::size_t first = i, last = i;
  while (first > 0 && units[first - 1].cls == cls) --first;
  while (last + 1 < units.size() && units[last + 1].cls == cls) ++last;
  anchor_ = units[first].at;
  caret_ = last + 1 < units.size() ? units[last + 1].at : le;
}

void LogView::move_caret(const LogText& log, std::size_t to, bool extend) {
  caret_ = std::min(to, log.text().size());
  if (!extend) anchor_ = caret_;
  const std::uint64_t row = row_of_offset(log, caret_);
  const auto page = static_cast<std::uint64_t>(visible_rows_);
  if (row < first_row_) scroll_to(log, row);
  else if (row >= first_row_ + page) scroll_to(log, row + 1 - page);
}

// Shift with the arrows, Home, End, Page Up and Page Down extends the selection; without
// Shift the same keys move the caret. Left and Right step over what is not drawn.
void LogView::handle_keys(const LogText& log) {
  const ImGuiIO& io = ImGui::GetIO();
  const auto pressed = [](ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true); };
  const bool shift = io.KeyShift;
  const bool ctrl = io.ConfigMacOSXBehaviors ? io.KeySuper : io.KeyCtrl;
  const std::string_view t = log.text();
  const std::size_t line = std::min(log.line_of_offset(caret_), log.line_count() - 1);
  const std::size_t lb = log.line_start(line);
  const std::size_t le = log.line_start(line + 1) - 1;
  const std::size_t vb = lb + log_hidden_prefix(log.line(line));
  const auto column_of = [&](std::size_t offset) {
    const std::uint64_t row = row_of_offset(log, offset);
    const std::size_t rl = line_of_row(log, row);
    const std::size_t rs = log.line_start(rl);
    const std::uint64_t first = line_first_row(log, rl);
    std::size_t rb = rs + rows_of(log, rl)[static_cast<std::size_t>(row - first)];
    if (row == first) rb = rs + log_hidden_prefix(log.line(rl));
    return static_cast<float>(cells_between(t.data() + rb, t.data() + std::max(offset, rb)));
  };
  const auto vertical = [&](std::int64_t rows) {
    if (caret_x_ < 0) caret_x_ = column_of(caret_);
    const auto total = static_cast<std::int64_t>(total_rows());
    const std::int64_t row = std::clamp(static_cast<std::int64_t>(row_of_offset(log, caret_)) + rows,
                                        std::int64_t{0}, total - 1);
    const float x = caret_x_;
    move_caret(log, offset_on_row(log, static_cast<std::uint64_t>(row), x, false), shift);
    caret_x_ = x;
  };

  if (pressed(ImGuiKey_LeftArrow)) {
    std::size_t to = caret_;
    if (caret_ <= vb) {
      if (line > 0) to = lb - 1;  // the end of the line before
    } else {
      std::size_t q = vb;
      for (std::size_t next = q; next < caret_;) {
        q = next;
        char32_t cp;
        next = q + unit(t.data() + q, t.data() + le, &cp);
      }
      to = q;
    }
    move_caret(log, to, shift);
    caret_x_ = -1;
  } else if (pressed(ImGuiKey_RightArrow)) {
    std::size_t to = caret_;
    if (caret_ < vb) {
      to = vb;
    } else if (caret_ >= le) {
      if (line + 1 < log.line_count()) to = log.line_start(line + 1) + log_hidden_prefix(log.line(line + 1));
    } else {
      char32_t cp;
      to = caret_ + unit(t.data() + caret_, t.data() + le, &cp);
    }
    move_caret(log, to, shift);
    caret_x_ = -1;
  } else if (pressed(ImGuiKey_UpArrow)) {
    vertical(-1);
  } else if (pressed(ImGuiKey_DownArrow)) {
    vertical(1);
  } else if (pressed(ImGuiKey_PageUp)) {
    vertical(-visible_rows_);
  } else if (pressed(ImGuiKey_PageDown)) {
    vertical(visible_rows_);
  } else if (pressed(ImGuiKey_Home)) {
    move_caret(log, ctrl ? 0 : offset_on_row(log, row_of_offset(log, caret_), 0, false), shift);
    caret_x_ = -1;
  } else if (pressed(ImGuiKey_End)) {
    move_caret(log, ctrl ? t.size() : offset_on_row(log, row_of_offset(log, caret_), 1e9f, false), shift);
    caret_x_ = -1;
  }
}

void LogView::draw(const char* str_id, const LogText& log, ImFont* mono, std::string_view live) {
  ImGuiContext& g = *GImGui;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const ImGuiStyle& style = g.Style;
  const ImGuiIO& io = g.IO;

  ImFont* font = mono != nullptr ? mono : g.Font;
  const float scale = font->Scale;
  const float line_h = font->FontSize * scale;
  const ImFontGlyph* em = font->FindGlyph(U'M');
  const float cell_w = std::max(1.0f, (em != nullptr ? em->AdvanceX : font->FontSize * 0.6f) * scale);
  cell_ = ImVec2(cell_w, line_h);
  const ImVec2 pad = style.FramePadding;
  const float bar_w = style.ScrollbarSize;

  const ImGuiID id = window->GetID(str_id);
  const ImVec2 pos = window->DC.CursorPos;
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float width = std::max(avail.x, ui::pt(kMinSizePt));
  // The scroll bar's lane is always reserved, so that its showing up never rewraps.
  const float text_w = width - bar_w - 2 * pad.x;
  sync(log, std::max(1, static_cast<int>(std::floor(text_w / cell_w + 1e-3f))));
  // Rows still counted by an estimate: the next frame counts a slice more.
  if (!settled()) ui::frame().request_repaint_after(std::chrono::milliseconds(0));
  live_rows_ = live.empty() ? 0 : 1;

  const std::uint64_t total = shown_rows();
  const double want_rows = static_cast<double>(std::max<std::uint64_t>(total, kMinRows));
  const float want_h = static_cast<float>(std::min<double>(want_rows * line_h + 2 * pad.y, 1e9));
  const float height = std::max(std::min(want_h, avail.y), kLeastRows * line_h + 2 * pad.y);
  const ImRect bb(pos, ImVec2(pos.x + width, pos.y + height));
  ImGui::ItemSize(bb);
  const bool shown = ImGui::ItemAdd(bb, id);
  ui::focus_stop();
  if (!shown) return;
  IMGUI_TEST_ENGINE_ITEM_INFO(id, str_id, g.LastItemData.StatusFlags);

  text_min_ = ImVec2(bb.Min.x + pad.x, bb.Min.y + pad.y);
  text_max_ = ImVec2(bb.Max.x - bar_w - pad.x, bb.Max.y - pad.y);
  visible_rows_ = std::max(1, static_cast<int>(std::floor((text_max_.y - text_min_.y) / line_h + 1e-3f)));
  clamp_scroll(log);
  const ImRect text_bb(bb.Min, ImVec2(bb.Max.x - bar_w, bb.Max.y));
  const ImRect bar_bb(ImVec2(bb.Max.x - bar_w, bb.Min.y), bb.Max);

  ImGui::RenderFrame(bb.Min, bb.Max, ImGui::GetColorU32(ImGuiCol_FrameBg), true, style.FrameRounding);
  ImGui::RenderNavHighlight(bb, id);

  // Our own scroll bar over rows: a float pixel offset cannot address row 5 000 000.
  const ImGuiID bar_id = ImHashStr("#scrollbar", 0, id);
  ImGui::KeepAliveID(bar_id);
  auto bar_v = static_cast<ImS64>(first_row_);
  // The lane stays reserved (a bar that appears must not rewrap the text), but the bar is
  // drawn only once there is something to scroll.
  if (total > static_cast<std::uint64_t>(visible_rows_) &&
      ImGui::ScrollbarEx(bar_bb, bar_id, ImGuiAxis_Y, &bar_v, visible_rows_, static_cast<ImS64>(total),
                         ImDrawFlags_RoundCornersNone))
    scroll_to(log, static_cast<std::uint64_t>(std::max<ImS64>(bar_v, 0)));

  const auto scroll_by = [&](std::int64_t delta) {
    const auto up = static_cast<std::uint64_t>(delta < 0 ? -delta : 0);
    scroll_to(log, delta < 0 ? (first_row_ > up ? first_row_ - up : 0)
                            : first_row_ + static_cast<std::uint64_t>(delta));
  };

  bool hovered = false;
  bool held = false;
  const bool pressed = ImGui::ButtonBehavior(text_bb, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
  const bool over = ImGui::IsMouseHoveringRect(bb.Min, bb.Max) &&
                    ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  if (hovered || held) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
  // The wheel is ours while over the view; the window around must not scroll as well.
  if (over && (g.HoveredId == id || g.HoveredId == bar_id)) g.HoveredIdUsingMouseWheel = true;
  if (over && io.MouseWheel != 0.0f) {
    wheel_rows_ -= io.MouseWheel * kWheelRows;
    const float whole = std::trunc(wheel_rows_);
    wheel_rows_ -= whole;
    if (whole != 0.0f) scroll_by(static_cast<std::int64_t>(whole));
  }

  if (io.MouseClicked[0] && !over) focused_ = false;
  // Space or Enter on the view (reached with Tab) gives it the keys, where the caret was.
  const bool by_keys = pressed && g.NavActivateId == id;
  if (by_keys) {
    focused_ = true;
  } else if (pressed) {
    focused_ = true;
    dragging_ = false;
    caret_x_ = -1;
    if (io.KeyShift) {
      caret_ = hit_test(log, io.MousePos, false);
      dragging_ = true;
    } else if (io.MouseClickedCount[0] == 2) {
      select_word(log, hit_test(log, io.MousePos, true));
    } else if (io.MouseClickedCount[0] >= 3) {
      select_line(log, hit_test(log, io.MousePos, true));
    } else {
      anchor_ = caret_ = hit_test(log, io.MousePos, false);
      dragging_ = true;
    }
  } else if (held && dragging_) {
    // Past the top or bottom edge the view follows the mouse, faster the farther it is.
    if (io.MousePos.y < text_min_.y)
      scroll_by(-1 - static_cast<std::int64_t>((text_min_.y - io.MousePos.y) / line_h));
    else if (io.MousePos.y > text_max_.y)
      scroll_by(1 + static_cast<std::int64_t>((io.MousePos.y - text_max_.y) / line_h));
    caret_ = hit_test(log, io.MousePos, false);
  }
  if (!held) dragging_ = false;

  // Keys reach the view while it holds the keyboard focus; the arrows and page keys then move
  // its caret, not the focus.
  if (focused_ && g.NavId != id && g.NavId != 0) focused_ = false;
  if (focused_ && g.NavMoveSubmitted && !(g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing)) ImGui::NavMoveRequestCancel();
  if (focused_ && ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) {
    const bool ctrl = (io.ConfigMacOSXBehaviors ? io.KeySuper : io.KeyCtrl) && !io.KeyAlt;
    if (ctrl && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_A), false)) {
      anchor_ = 0;
      caret_ = log.text().size();
    }
    const bool copy = ctrl && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_C), false) ||
                               ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Insert), false));
    if (copy) copy_selection(log);
    if (total_rows() > 0) handle_keys(log);
  }

  // The right button offers the same two actions, for those who reach for the mouse.
  const ImGuiID menu_id = ImHashStr("#menu", 0, id);
  if (over && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
    focused_ = true;
    ImGui::OpenPopupEx(menu_id);
  }
  if (ImGui::BeginPopupEx(menu_id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                       ImGuiWindowFlags_NoSavedSettings)) {
    if (ImGui::MenuItem("Copy", "Ctrl+C", false, selection_end() > selection_begin())) copy_selection(log);
    if (ImGui::MenuItem("Select all", "Ctrl+A", false, !log.empty())) {
      anchor_ = 0;
      caret_ = log.text().size();
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Save log\u2026", nullptr, false, !log.empty())) save_requested_ = true;
    ImGui::EndPopup();
  }
  clamp_scroll(log);
  if (total == 0) return;

  // Only the rows in view are decoded and drawn; the one cut by the bottom edge too.
  ImDrawList* list = window->DrawList;
  ImGui::PushClipRect(ImVec2(bb.Min.x, text_min_.y), ImVec2(bar_bb.Min.x, text_max_.y), true);
  const float clip_right = list->GetClipRectMax().x;
  list->PushTextureID(font->ContainerAtlas->TexID);
  const char* const text = log.text().data();
  const std::size_t sel_b = selection_begin();
  const std::size_t sel_e = selection_end();
  const ImU32 sel_col = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
  const ImU32 text_col = ImGui::GetColorU32(ImGuiCol_Text);
  const auto base_color = [&](LineKind kind) {
    switch (kind) {
      case LineKind::Stderr: return kStderrColor;
      case LineKind::ExitOk: return ui::kGreen;
      case LineKind::ExitFailed: return ui::kRed;
      case LineKind::Plain: break;
    }
    return text_col;
  };
  {
    GlyphWriter glyphs(list, font, scale, text_col);
    std::size_t line = first_line_;
    const std::uint64_t top = std::min(first_row_, total_rows() - 1);
    auto k = static_cast<std::size_t>(top - std::min(top, line_first_row(log, line)));
    float y = text_min_.y;
    if (first_row_ >= total_rows()) {  // only the live row is in view
      line = lines_;
    }
    int r = 0;
    for (; r <= visible_rows_ && line < lines_; ++r, y += line_h) {
      const auto& rows = rows_of(log, line);
      const std::size_t lb = log.line_start(line);
      const std::size_t le = log.line_start(line + 1) - 1;
      std::size_t rb = lb + rows[k];
      const bool last_row = k + 1 == rows.size();
      const std::size_t re = last_row ? le : lb + rows[k + 1];
      const std::size_t vb = lb + log_hidden_prefix(log.line(line));
      if (k == 0) rb = vb;
      // The colour at the row's start: the line's own, changed by the escapes before it.
      const ImU32 base = base_color(log.kind(line));
      ImU32 color = base;
      if (k > 0 && std::memchr(text + vb, 0x1B, rb - std::min(rb, vb)) != nullptr) {
        for (std::size_t q = vb; q < rb;) {
          char32_t cp;
          const std::size_t len = unit(text + q, text + rb, &cp);
          if (cp == U'\x1b') apply_escape(text + q, len, base, color);
          q += len;
        }
      }
      glyphs.set_color(color);

      if (sel_b < sel_e) {
        const std::size_t a = std::clamp(sel_b, rb, re);
        const std::size_t b = std::clamp(sel_e, rb, re);
        const bool newline = last_row && sel_b <= le && sel_e > le;
        if (a < b || newline) {
          const float x0 = text_min_.x + static_cast<float>(cells_between(text + rb, text + a)) * cell_w;
          float x1 = x0 + static_cast<float>(cells_between(text + a, text + b)) * cell_w;
          if (newline) x1 += cell_w * 0.5f;
          glyphs.flush();
          list->AddRectFilled(ImVec2(x0, y), ImVec2(x1, y + line_h), sel_col);
        }
      }

      int cells = 0;
      for (std::size_t p = rb; p < re;) {
        char32_t cp;
        const std::size_t len = unit(text + p, text + re, &cp);
        if (cp == U'\x1b') {
          apply_escape(text + p, len, base, color);
          glyphs.set_color(color);
          p += len;
          continue;
        }
        p += len;
        const float x = text_min_.x + static_cast<float>(cells) * cell_w;
        if (x > clip_right) break;
        if (cp != U' ' && cp != U'\t' && cp != U'\r') glyphs.put(x, y, cp);
        cells += log_cell_width(cp);
      }

      if (last_row) {
        ++line;
        k = 0;
      } else {
        ++k;
      }
    }
    // The line still being written, dimmed, after the last one: its final state only.
    if (live_rows_ > 0 && r <= visible_rows_) {
      glyphs.set_color(ImGui::GetColorU32(ImGuiCol_TextDisabled));
      const char* lp = live.data() + log_hidden_prefix(live);
      const char* const lend = live.data() + live.size();
      int cells = 0;
      for (const char* p = lp; p < lend;) {
        char32_t cp;
        p += unit(p, lend, &cp);
        const float x = text_min_.x + static_cast<float>(cells) * cell_w;
        if (x > clip_right) break;
        if (cp != U' ' && cp != U'\t' && cp != U'\r' && cp != U'\x1b') glyphs.put(x, y, cp);
        cells += log_cell_width(cp);
      }
    }
  }
  list->PopTextureID();
  ImGui::PopClipRect();
}

}  // namespace vexlo
