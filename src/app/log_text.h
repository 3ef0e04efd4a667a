// The log: one UTF-8 text of "\n"-terminated lines, plus an index of where each line
// starts so that a view can reach any line without scanning the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlo {

// What a line is, for its colour: the text itself never changes.
enum class LineKind : std::uint8_t { Plain, Stderr, ExitOk, ExitFailed };

class LogText {
 public:
  // Appends `text` and a line feed. Amortised O(text.size()). `text` should hold no
  // line feed of its own; if it does, the index still records each line it contains.
  void append_line(std::string_view text, LineKind kind = LineKind::Plain);
  // Appends `prefix`, `text` and a line feed as one line, without a temporary.
  void append_line(std::string_view prefix, std::string_view text, LineKind kind = LineKind::Plain);
  // Empties the log and starts a new generation.
  void clear();

  const std::string& text() const { return text_; }
  bool empty() const { return text_.empty(); }
  std::size_t line_count() const { return starts_.size(); }
  // Byte offset of line `i`'s first byte; line_start(line_count()) is text().size().
  std::size_t line_start(std::size_t i) const {
    return i < starts_.size() ? starts_[i] : text_.size();
  }
  // Where each line starts, in order (for views that walk every line).
  const std::vector<std::size_t>& line_starts() const { return starts_; }
  // Line `i` without its line feed.
  std::string_view line(std::size_t i) const {
    const std::size_t b = starts_[i];
    const std::size_t e = i + 1 < starts_.size() ? starts_[i + 1] : text_.size();
    return std::string_view(text_).substr(b, e - b - 1);
  }
  // The line that holds byte `offset` (the last line for offset == text().size()).
  std::size_t line_of_offset(std::size_t offset) const;

  LineKind kind(std::size_t line) const;

  // Whether any line holds a tab. Views that wrap by cells rewrap faster without.
  bool has_tab() const { return has_tab_; }

  // Changes on clear() only: lines a view has seen stay valid while it is unchanged.
  std::uint64_t generation() const { return generation_; }

  // Bytes held, counted from the containers' capacities.
  std::size_t memory_bytes() const {
    return text_.capacity() + starts_.capacity() * sizeof(std::size_t) +
           marks_.capacity() * sizeof(marks_[0]);
  }

 private:
  void index_from(std::size_t from, LineKind kind);

  std::string text_;
  std::vector<std::size_t> starts_;
  // The lines that are not Plain, in order: few next to the plain ones, so kept apart.
  std::vector<std::pair<std::size_t, LineKind>> marks_;
  std::uint64_t generation_ = 0;
  bool has_tab_ = false;
};

}  // namespace vexlo
