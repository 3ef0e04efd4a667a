// 100 000 opening brackets, loaded from a file and pasted into the editor: the window keeps
// drawing, the check stops at the 128th level with its message, and an upload refuses
// without writing anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/config_editor_tab.h"
#include "app/dist_fixture.h"

namespace vexlo::test {
namespace {

constexpr const char* kLoad = "\U0001F4C2  Load from file\u2026";
constexpr const char* kUpload = "\u25B6  Validate and Upload";
const std::string kTooDeep = "\u2717 line 1: recursion limit exceeded at line 1 column 128";

class EditorBadInput : public DistFixture {
 protected:
  const std::string brackets = std::string(100000, '[');
};

TEST_F(EditorBadInput, HundredThousandBracketsLoadedAndPasted) {
  install("upload_filesystem.exe");
  const fs::path file = dir() / "deep_factory.json";
  std::ofstream(file, std::ios::binary) << brackets;
  app.tab = Tab::ConfigEditor;
  frame();
  dialogs->answer(file);
  ASSERT_TRUE(click(kLoad));
  finish_file_work();
  EXPECT_EQ(app.config_editor.factory.text, brackets);
  frame();
  ASSERT_TRUE(click("Validate"));
  ASSERT_NE(find(kTooDeep), nullptr) << "the check's message for the factory document";
  EXPECT_EQ(find(kTooDeep)->color, ui::kRed);

  // The same text pasted into the empty current document.
  ASSERT_TRUE(click("current_config.json"));
  const auto draw = [&](ui::Frame& f) { app.update(f); };
  for (const auto& item : h.items()) {
    if (item.label.empty() && item.max.y - item.min.y > 100) {
      h.click(item.center(), draw);
      break;
    }
  }
  h.clipboard = brackets;
  h.chord(ImGuiKey_V, true, false, draw);
  frame();
  frame();
  EXPECT_EQ(app.config_editor.current.text, brackets);
  ASSERT_TRUE(click("Validate"));
  EXPECT_NE(find(kTooDeep), nullptr) << "the check's message for the typed document";

  ASSERT_TRUE(click(kUpload));
  ASSERT_TRUE(app.config_editor.error_message);
  EXPECT_EQ(*app.config_editor.error_message, "factory_config.json is not valid JSON \u2014 fix before upload.");
  EXPECT_FALSE(fs::exists(dir() / "data")) << "nothing written";
  EXPECT_FALSE(app.runner.running);
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), brackets) << "the loaded file was changed";
}

}  // namespace
}  // namespace vexlo::test
