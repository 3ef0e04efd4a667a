/*
 * Checks that an opened file exposes exactly the bytes on disk, and that an empty file and one
 * that cannot be opened stay distinct outcomes: the first is a successful Result with no data, the
 * second an error carrying the system's code.
 */
#include "platform/mapped_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/os_errors.h"
#include "support/scratch_dir.h"

namespace vexlo {
namespace {

TEST(MappedFile, HoldsTheFileExactly) {
  test::ScratchDir dir;
  // More than a page, with NUL and bytes above 0x7F.
  std::string bytes;
  // 7 and 256 share no factor, so every byte value turns up in each run of 256: i = 37 gives 259 %
  // 256 = 3.
  for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));
  test::write_bytes(dir.path() / "font.ttf", bytes);

  const Result<MappedFile> opened = MappedFile::open((dir.path() / "font.ttf").string());
  ASSERT_TRUE(opened.ok()) << opened.error().text();
  const MappedFile& file = opened.value();
  ASSERT_FALSE(file.empty());
  ASSERT_EQ(file.size(), bytes.size());
  // The size is passed because the very first byte is NUL, where a plain C string would end.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), file.size()), bytes);
}

TEST(MappedFile, EmptyForAFileThatHoldsNoBytes) {
  test::ScratchDir dir;
  test::write_bytes(dir.path() / "empty.ttf", "");
  const Result<MappedFile> opened = MappedFile::open((dir.path() / "empty.ttf").string());
  ASSERT_TRUE(opened.ok()) << opened.error().text();
  const MappedFile& file = opened.value();
  EXPECT_TRUE(file.empty());
  EXPECT_EQ(file.size(), 0u);
  EXPECT_EQ(file.data(), nullptr);
}

TEST(MappedFile, SaysWhyAFileCannotBeHeld) {
#ifdef _WIN32
  const int folder_code = 5;  // ERROR_ACCESS_DENIED: a folder does not open as a file
#else
  const int folder_code = EISDIR;
#endif
  test::ScratchDir dir;
  const struct {
    std::filesystem::path path;
    // 2 is both ENOENT and ERROR_FILE_NOT_FOUND, so only the folder's code depends on the
    // platform.
    int code;
  } cases[] = {{dir.path() / "missing.ttf", 2}, {dir.path(), folder_code}};
  for (const auto& c : cases) {
    EXPECT_TRUE(test::is_os_error(MappedFile::open(c.path.string()), c.code)) << c.path;
  }
}

}  // namespace
}  // namespace vexlo
