// Refreshing data/ from a picked folder, on real folders.
#include "staging/staging.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "platform/path_text.h"
#include "support/file_attributes.h"
#include "support/scratch_dir.h"

namespace vexlo {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& bytes) { test::write_bytes(path, bytes); }
std::string read(const fs::path& path) { return test::read_bytes(path); }

// Every file under `dir` (relative name → content), folders as "<dir>".
std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).generic_string();
    out[name] = entry.is_directory() ? "<dir>" : read(entry.path());
  }
  return out;
}

class Staging : public ::testing::Test {
 protected:
  fs::path data() const { return scratch.path() / "dist" / "data"; }
  fs::path source() const { return scratch.path() / "source"; }
  test::ScratchDir scratch;
};

// The JSON files directly in data/ go, exactly by their extension; everything else stays,
// and the source's files (not its folders) come in.
TEST_F(Staging, DeletesJsonByExactExtensionAndCopiesTheSourcesFiles) {
  write(data() / "factory_config.json", "old factory");
  write(data() / "current_config.json", "old current");
  write(data() / "notes.txt", "notes");
  write(data() / "OLD.JSON", "upper case");
  write(data() / ".json", "only a dot");
  write(data() / "sub" / "a.json", "nested");
  write(data() / "noext", "plain");
  fs::create_directories(data() / "folder.json");
  write(source() / "factory_config.json", "{\"new\": true}\r\n");
  write(source() / "readme.txt", "read me");
  write(source() / ".hidden", "hidden");
  write(source() / "deeper" / "x.json", "not copied");

  ASSERT_EQ(stage_source_dir(source(), data()), std::nullopt);
  const std::map<std::string, std::string> expected = {
      {"factory_config.json", "{\"new\": true}\r\n"},
      {"notes.txt", "notes"},
      {"OLD.JSON", "upper case"},
      {".json", "only a dot"},
      {"sub", "<dir>"},
      {"sub/a.json", "nested"},
      {"noext", "plain"},
      {"folder.json", "<dir>"},
      {"readme.txt", "read me"},
      {".hidden", "hidden"},
  };
  EXPECT_EQ(tree(data()), expected);
  EXPECT_EQ(read(source() / "deeper" / "x.json"), "not copied") << "the source is only read";
}

TEST_F(Staging, CreatesDataWithItsParents) {
  write(source() / "factory_config.json", "{}");
  const fs::path deep = scratch.path() / "a" / "b" / "data";
  ASSERT_EQ(stage_source_dir(source(), deep), std::nullopt);
  EXPECT_EQ(read(deep / "factory_config.json"), "{}");
}

TEST_F(Staging, AReadOnlyJsonFileIsDeletedToo) {
  write(data() / "current_config.json", "read-only");
  fs::permissions(data() / "current_config.json",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  write(source() / "factory_config.json", "{}");
  ASSERT_EQ(stage_source_dir(source(), data()), std::nullopt);
  EXPECT_FALSE(fs::exists(data() / "current_config.json"));
}

// A folder in data/ under the name of a file to be copied is found before anything is
// changed: staging stops with a message naming both, and data/ is as it was.
TEST_F(Staging, AFolderWhereAFileIsToBeCopiedStopsStagingBeforeAnyChange) {
  write(data() / "stale.json", "stale");
  write(data() / "a.txt", "old a");
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
    write(source() / name, std::string(5000, name[0]));
  write(source() / "blocker", "cannot land");
  fs::create_directories(data() / "blocker");  // a folder where the copy must write a file
  const auto before = tree(data());

  const auto error = stage_source_dir(source(), data());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text(), path_display(data() / "blocker") + " is a folder where the file " +
                               path_display(source() / "blocker") + " is to be copied");
  EXPECT_EQ(tree(data()), before);
}

// A source that is not there: an error, and data/ keeps its JSON files.
TEST_F(Staging, AMissingSourceChangesNothing) {
  write(data() / "factory_config.json", "old");
  const auto error = stage_source_dir(scratch.path() / "gone", data());
  ASSERT_TRUE(error);
  EXPECT_NE(error->code, 0) << "the system's error";
  EXPECT_EQ(read(data() / "factory_config.json"), "old");
}

TEST_F(Staging, AFactoryConfigThatIsAFolderIsNotCopied) {
  fs::create_directories(source() / "factory_config.json");
  write(source() / "current_config.json", "{}");
  ASSERT_EQ(stage_source_dir(source(), data()), std::nullopt);
  EXPECT_FALSE(fs::exists(data() / "factory_config.json"));
  EXPECT_EQ(read(data() / "current_config.json"), "{}");
}

