// A distribution unpacked under folders named in several scripts, with spaces and emoji:
// the whole device round trip against the simulated tools, and the paths as shown. On
// Windows also the file operations on a folder deeper than the old 260-character limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/dist_fixture.h"
#include "platform/file_ops.h"
#include "platform/path_text.h"

namespace vexlo::test {
namespace {

class ScriptPaths : public DistFixture {
 protected:
  // Makes `name` inside the scratch folder the distribution, with the simulated tools
  // and a firmware image in it.
  fs::path make_dist(const std::string& name) {
    const fs::path dist = dir() / path_from_utf8(name);
    for (const fs::path& tool : {fs::path(VEXLO_SIM_UPDATE), fs::path(VEXLO_SIM_UPLOAD), fs::path(VEXLO_SIM_EXTRACT)}) {
      EXPECT_EQ(files::create_directories(dist), std::nullopt);
      EXPECT_EQ(files::copy_file(tool, dist / tool.filename()), std::nullopt);
    }
    std::string image(4096, '\x5A');
    image[0] = '\xE9';
    EXPECT_EQ(files::create_directories(dist / "bin"), std::nullopt);
    EXPECT_EQ(files::write_file(dist / "bin" / "firmware.bin", image), std::nullopt);
    app.dist_dir = [dist] { return dist; };
    return dist;
  }
  bool log_has(const std::string& text) const { return app.log.text().find(text) != std::string::npos; }
};

TEST_F(ScriptPaths, DeviceRoundTripInFoldersNamedInManyScripts) {
  const std::string names[] = {
      "\u56FA\u4EF6 \u30D5\u30A1\u30A4\u30EB",                                         // 固件 ファイル
      "\uD1B5\uD569 \u0425\u043E\u0441\u0442 caf\u00E9 \u00FCber",                     // 통합 Хост café über
      "\u05E7\u05D5\u05E9\u05D7\u05D4 \u0E40\u0E1F\u0E34\u0E23\u0E4C \U0001F680 end",  // Hebrew, Thai, emoji
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const fs::path dist = make_dist(name);
    app.log.clear();
    app.config_editor = ConfigEditorState{};
    // The source folder has a name of the same kind.
    const fs::path source = dir() / path_from_utf8("\u6E90 " + name + " src");
    ASSERT_EQ(files::create_directories(source), std::nullopt);
    for (const char* file : {"factory_config.json", "current_config.json"})
      ASSERT_EQ(files::copy_file(fs::path(VEXLO_SAMPLE_SOURCE) / file, source / file), std::nullopt);

    app.tab = Tab::Firmware;
    frame();
    ASSERT_TRUE(click("\u25B6  Run update_firmware.exe"));
    run_until_idle();
    EXPECT_TRUE(log_has("--- update_firmware.exe exited with code 0 ---")) << app.log.text();
    EXPECT_TRUE(log_has("$ " + path_display(dist / "update_firmware.exe") + " --silent")) << "the path in the echo";

    app.filesystem.upload_source_dir = source;
    app.tab = Tab::Filesystem;
    frame();
    EXPECT_NE(find(path_display(source)), nullptr) << "the chosen folder is shown as it is named";
    ASSERT_TRUE(click("\u25B6  Upload filesystem"));
    run_until_idle();
    EXPECT_TRUE(log_has("--- upload_filesystem.exe exited with code 0 ---")) << app.log.text();
    EXPECT_EQ(read_bytes(dist / "data" / "factory_config.json"), read_bytes(source / "factory_config.json"));

    // Extract into an output folder of its own, named in the same scripts.
    const fs::path out = dist / path_from_utf8("\u8F93\u51FA " + name);
    dialogs->answer(out);
    ASSERT_TRUE(click("Browse output dir..."));
    ASSERT_TRUE(click("\u25B6  Extract filesystem"));
    run_until_idle();
    EXPECT_TRUE(log_has("--- extract_config.exe exited with code 0 ---")) << app.log.text();
    EXPECT_TRUE(log_has("--output-dir " + path_display(out))) << app.log.text();

    // The Config Editor picks up an extraction under extracted/ and uploads an edit.
    ASSERT_TRUE(click("Config Editor"));
    ASSERT_TRUE(click("\u27F3  Extract from device"));
    run_until_idle();
    EXPECT_EQ(app.config_editor.factory.text, read_bytes(source / "factory_config.json"));
    app.config_editor.factory.text.insert(1, "\n  \"name\": \"" + name + "\",");
    const std::string edited = app.config_editor.factory.text;
    ASSERT_TRUE(click("\u25B6  Validate and Upload"));
    run_until_idle();
    EXPECT_EQ(read_bytes(dist / "data" / "factory_config.json"), edited);
    // Emptied after the upload: an edit of its own, so the extraction asks before it replaces it.
    app.config_editor.factory.text.clear();
    next_second();
    ASSERT_TRUE(click("\u27F3  Extract from device"));
    frame();
    ASSERT_TRUE(click("Replace"));
    run_until_idle();
    EXPECT_EQ(app.config_editor.factory.text, edited) << "the device holds the edit";
    EXPECT_EQ(app.log.text().find("\xEF\xBF\xBD"), std::string::npos) << "no replacement characters:\n"
                                                                      << app.log.text();
  }
}

#ifdef _WIN32
// Deeper than 260 characters: every file operation the tabs use, and the tool lookup.
TEST_F(ScriptPaths, FileOperationsBeyondTheOldPathLimit) {
  fs::path deep = dir();
  while (deep.native().size() < 300) deep /= path_from_utf8("\u6DF1\u3044 folder caf\u00E9");
  ASSERT_EQ(files::create_directories(deep / "a" / "b"), std::nullopt);
  const fs::path file = deep / "a" / "b" / "factory_config.json";
  EXPECT_EQ(files::write_file(file, "{}"), std::nullopt);
  EXPECT_TRUE(files::is_regular_file(file));
  EXPECT_TRUE(files::path_exists(file));
  EXPECT_EQ(files::read_file(file).value(), "{}");
  EXPECT_EQ(files::copy_file(file, deep / "copy.json"), std::nullopt);
  auto listing = files::DirListing::open(deep);
  ASSERT_TRUE(listing.ok());
  int entries = 0;
  for (;;) {
    auto next = listing.value().next();
    ASSERT_TRUE(next.ok());
    if (!next.value()) break;
    ++entries;
  }
  EXPECT_EQ(entries, 2);  // a/ and copy.json
  EXPECT_EQ(files::remove_file(deep / "copy.json"), std::nullopt);
  EXPECT_FALSE(files::path_exists(deep / "copy.json"));
  EXPECT_EQ(path_display(path_for_system(file)), path_display(file)) << "shown without the \\\\?\\ prefix";
}
#endif

// The extended-length form that long paths take on Windows, and the display that drops it.
TEST(PathText, ExtendedLengthFormAndItsDisplay) {
  const struct {
    std::wstring path, extended, shown;
  } cases[] = {
      {L"C:\\dist\\tool.exe", L"\\\\?\\C:\\dist\\tool.exe", L"C:\\dist\\tool.exe"},
      {L"d:/mixed/separators", L"\\\\?\\d:\\mixed\\separators", L"d:\\mixed\\separators"},
      {L"\\\\server\\share\\\u56FA\u4EF6", L"\\\\?\\UNC\\server\\share\\\u56FA\u4EF6",
       L"\\\\server\\share\\\u56FA\u4EF6"},
      {L"\\\\?\\C:\\already", L"\\\\?\\C:\\already", L"C:\\already"},
      {L"\\\\.\\pipe\\x", L"\\\\.\\pipe\\x", L"\\\\.\\pipe\\x"},
      {L"relative\\path", L"relative\\path", L"relative\\path"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extended_length_form(c.path), c.extended);
    EXPECT_EQ(without_extended_prefix(c.extended), c.shown);
  }
  EXPECT_EQ(without_extended_prefix(L"\\\\?\\Volume{x}\\a"), L"\\\\?\\Volume{x}\\a") << "no drive to show instead";
}

}  // namespace
}  // namespace vexlo::test
