/*
 * Feeds pairs of old and new text through diff_lines into changes_summary and compares the
 * resulting sentence exactly, so a changed wording or plural fails here.
 */
#include "config/config_documents.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

// The summary names the changed lines whose only change is their end, which the editor
// cannot show.
TEST(ChangesSummary, NamesLinesWhoseOnlyChangeIsTheirEnd) {
  const struct {
    const char *old_text, *new_text, *summary;
  } cases[] = {
      {"a\nb\n", "a\nb\n", "factory_config.json: no changes"},
      {"a\nb\n", "a\nB\n", "factory_config.json: 1 line changed"},
      {"a\r\nb\r\n", "a\r\nb\n", "factory_config.json: 1 line changed (only its line end)"},
      {"a\nb", "a\nb\n", "factory_config.json: 1 line changed (only its line end)"},
      {"a\r\nb\r\n", "a\nb\n", "factory_config.json: 2 lines changed (only their line ends)"},
      {"a\r\nb\r\nc\n", "a\nB\r\nc\n", "factory_config.json: 2 lines changed (1 only in its line end)"},
      {"a\r\nb\r\nc\r\n", "a\nb\nC\r\n", "factory_config.json: 3 lines changed (2 only in their line ends)"},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch. Three rows share the new text
  // "a\nb\n", so the expected summary tells them apart.
  for (const auto& c : cases)
    EXPECT_EQ(changes_summary(ConfigDoc::Factory, diff_lines(c.old_text, c.new_text)), c.summary) << c.new_text;
}

}  // namespace
}  // namespace vexlo
