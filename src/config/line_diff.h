// Line differences between two versions of a document: what the operator changed since the
// text was last loaded, extracted or uploaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vexlo {

enum class LineChange : std::uint8_t { Same, Removed, Added };
enum class LineEnd : std::uint8_t { None, Lf, CrLf };

struct DiffLine {
  LineChange change = LineChange::Same;
  LineEnd end = LineEnd::Lf;
  // A removed or added line whose counterpart in the same block of changes has the same
  // text and another line end: all that changed there is the line end.
  bool only_end_differs = false;
  std::uint32_t old_no = 0;  // 1-based line number in the old text; 0 for an added line
  std::uint32_t new_no = 0;  // 1-based line number in the new text; 0 for a removed line
  // The line's text without its end: in the old text for a removed line, in the new text
  // otherwise.
  std::size_t offset = 0;
  std::size_t length = 0;
};

struct LineDiff {
  // Every line of both texts in order; in each block of changes the removed lines come
  // before the added ones.
  std::vector<DiffLine> lines;
  std::size_t added = 0;
  std::size_t removed = 0;
  // Per block of changes, the larger of its removed and added counts: one line edited in
  // place is one changed line, not two.
  std::size_t changed = 0;
  // Of the changed lines, those whose only change is their end (pairs of a removed and an
  // added line that differ in nothing else).
  std::size_t end_only = 0;
  bool unchanged() const { return added == 0 && removed == 0; }
};

// A line is what ends with "\n" ("\r\n" counts as one end), or the text after the last one
// when that is not empty. Lines compare with their ends, so a text whose only change is a
// line end ("\r\n" for "\n", a last line end added or dropped) is not unchanged.
// Lines that stand once in each text are kept unchanged where their order allows, and
// between them the script is a shortest one; so the result is the shortest script except
// where keeping such a line costs more (as with patience diff, it reads better then).
LineDiff diff_lines(std::string_view old_text, std::string_view new_text);

// What a view of the differences shows: each change with up to `context` unchanged lines
// before and after it; a longer run of unchanged lines between them becomes one fold.
struct DiffRow {
  bool fold = false;
  std::size_t line = 0;   // index into LineDiff::lines (not a fold)
  std::size_t count = 0;  // unchanged lines folded away (a fold)
};
std::vector<DiffRow> fold_unchanged(const LineDiff& diff, std::size_t context = 3);

}  // namespace vexlo