TEST_F(Staging, DataThatIsAFileCannotBeStaged) {
  write(data(), "not a folder");
  write(source() / "factory_config.json", "{}");
  EXPECT_TRUE(stage_source_dir(source(), data()));
  EXPECT_EQ(read(data()), "not a folder");
}

#ifdef _WIN32
using test::attributes_of;
using test::set_attributes;

// Read-only, hidden and system files in data/ are replaced; a read-only source gives a copy
// that is not read-only, so the next upload can write over it.
TEST_F(Staging, ReplacesReadOnlyHiddenAndSystemFilesAndNeverLeavesACopyReadOnly) {
  const std::pair<const char*, DWORD> cases[] = {
      {"factory_config.json", FILE_ATTRIBUTE_READONLY},
      {"readonly.txt", FILE_ATTRIBUTE_READONLY},
      {"hidden.txt", FILE_ATTRIBUTE_HIDDEN},
      {"system.txt", FILE_ATTRIBUTE_SYSTEM},
      {"all.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}};
  for (const auto& [name, attributes] : cases) {
    write(data() / name, "old");
    set_attributes(data() / name, attributes);
    write(source() / name, std::string("new ") + name);
  }
  write(source() / "from_a_zip.json", "read-only at the source");
  set_attributes(source() / "from_a_zip.json", FILE_ATTRIBUTE_READONLY);

  ASSERT_EQ(stage_source_dir(source(), data()), std::nullopt);
  for (const auto& [name, attributes] : cases) {
    EXPECT_EQ(read(data() / name), std::string("new ") + name);
    EXPECT_EQ(attributes_of(data() / name) & FILE_ATTRIBUTE_READONLY, 0u) << name;
  }
  EXPECT_EQ(read(data() / "from_a_zip.json"), "read-only at the source");
  EXPECT_EQ(attributes_of(data() / "from_a_zip.json") & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_NE(attributes_of(source() / "from_a_zip.json") & FILE_ATTRIBUTE_READONLY, 0u)
      << "the source is left as it was";
  // Written over again by the Config Editor's upload.
  EXPECT_EQ(files::write_file(data() / "from_a_zip.json", "{}"), std::nullopt);
  SetFileAttributesW((source() / "from_a_zip.json").c_str(), FILE_ATTRIBUTE_NORMAL);
}

#else
// A copy of a read-only source stays writable by its owner, so the next upload can write it.
TEST_F(Staging, ACopyOfAReadOnlySourceIsWritableByItsOwner) {
  write(source() / "factory_config.json", "{}");
  write(source() / "notes.txt", "notes");
  fs::permissions(source() / "factory_config.json", fs::perms::owner_read | fs::perms::group_read);
  fs::permissions(source() / "notes.txt", fs::perms::owner_read | fs::perms::owner_exec);
  ASSERT_EQ(stage_source_dir(source(), data()), std::nullopt);
  EXPECT_EQ(fs::status(data() / "factory_config.json").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(fs::status(data() / "notes.txt").permissions() & fs::perms::owner_all, fs::perms::owner_all);
  EXPECT_EQ(read(data() / "factory_config.json"), "{}");
}
#endif

#ifndef _WIN32
// Links are followed: a link to a file is staged as the file's content; a link to a folder
// or a dangling link is skipped; a link in data/ to a JSON file is removed, not its target.
TEST_F(Staging, LinksAreFollowed) {
  write(scratch.path() / "elsewhere" / "target.json", "target");
  fs::create_directories(scratch.path() / "elsewhere" / "folder");
  write(source() / "factory_config.json", "{}");
  fs::create_symlink(scratch.path() / "elsewhere" / "target.json", source() / "linked.txt");
  fs::create_symlink(scratch.path() / "elsewhere" / "folder", source() / "folder_link");
  fs::create_symlink(scratch.path() / "nowhere", source() / "dangling");
  fs::create_directories(data());
  fs::create_symlink(scratch.path() / "elsewhere" / "target.json", data() / "link.json");

  ASSERT_EQ(stage_source_dir(source(), data()), std::nullopt);
  EXPECT_EQ(read(data() / "linked.txt"), "target");
  EXPECT_FALSE(fs::is_symlink(data() / "linked.txt"));
  EXPECT_FALSE(fs::exists(data() / "folder_link"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(data() / "dangling")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(data() / "link.json")));
  EXPECT_EQ(read(scratch.path() / "elsewhere" / "target.json"), "target");
}
#endif

}  // namespace
}  // namespace vexlo
