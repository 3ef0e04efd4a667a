// Line differences: which lines count as removed, added and unchanged, their numbers in
// both texts, line ends, and the folding of unchanged runs for the view.
#include "config/line_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexlo {
namespace {

// One line per diff line: "-3 . text" (removed, old number), "+ 4 text" (added, new
// number), " 3 4 text" (unchanged, both); "~" after the marker when only its end differs,
// and the end spelled out as "\r\n", "\n" or nothing.
std::vector<std::string> render(std::string_view old_text, std::string_view new_text) {
  const LineDiff diff = diff_lines(old_text, new_text);
  std::vector<std::string> out;
  for (const DiffLine& line : diff.lines) {
    const std::string_view source = line.change == LineChange::Removed ? old_text : new_text;
    std::string row = line.change == LineChange::Removed ? "-" : line.change == LineChange::Added ? "+" : " ";
    if (line.only_end_differs) row += "~";
    row += (line.old_no ? std::to_string(line.old_no) : ".") + " " + (line.new_no ? std::to_string(line.new_no) : ".");
    row += " " + std::string(source.substr(line.offset, line.length));
    row += line.end == LineEnd::CrLf ? "\\r\\n" : line.end == LineEnd::Lf ? "\\n" : "";
    out.push_back(row);
  }
  return out;
}

using Rows = std::vector<std::string>;

TEST(LineDiff, TableOfCases) {
  const struct {
    const char* name;
    std::string old_text, new_text;
    Rows rows;
    std::size_t added, removed, changed;
  } cases[] = {
      {"both empty", "", "", {}, 0, 0, 0},
      {"all added", "", "a\nb\n", {"+. 1 a\\n", "+. 2 b\\n"}, 2, 0, 2},
      {"all removed", "a\nb", "", {"-1 . a\\n", "-2 . b"}, 0, 2, 2},
      {"unchanged CRLF document", "{\r\n}\r\n", "{\r\n}\r\n", {" 1 1 {\\r\\n", " 2 2 }\\r\\n"}, 0, 0, 0},
      {"one line edited in place counts once",
       "a\nb\nc\n",
       "a\nB\nc\n",
       {" 1 1 a\\n", "-2 . b\\n", "+. 2 B\\n", " 3 3 c\\n"},
       1,
       1,
       1},
      {"removed lines come before added ones in a block, numbers run on after it",
       "a\nx\ny\nb\n",
       "a\nX\nb\nc\n",
       {" 1 1 a\\n", "-2 . x\\n", "-3 . y\\n", "+. 2 X\\n", " 4 3 b\\n", "+. 4 c\\n"},
       2,
       2,
       3},
      {"a CRLF document whose edited line came back with LF",
       "a\r\nb\r\nc\r\n",
       "a\r\nb\nc\r\n",
       {" 1 1 a\\r\\n", "-~2 . b\\r\\n", "+~. 2 b\\n", " 3 3 c\\r\\n"},
       1,
       1,
       1},
      {"a last line end added", "a\nb", "a\nb\n", {" 1 1 a\\n", "-~2 . b", "+~. 2 b\\n"}, 1, 1, 1},
      {"a lone carriage return is part of the text", "a\rb\n", "a\rb\n", {" 1 1 a\rb\\n"}, 0, 0, 0},
      {"the same text elsewhere is no line end change",
       "a\r\nx\n",
       "b\nx\n",
       {"-1 . a\\r\\n", "+. 1 b\\n", " 2 2 x\\n"},
       1,
       1,
       1},
      {"a moved line is removed at one place and added at the other",
       "a\nb\nc\nd\n",
       "b\nc\nd\na\n",
       {"-1 . a\\n", " 2 1 b\\n", " 3 2 c\\n", " 4 3 d\\n", "+. 4 a\\n"},
       1,
       1,
       2},
      {"a line added between repeated lines", "}\n}\n", "}\nx\n}\n", {" 1 1 }\\n", "+. 2 x\\n", " 2 3 }\\n"}, 1, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render(c.old_text, c.new_text), c.rows);
    const LineDiff diff = diff_lines(c.old_text, c.new_text);
    EXPECT_EQ(diff.added, c.added);
    EXPECT_EQ(diff.removed, c.removed);
    EXPECT_EQ(diff.changed, c.changed);
    EXPECT_EQ(diff.unchanged(), c.added == 0 && c.removed == 0);
  }
}

// Many changes between lines that stand once in each text, and repeated lines between them,
// as a configuration has: the result is a shortest script, and the new text can be built
// again from the old one by following it.
TEST(LineDiff, LargeDocumentRebuildsAndStaysShortest) {
  std::string old_text, new_text;
  std::size_t in_place = 0, removals = 0;
  for (int k = 0; k < 3000; ++k) {
    const std::string key = "  \"key_" + std::to_string(k) + "\": {\n";
    old_text += key + "    \"v\": 1\n  },\n";
    if (k % 7 == 3) {
      new_text += key + "    \"v\": 2\n  },\n";  // edited in place
      ++in_place;
    } else if (k % 11 == 5) {
      new_text += key + "  },\n";  // a line removed
      ++removals;
    } else {
      new_text += key + "    \"v\": 1\n  },\n";
    }
  }
  const LineDiff diff = diff_lines(old_text, new_text);
  std::string rebuilt;
  std::size_t old_no = 0, new_no = 0;
  for (const DiffLine& line : diff.lines) {
    const std::string_view source = line.change == LineChange::Removed ? old_text : new_text;
    if (line.change != LineChange::Added) {
      EXPECT_EQ(line.old_no, ++old_no);
    }
    if (line.change != LineChange::Removed) {
      EXPECT_EQ(line.new_no, ++new_no);
      rebuilt += std::string(source.substr(line.offset, line.length)) + "\n";
    }
  }
  EXPECT_EQ(rebuilt, new_text);
  EXPECT_EQ(diff.changed, in_place + removals);
  EXPECT_EQ(diff.removed, in_place + removals);
  EXPECT_EQ(diff.added, in_place);
}

// Rows of a folded view: "=n" a fold of n lines, otherwise the line's marker and numbers.
std::vector<std::string> folded(std::string_view old_text, std::string_view new_text, std::size_t context = 3) {
  const LineDiff diff = diff_lines(old_text, new_text);
  std::vector<std::string> out;
  for (const DiffRow& row : fold_unchanged(diff, context)) {
    if (row.fold) {
      out.push_back("=" + std::to_string(row.count));
      continue;
    }
    const DiffLine& line = diff.lines[row.line];
    out.push_back((line.change == LineChange::Removed ? "-"
                   : line.change == LineChange::Added ? "+"
                                                      : " ") +
                  std::to_string(line.change == LineChange::Removed ? line.old_no : line.new_no));
  }
  return out;
}

std::string numbered(int from, int to) {
  std::string out;
  for (int k = from; k <= to; ++k) out += std::to_string(k) + "\n";
  return out;
}

TEST(LineDiff, UnchangedRunsFoldToThreeLinesOfContext) {
  const std::string twenty = numbered(1, 20);
  // Line 10 edited: 9 lines before keep 3, 10 after keep 3.
  EXPECT_EQ(folded(twenty, numbered(1, 9) + "ten\n" + numbered(11, 20)),
            (Rows{"=6", " 7", " 8", " 9", "-10", "+10", " 11", " 12", " 13", "=7"}));
  // Between two changes: 6 lines are all context; 7 would leave a fold of one line, which
  // saves nothing, so they stay too; 8 fold 2.
  EXPECT_EQ(folded(twenty, numbered(1, 1) + "x\n" + numbered(3, 8) + "y\n" + numbered(10, 20)),
            (Rows{" 1", "-2", "+2", " 3", " 4", " 5", " 6", " 7", " 8", "-9", "+9", " 10", " 11", " 12", "=8"}));
  EXPECT_EQ(
      folded(twenty, numbered(1, 1) + "x\n" + numbered(3, 10) + "y\n" + numbered(12, 20)),
      (Rows{" 1", "-2", "+2", " 3", " 4", " 5", "=2", " 8", " 9", " 10", "-11", "+11", " 12", " 13", " 14", "=6"}));
  // A change at the very start or end has no context on that side.
  EXPECT_EQ(folded(twenty, "one\n" + numbered(2, 20)), (Rows{"-1", "+1", " 2", " 3", " 4", "=16"}));
  EXPECT_EQ(folded(twenty, numbered(1, 20) + "21\n"), (Rows{"=17", " 18", " 19", " 20", "+21"}));
  // Nothing changed: everything is one fold; nothing at all: no rows.
  EXPECT_EQ(folded(twenty, twenty), (Rows{"=20"}));
  EXPECT_EQ(folded("", ""), Rows{});
  // Other context sizes.
  EXPECT_EQ(folded(twenty, numbered(1, 9) + "ten\n" + numbered(11, 20), 0), (Rows{"=9", "-10", "+10", "=10"}));
  EXPECT_EQ(folded(numbered(1, 5), numbered(1, 2) + "x\n" + numbered(4, 5), 1),
            (Rows{" 1", " 2", "-3", "+3", " 4", " 5"}));
}

}  // namespace
}  // namespace vexlo
