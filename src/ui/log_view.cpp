#include "ui/log_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "imgui_internal.h"
#include "log/log_text.h"
#include "platform/file_ops.h"
#include "ui/ui.h"

namespace vexlo {
namespace {

constexpr int kMinRows = 20;
constexpr float kMinSizePt = 64.0f;  // the narrowest the view gets, in points
constexpr int kLeastRows = 2;        // the lowest, in rows: a short window still shows the last two
constexpr float kWheelRows = 3.0f;
constexpr ImU32 kStderrColor = IM_COL32(235, 150, 150, 255);  // a soft red: noticed, not alarming
constexpr ImU32 kMatchColor = IM_COL32(215, 165, 40, 110);    // amber under the text, unlike the selection
static_assert(log_rgb(10, 20, 30) == IM_COL32(10, 20, 30, 255), "the escape colours are packed as the toolkit's");

// "52.4 MB", "120 MB": decimal megabytes, one digit after the point below 100.
std::string megabytes(std::size_t bytes) {
  const std::size_t tenths = (bytes + 50'000) / 100'000;
  if (tenths >= 1000) return std::to_string((bytes + 500'000) / 1'000'000) + " MB";
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

}  // namespace

// Emits glyph quads, reserving draw list space in chunks rather than per glyph.
class LogView::GlyphWriter {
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
                      ImVec2(x + glyph->X1 * scale_, y + glyph->Y1 * scale_), ImVec2(glyph->U0, glyph->V0),
                      ImVec2(glyph->U1, glyph->V1), col);
    ++used_;
  }
  void set_color(ImU32 col) { col_ = col; }
  // The glyph loop of every row: the units of [p, end) from `x` on, up to the clip edge.
  // With `color`, escape sequences change it as they come (back to `base` on a reset);
  // without, they are skipped.
  void row(const char* p, const char* end, float x, float y, float cell_w, float clip_right, ImU32 base, ImU32* color) {
    if (color != nullptr) set_color(*color);
    else set_color(base);
    int cells = 0;
    while (p < end) {
      char32_t cp;
      const std::size_t len = log_unit(p, end, &cp);
      if (cp == U'\x1b') {
        if (color != nullptr) {
          log_apply_escape(p, len, base, *color);
          set_color(*color);
        }
        p += len;
        continue;
      }
      p += len;
      const float at = x + static_cast<float>(cells) * cell_w;
      if (at > clip_right) {
        // Nothing more is drawn, but the next row goes on in the colour this one leaves.
        while (color != nullptr && p < end) {
          const std::size_t rest = log_unit(p, end, &cp);
          if (cp == U'\x1b') log_apply_escape(p, rest, base, *color);
          p += rest;
        }
        break;
      }
      if (cp != U' ' && cp != U'\t' && cp != U'\r') put(at, y, cp);
      cells += log_cell_width(cp);
    }
  }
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

struct LogView::Layout {
  ImGuiID id = 0;
  ImGuiID bar_id = 0;
  ImFont* font = nullptr;
  float line_h = 0;
  ImRect bb;       // the whole view
  ImRect text_bb;  // without the scroll bar's lane
  ImRect bar_bb;
  std::uint64_t total = 0;  // rows shown, the live row included, as the frame began
};

std::string LogView::selected_text(const LogText& log) const {
  return log_drawn_text(log, selection_begin(), selection_end(), show_times_);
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
  // The last page is counted exactly, or the bottom would show the wrong rows.
  if (stick_) rows_.count_last(log, page);
  const std::uint64_t total = shown_rows();
  const std::uint64_t last_top = total > page ? total - page : 0;
  if (stick_ || first_row_ >= last_top) {
    first_row_ = last_top;
    stick_ = true;
  }
  row_pending_ = false;
  first_line_ = total_rows() > 0 ? rows_.line_of_row(log, std::min(first_row_, total_rows() - 1)) : 0;
  top_row_ = first_row_;
  top_line_ = first_line_;
  // A long line is wrapped a slice per frame: of it the view shows the rows wrapped so far
  // and nothing after them, and waits at the last of them (wrapping it first) until it gets
  // where it was sent. Lines are never more than rows, so the page's lines are these.
  if (total_rows() == 0) return;
  const auto unwrapped = rows_.unwrapped_between(first_line_, first_line_ + page);
  if (!unwrapped) return;
  rows_.want(log, *unwrapped);
  const std::uint64_t limit = rows_.line_first_row(log, *unwrapped) + rows_.drawable_rows(log, *unwrapped);
  if (first_row_ + page <= limit) return;
  top_row_ = limit > page ? limit - page : 0;
  top_line_ = rows_.line_of_row(log, std::min(top_row_, total_rows() - 1));
}

void LogView::select_line(const LogText& log, std::size_t offset) {
  if (log.line_count() == 0) return;
  const std::size_t line = log.line_of_offset(std::min(offset, log.text().size() - 1));
  // The line feed goes with it, so that pasting gives a whole line.
  anchor_ = log.line_start(line);
  caret_ = log.line_start(line + 1);
}

void LogView::copy_selection(const LogText& log) {
  if (selection_end() <= selection_begin()) return;
  // With this system's line ends: on Windows a classic edit field pasted into shows LF
  // alone as no line end at all.
  const std::string copied = files::with_native_line_ends(selected_text(log));
  // A text the clipboard cannot take would leave it empty without a word: the operator is
  // told, and pointed to the way that takes any size.
  if (const auto limit = ui::frame().clipboard_limit; limit && copied.size() > *limit) {
    copy_refusal_ =
        "The selection (" + megabytes(copied.size()) + ") is too large for the clipboard: use Save log\u2026";
    return;
  }
  ImGui::SetClipboardText(copied.c_str());
}

void LogView::select_word(const LogText& log, std::size_t offset) {
  const std::string_view t = log.text();
  anchor_ = caret_ = offset;
  if (t.empty()) return;
  const std::size_t line = log.line_of_offset(offset);
  const std::size_t lb = log.line_start(line);
  const std::size_t le = log.line_start(line + 1) - 1;
  const std::size_t vb = lb + rows_.hidden_prefix(log, line);
  if (vb >= le) return;
  const std::size_t p = std::clamp(offset, vb, le - 1);
  // Units of the drawn line with their classes; an escape sequence is a class of its own,
  // so that a word never takes in the bytes of one.
  struct Unit {
    std::size_t at;
    int cls;
  };
  std::vector<Unit> units;
  // A word is looked for within 64 KB either side (from a row's start, where a unit
  // starts), so that a double-click on a line of hundreds of megabytes stays quick.
  constexpr std::size_t kReach = 64 * 1024;
  const std::size_t from = p - vb > kReach ? rows_.row_span(log, rows_.row_of_offset(log, p - kReach)).begin : vb;
  const std::size_t to = le - p > kReach ? p + kReach : le;
  std::size_t q = std::max(from, vb);
  while (q < to) {
    char32_t cp;
    const std::size_t len = log_unit(t.data() + q, t.data() + le, &cp);
    units.push_back({q, cp == U'\x1b' ? 3 : log_char_class(t[q])});
    q += len;
  }
  std::size_t i = static_cast<std::size_t>(std::upper_bound(units.begin(), units.end(), p,
                                                            [](std::size_t v, const Unit& u) { return v < u.at; }) -
                                           units.begin()) -
                  1;
  const int cls = units[i].cls;
  std::size_t first = i, last = i;
  while (first > 0 && units[first - 1].cls == cls) --first;
  while (last + 1 < units.size() && units[last + 1].cls == cls) ++last;
  anchor_ = units[first].at;
  caret_ = last + 1 < units.size() ? units[last + 1].at : q;
}

void LogView::move_caret(const LogText& log, std::size_t to, bool extend) {
  caret_ = std::min(to, log.text().size());
  if (!extend) anchor_ = caret_;
  const std::uint64_t row = rows_.row_of_offset(log, caret_);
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
  // Where the caret's line is drawn from: asked for only by the keys that need it, which a
  // long line still being wrapped may not know yet.
  const auto drawn_start = [&] { return lb + rows_.hidden_prefix(log, line); };
  const auto column_of = [&](std::size_t offset) {
    const std::size_t rb = rows_.row_span(log, rows_.row_of_offset(log, offset)).begin;
    return static_cast<float>(log_cells(t.data() + rb, t.data() + std::max(offset, rb)));
  };
  const auto vertical = [&](std::int64_t rows) {
    if (caret_x_ < 0) caret_x_ = column_of(caret_);
    const auto total = static_cast<std::int64_t>(total_rows());
    const std::int64_t row =
        std::clamp(static_cast<std::int64_t>(rows_.row_of_offset(log, caret_)) + rows, std::int64_t{0}, total - 1);
    const float x = caret_x_;
    move_caret(log, offset_on_row(log, static_cast<std::uint64_t>(row), x, false), shift);
    caret_x_ = x;
  };

  if (pressed(ImGuiKey_LeftArrow)) {
    std::size_t to = caret_;
    const std::size_t vb = drawn_start();
    if (caret_ <= vb) {
      if (line > 0) to = lb - 1;  // the end of the line before
    } else {
      // Rows start between units: the unit before the caret is found from the start of its
      // row (or of the row before), not from the start of a line that may be very long.
      std::size_t q = std::max(vb, rows_.row_span(log, rows_.row_of_offset(log, caret_)).begin);
      if (q >= caret_) q = std::max(vb, rows_.row_span(log, rows_.row_of_offset(log, caret_ - 1)).begin);
      for (std::size_t next = q; next < caret_;) {
        q = next;
        char32_t cp;
        next = q + log_unit(t.data() + q, t.data() + le, &cp);
      }
      to = q;
    }
    move_caret(log, to, shift);
    caret_x_ = -1;
  } else if (pressed(ImGuiKey_RightArrow)) {
    std::size_t to = caret_;
    const std::size_t vb = drawn_start();
    if (caret_ < vb) {
      to = vb;
    } else if (caret_ >= le) {
      if (line + 1 < log.line_count()) to = log.line_start(line + 1) + rows_.hidden_prefix(log, line + 1);
    } else {
      char32_t cp;
      to = caret_ + log_unit(t.data() + caret_, t.data() + le, &cp);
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
    move_caret(log, ctrl ? 0 : offset_on_row(log, rows_.row_of_offset(log, caret_), 0, false), shift);
    caret_x_ = -1;
  } else if (pressed(ImGuiKey_End)) {
    move_caret(log, ctrl ? t.size() : offset_on_row(log, rows_.row_of_offset(log, caret_), 1e9f, false), shift);
    caret_x_ = -1;
  }
}

std::size_t LogView::hit_test(const LogText& log, ImVec2 mouse, bool under) {
  const std::uint64_t total = total_rows();
  if (total == 0) return 0;
  std::uint64_t r = 0;
  if (mouse.y > text_max_.y) r = static_cast<std::uint64_t>(visible_rows_ - 1);
  else if (mouse.y > text_min_.y) r = static_cast<std::uint64_t>((mouse.y - text_min_.y) / cell_.y);
  const std::uint64_t row = std::min(top_row_ + r, total - 1);
  return offset_on_row(log, row, std::max(0.0f, (mouse.x - text_min_.x) / cell_.x), under);
}

std::size_t LogView::offset_on_row(const LogText& log, std::uint64_t row, float x, bool under) {
  const LogRows::Span span = rows_.row_span(log, row);
  return log_offset_at(log.text().data(), span.begin, span.end, x, under);
}

void LogView::sync(const LogText& log, int columns) {
  const bool cleared = rows_.stale(log);
  if (cleared) {
    anchor_ = caret_ = 0;
    first_row_ = 0;
    first_line_ = 0;
    top_row_ = 0;
    top_line_ = 0;
    stick_ = true;
    row_pending_ = false;
    dragging_ = false;
    wheel_rows_ = 0;
    current_.reset();
    jump_pending_ = false;
    release_find_memory();  // a cleared log gives back what finding in it took
  }
  const bool rewrap = cleared || columns != rows_.columns();
  // The top row keeps its place in its line while the counts above it change; a new width
  // keeps the same line at the top.
  const bool anchored = !cleared && !row_pending_ && rows_.lines() > 0;
  const std::uint64_t in_line =
      anchored && !rewrap ? first_row_ - std::min(first_row_, rows_.line_first_row(log, first_line_)) : 0;
  rows_.update(log, columns, settle_budget_);
  const std::size_t n = log.line_count();
  if (anchored && n > 0 && !stick_) {
    const std::size_t top = std::min(first_line_, n - 1);
    first_row_ = rows_.line_first_row(log, top) + std::min(in_line, rows_.rows_in_line(log, top) - 1);
  }
  const std::size_t size = log.text().size();
  anchor_ = std::min(anchor_, size);
  caret_ = std::min(caret_, size);
}

bool LogView::layout(const char* str_id, const LogText& log, ImFont* mono, std::string_view live, float top_room,
                     Layout& at) {
  ImGuiContext& g = *GImGui;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiStyle& style = g.Style;

  at.font = mono != nullptr ? mono : g.Font;
  const float scale = at.font->Scale;
  at.line_h = at.font->FontSize * scale;
  const ImFontGlyph* em = at.font->FindGlyph(U'M');
  const float cell_w = std::max(1.0f, (em != nullptr ? em->AdvanceX : at.font->FontSize * 0.6f) * scale);
  cell_ = ImVec2(cell_w, at.line_h);
  const ImVec2 pad = style.FramePadding;
  const float bar_w = style.ScrollbarSize;

  at.id = window->GetID(str_id);
  const ImVec2 pos = window->DC.CursorPos;
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float width = std::max(avail.x, ui::pt(kMinSizePt));
  // The scroll bar's lane is always reserved, so that its showing up never rewraps.
  // The times' column: the time and two cells of space, the text wrapped in what is left.
  gutter_ = show_times_ ? static_cast<float>(LogClock::kCells + 2) * cell_w : 0.0f;
  const float text_w = width - bar_w - 2 * pad.x - gutter_;
  sync(log, std::max(1, static_cast<int>(std::floor(text_w / cell_w + 1e-3f))));
  // Rows still counted by an estimate: the next frame counts a slice more.
  if (!settled()) ui::frame().request_repaint_after(std::chrono::milliseconds(0));
  live_rows_ = live.empty() ? 0 : 1;

  at.total = shown_rows();
  const double want_rows = static_cast<double>(std::max<std::uint64_t>(at.total, kMinRows));
  const float want_h = static_cast<float>(std::min<double>(want_rows * at.line_h + 2 * pad.y, 1e9));
  const float height = std::max(std::min(want_h, avail.y), kLeastRows * at.line_h + 2 * pad.y);
  at.bb = ImRect(pos, ImVec2(pos.x + width, pos.y + height));
  ImGui::ItemSize(at.bb);
  // The band over the top is the view's room all the same: the layout around does not
  // change when it comes or goes, only where the rows begin.
  at.bb.Min.y += std::clamp(top_room, 0.0f, std::max(0.0f, height - at.line_h - 2 * pad.y));
  frame_top_ = at.bb.Min.y;
  const bool shown = ImGui::ItemAdd(at.bb, at.id);
  ui::focus_stop();
  if (!shown) return false;
  IMGUI_TEST_ENGINE_ITEM_INFO(at.id, str_id, g.LastItemData.StatusFlags);

  text_min_ = ImVec2(at.bb.Min.x + pad.x + gutter_, at.bb.Min.y + pad.y);
  text_max_ = ImVec2(at.bb.Max.x - bar_w - pad.x, at.bb.Max.y - pad.y);
  visible_rows_ = std::max(1, static_cast<int>(std::floor((text_max_.y - text_min_.y) / at.line_h + 1e-3f)));
  clamp_scroll(log);
  at.text_bb = ImRect(at.bb.Min, ImVec2(at.bb.Max.x - bar_w, at.bb.Max.y));
  at.bar_bb = ImRect(ImVec2(at.bb.Max.x - bar_w, at.bb.Min.y), at.bb.Max);
  at.bar_id = ImHashStr("#scrollbar", 0, at.id);
  return true;
}

// Our own scroll bar over rows: a float pixel offset cannot address row 5 000 000.
void LogView::scroll_bar(const LogText& log, const Layout& at) {
  ImGui::KeepAliveID(at.bar_id);
  auto bar_v = static_cast<ImS64>(top_row_);
  // The lane stays reserved (a bar that appears must not rewrap the text), but the bar is
  // drawn only once there is something to scroll.
  if (at.total > static_cast<std::uint64_t>(visible_rows_) &&
      ImGui::ScrollbarEx(at.bar_bb, at.bar_id, ImGuiAxis_Y, &bar_v, visible_rows_, static_cast<ImS64>(at.total),
                         ImDrawFlags_RoundCornersNone))
    scroll_to(log, static_cast<std::uint64_t>(std::max<ImS64>(bar_v, 0)));
}

void LogView::scroll_by(const LogText& log, std::int64_t delta) {
  const auto up = static_cast<std::uint64_t>(delta < 0 ? -delta : 0);
  // From what is shown, which is short of where the view was sent while a long line is wrapped.
  scroll_to(log, delta < 0 ? (top_row_ > up ? top_row_ - up : 0) : top_row_ + static_cast<std::uint64_t>(delta));
}

void LogView::handle_mouse(const LogText& log, const Layout& at) {
  ImGuiContext& g = *GImGui;
  const ImGuiIO& io = g.IO;
  bool hovered = false;
  bool held = false;
  const bool pressed = ImGui::ButtonBehavior(at.text_bb, at.id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
  over_ = ImGui::IsMouseHoveringRect(at.bb.Min, at.bb.Max) &&
          ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  if (hovered || held) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
  // The wheel is ours while over the view; the window around must not scroll as well.
  if (over_ && (g.HoveredId == at.id || g.HoveredId == at.bar_id)) g.HoveredIdUsingMouseWheel = true;
  if (over_ && io.MouseWheel != 0.0f) {
    wheel_rows_ -= io.MouseWheel * kWheelRows;
    const float whole = std::trunc(wheel_rows_);
    wheel_rows_ -= whole;
    if (whole != 0.0f) scroll_by(log, static_cast<std::int64_t>(whole));
  }

  if (io.MouseClicked[0] && !over_) focused_ = false;
  // Space or Enter on the view (reached with Tab) gives it the keys, where the caret was.
  const bool by_keys = pressed && g.NavActivateId == at.id;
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
      scroll_by(log, -1 - static_cast<std::int64_t>((text_min_.y - io.MousePos.y) / at.line_h));
    else if (io.MousePos.y > text_max_.y)
      scroll_by(log, 1 + static_cast<std::int64_t>((io.MousePos.y - text_max_.y) / at.line_h));
    caret_ = hit_test(log, io.MousePos, false);
  }
  if (!held) dragging_ = false;
}

// Keys reach the view while it holds the keyboard focus; the arrows and page keys then move
// its caret, not the focus.
void LogView::handle_focused_keys(const LogText& log, const Layout& at) {
  ImGuiContext& g = *GImGui;
  const ImGuiIO& io = g.IO;
  if (focused_ && g.NavId != at.id && g.NavId != 0) focused_ = false;
  if (focused_ && g.NavMoveSubmitted && !(g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing)) ImGui::NavMoveRequestCancel();
  if (!focused_ || !ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) return;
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

// The right button offers the same actions, for those who reach for the mouse.
void LogView::menu(const LogText& log, const Layout& at) {
  const ImGuiID menu_id = ImHashStr("#menu", 0, at.id);
  if (over_ && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
    focused_ = true;
    ImGui::OpenPopupEx(menu_id);
  }
  if (!ImGui::BeginPopupEx(
          menu_id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings))
    return;
  if (ImGui::MenuItem("Copy", "Ctrl+C", false, selection_end() > selection_begin())) copy_selection(log);
  if (ImGui::MenuItem("Select all", "Ctrl+A", false, !log.empty())) {
    anchor_ = 0;
    caret_ = log.text().size();
  }
  if (ImGui::MenuItem("Find\u2026", "Ctrl+F")) open_find();
  ImGui::Separator();
  if (ImGui::MenuItem("Save log\u2026", nullptr, false, !log.empty())) save_requested_ = true;
  // Last, so that the entries above keep their places.
  if (ImGui::MenuItem("Show times", nullptr, show_times_)) show_times_ = !show_times_;
  ImGui::EndPopup();
}

int LogView::draw_rows(const LogText& log, const Layout& at, GlyphWriter& glyphs, float& y) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float clip_right = list->GetClipRectMax().x;
  const float line_h = at.line_h;
  const float cell_w = cell_.x;
  const char* const text = log.text().data();
  const std::size_t sel_b = selection_begin();
  const std::size_t sel_e = selection_end();
  const ImU32 sel_col = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
  const ImU32 text_col = ImGui::GetColorU32(ImGuiCol_Text);
  const ImU32 time_col = ImGui::GetColorU32(ImGuiCol_TextDisabled);
  LogClock clock;
  const auto base_color = [&](LineKind kind) {
    switch (kind) {
      case LineKind::Stderr: return kStderrColor;
      case LineKind::ExitOk: return ui::kGreen;
      case LineKind::ExitFailed: return ui::kRed;
      case LineKind::Plain: break;
    }
    return text_col;
  };
  const std::size_t lines = rows_.lines();
  y = text_min_.y;
  // Only the live row is in view, or it is all there is (the log cleared under a
  // progress line): no line to look up.
  if (lines == 0 || top_row_ >= total_rows()) return 0;
  std::size_t line = top_line_;
  auto k = static_cast<std::size_t>(top_row_ - std::min(top_row_, rows_.line_first_row(log, line)));
  // Rows of `l` that may be drawn: a long line still being wrapped ends the view at its
  // last row wrapped so far.
  const auto drawable = [&](std::size_t l, const std::vector<std::size_t>& rows) {
    return rows_.wrapped(l) ? rows.size() : rows.size() - 1;
  };
  in_view_.clear();
  if (find_open_ && line < lines) {
    // Only the matches on the rows in view are kept: a line of millions of matches has
    // a few hundred of them there.
    std::size_t view_begin = log.line_start(line) + rows_.rows_of(log, line)[k];
    std::size_t view_end = view_begin;
    std::size_t l = line, kk = k;
    for (int rr = 0; rr <= visible_rows_ && l < lines; ++rr) {
      const auto& rows = rows_.rows_of(log, l);
      if (kk + 1 < rows.size()) {
        view_end = log.line_start(l) + rows[++kk];
      } else if (!rows_.wrapped(l)) {
        break;
      } else {
        view_end = log.line_start(l + 1);
        ++l;
        kk = 0;
      }
    }
    if (k == 0) view_begin = log.line_start(line);
    find_.matches_in(log, line, l + 1, in_view_, view_begin, view_end);
  }
  int r = 0;
  ImU32 color = text_col;
  for (; r <= visible_rows_ && line < lines; ++r, y += line_h) {
    const auto& rows = rows_.rows_of(log, line);
    if (k >= drawable(line, rows)) break;
    const std::size_t lb = log.line_start(line);
    const std::size_t le = log.line_start(line + 1) - 1;
    std::size_t rb = lb + rows[k];
    const bool last_row = k + 1 == rows.size();
    const std::size_t re = last_row ? le : lb + rows[k + 1];
    const std::size_t vb = lb + rows_.hidden_prefix(log, line);
    if (k == 0) rb = vb;
    // The colour at the row's start: the line's own, changed by the escapes before it.
    const ImU32 base = base_color(log.kind(line));
    // The rows of a line after the first drawn one go on in the colour the row before
    // left; only the first needs the escapes before it, and of a long line only those
    // after where an earlier frame got to.
    if (r == 0 || k == 0) color = base;
    if (r == 0 && k > 0 && rows_.has_escape(log, line)) {
      std::size_t q = vb;
      if (color_mark_.generation == log.generation() && color_mark_.line == line && color_mark_.at <= rb) {
        q = color_mark_.at;
        color = color_mark_.color;
      }
      for (; q < rb;) {
        char32_t cp;
        const std::size_t len = log_unit(text + q, text + rb, &cp);
        if (cp == U'\x1b') log_apply_escape(text + q, len, base, color);
        q += len;
      }
      color_mark_ = {log.generation(), line, rb, color};
    }

    if (!in_view_.empty()) draw_matches(log, rb, re, y, glyphs);
    if (sel_b < sel_e) {
      const std::size_t a = std::clamp(sel_b, rb, re);
      const std::size_t b = std::clamp(sel_e, rb, re);
      const bool newline = last_row && sel_b <= le && sel_e > le;
      if (a < b || newline) {
        const float x0 = text_min_.x + static_cast<float>(log_cells(text + rb, text + a)) * cell_w;
        float x1 = x0 + static_cast<float>(log_cells(text + a, text + b)) * cell_w;
        if (newline) x1 += cell_w * 0.5f;
        glyphs.flush();
        list->AddRectFilled(ImVec2(x0, y), ImVec2(x1, y + line_h), sel_col);
      }
    }
    glyphs.row(text + rb, text + re, text_min_.x, y, cell_w, clip_right, base, &color);
    if (show_times_ && k == 0) {
      const std::string_view time = clock.text(log.arrival_ms(line));
      glyphs.row(time.data(), time.data() + time.size(), text_min_.x - gutter_, y, cell_w, clip_right, time_col,
                 nullptr);
    }

    if (last_row) {
      ++line;
      k = 0;
    } else {
      ++k;
    }
  }
  return r;
}

void LogView::draw_matches(const LogText& log, std::size_t rb, std::size_t re, float y, GlyphWriter& glyphs) {
  const char* const text = log.text().data();
  // Matches do not overlap, so their ends are in order too.
  auto m = std::lower_bound(in_view_.begin(), in_view_.end(), rb,
                            [](const LogMatch& match, std::size_t at) { return match.end <= at; });
  for (; m != in_view_.end() && m->begin < re; ++m) {
    const std::size_t a = std::max(m->begin, rb);
    const std::size_t b = std::min(m->end, re);
    const float x0 = text_min_.x + static_cast<float>(log_cells(text + rb, text + a)) * cell_.x;
    const float x1 = x0 + static_cast<float>(log_cells(text + a, text + b)) * cell_.x;
    glyphs.flush();
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(x0, y), ImVec2(x1, y + cell_.y), kMatchColor);
  }
}

// The line still being written, dimmed, after the last one: its final state only.
void LogView::draw_live_row(std::string_view live, int row, float y, GlyphWriter& glyphs) {
  if (live_rows_ == 0 || row > visible_rows_) return;
  const ImU32 dim = ImGui::GetColorU32(ImGuiCol_TextDisabled);
  const char* const begin = live.data() + log_hidden_prefix(live);
  glyphs.row(begin, live.data() + live.size(), text_min_.x, y, cell_.x, ImGui::GetWindowDrawList()->GetClipRectMax().x,
             dim, nullptr);
}

void LogView::draw(const char* str_id, const LogText& log, ImFont* mono, std::string_view live, float top_room) {
  if (ImGui::GetCurrentWindow()->SkipItems) return;
  ImGui::PushID(str_id);
  find_keys(log);
  const float bar_top = ImGui::GetCursorPosY();
  if (find_open_) draw_find_bar(log);
  bar_height_ = ImGui::GetCursorPosY() - bar_top;
  ImGui::PopID();
  Layout at;
  if (!layout(str_id, log, mono, live, top_room, at)) return;
  if (std::exchange(focus_view_, false)) {
    ImGui::SetFocusID(at.id, ImGui::GetCurrentWindow());
    focused_ = true;
  }

  ImGui::RenderFrame(at.bb.Min, at.bb.Max, ImGui::GetColorU32(ImGuiCol_FrameBg), true, GImGui->Style.FrameRounding);
  ImGui::RenderNavHighlight(at.bb, at.id);
  scroll_bar(log, at);
  handle_mouse(log, at);
  handle_focused_keys(log, at);
  menu(log, at);
  clamp_scroll(log);
  follow_find(log);
  if (at.total == 0) return;

  // Only the rows in view are decoded and drawn; the one cut by the bottom edge too. The
  // clip runs down to the frame's edge, not the text's: an underscore on the last row sits
  // a pixel below its line and would be cut off by the inner margin.
  ImDrawList* list = ImGui::GetWindowDrawList();
  ImGui::PushClipRect(ImVec2(at.bb.Min.x, text_min_.y), ImVec2(at.bar_bb.Min.x, at.bb.Max.y), true);
  list->PushTextureID(at.font->ContainerAtlas->TexID);
  {
    GlyphWriter glyphs(list, at.font, at.font->Scale, ImGui::GetColorU32(ImGuiCol_Text));
    float y = 0;
    const int drawn = draw_rows(log, at, glyphs, y);
    draw_live_row(live, drawn, y, glyphs);
  }
  list->PopTextureID();
  ImGui::PopClipRect();
}

}  // namespace vexlo
