// vexlo-jsoncheck run as a real process on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/cut_short_texts.h"
#include "platform/os_error.h"
#include "platform/path_text.h"
#include "support/scratch_dir.h"
#include "tools/child_process.h"

namespace vexlo {
namespace {

namespace fs = std::filesystem;

// The input files shared by the tests, one for each kind of outcome. GoogleTest builds a new
// fixture object per test, so files a test adds do not reach the next one.
class JsonCheckTool : public ::testing::Test {
 protected:
  void SetUp() override {
    put("good.json", "{\r\n  \"name\": \"caf\xC3\xA9\",\r\n  \"ports\": [80, 443]\r\n}\r\n");
    put("also good.json", "42");
    put("trailing_comma.json", "{\"a\":1,}");
    put("late_error.json", "[\n  1,\n  2\n  3\n]\n");
    // C2 A0 is a no-break space in UTF-8. JSON does not count it as whitespace, yet the tool is
    // expected to call this file empty rather than report a syntax error.
    put("blank.json", " \n\xC2\xA0\n");
    // E9 alone is é in Latin-1. In UTF-8 it opens a three-byte sequence, which the quote after it
    // cannot continue, so decoding fails before any JSON is parsed.
    put("latin1.json", "{\"name\": \"caf\xE9\"}");
    // The literal is split after \xB8 because a hex escape takes in every hex digit that follows,
    // and the d and e of the name would become part of it.
    put("\xC3\xBCnic\xC3\xB8"
        "de \xE2\x82\xAC.json",
        "[]");  // "ünicøde €.json"
    fs::create_directories(scratch_.path() / "folder.json");
  }

  void put(const std::string& name, const std::string& bytes) {
    // Binary mode keeps the line ends as written; text mode on Windows would turn each \n into
    // \r\n.
    std::ofstream(scratch_.path() / path_from_utf8(name), std::ios::binary) << bytes;
  }

  test::ChildResult run(const std::vector<std::string>& args) {
    // The scratch folder is the working directory, so tests can pass bare file names and expect
    // them back unchanged in the output.
    test::ChildResult r = test::run_child(VEXLO_JSONCHECK, args, scratch_.path());
    EXPECT_EQ(r.spawn_error, "");
    return r;
  }

  test::ScratchDir scratch_;
};

TEST_F(JsonCheckTool, OneLinePerFileInTheOrderGiven) {
#ifdef _WIN32
  const int folder_error = 5;  // ERROR_ACCESS_DENIED: a folder cannot be opened as a file
#else
  const int folder_error = 21;  // EISDIR, from the read
#endif
  const test::ChildResult r = run({"good.json", "trailing_comma.json", "late_error.json", "blank.json", "latin1.json",
                                   "missing.json", "folder.json",
                                   "\xC3\xBCnic\xC3\xB8"
                                   "de \xE2\x82\xAC.json",
                                   "also good.json"});
  EXPECT_EQ(r.exit_code, 1);
  // The streams are compared as raw bytes, so this also requires plain \n line ends on Windows.
  // The column is the offending character: in {"a":1,} the closing brace is the eighth.
  EXPECT_EQ(r.out,
            "good.json\tValid\n"
            "trailing_comma.json\tInvalid: line 1: trailing comma at line 1 column 8\n"
            "late_error.json\tInvalid: line 4: expected `,` or `]` at line 4 column 3\n"
            "blank.json\tInvalid: empty\n"
            "latin1.json\tError: stream did not contain valid UTF-8\n"
            "missing.json\tError: " +
                os_error_text(2) +
                "\n"
                "folder.json\tError: " +
                os_error_text(folder_error) +
                "\n"
                "\xC3\xBCnic\xC3\xB8"
                "de \xE2\x82\xAC.json\tValid\n"
                "also good.json\tValid\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(JsonCheckTool, ExitCodeTellsTheWorstOutcome) {
  const struct {
    std::vector<std::string> args;
    int exit_code;
  } cases[] = {
      {{"good.json"}, 0},
      {{"good.json", "also good.json", "good.json"}, 0},
      {{"good.json", "trailing_comma.json"}, 1},
      {{"blank.json"}, 1},
      {{"missing.json", "good.json"}, 1},
      {{"latin1.json"}, 1},
  };
  for (const auto& c : cases) {
    const test::ChildResult r = run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args.front() << " (" << c.args.size() << " files)";
    // One output line per argument shows that a failing file does not stop the run, even when it
    // comes first, as missing.json does.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), static_cast<long>(c.args.size()));
  }
}

TEST_F(JsonCheckTool, NoArgumentsIsAUsageError) {
  const test::ChildResult r = run({});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("usage: vexlo-jsoncheck FILE...", 0), 0u) << r.err;
}

// Texts cut short by their end inside a number or a \u escape: the tool reads the files as
// the editor holds its documents and gives the editor's messages.
TEST_F(JsonCheckTool, TextsCutShortGiveTheEditorsMessages) {
  std::vector<std::string> names;
  std::string expected;
  for (const test::CutShortText& c : test::kCutShortTexts) {
    // The size is read before the name is added, so numbering starts at cut0.json and the expected
    // lines grow in the same order as the arguments.
    names.push_back("cut" + std::to_string(names.size()) + ".json");
    put(names.back(), std::string(c.text));
    expected += names.back() + "\tInvalid: " + std::string(c.message) + "\n";
  }
  const test::ChildResult r = run(names);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, expected);
}

TEST_F(JsonCheckTool, AbsolutePathsAreShownAsGiven) {
  // Unlike the other tests this one passes a full path, and the tool must print it back without
  // shortening it to the file name.
  const std::string path = path_display(scratch_.path() / "trailing_comma.json");
  const test::ChildResult r = run({path});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, path + "\tInvalid: line 1: trailing comma at line 1 column 8\n");
}

}  // namespace
}  // namespace vexlo
