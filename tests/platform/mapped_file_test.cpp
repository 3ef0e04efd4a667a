/*
 * Writes real files to a scratch folder, opens them with MappedFile::open and compares what the
 * mapping shows with the bytes on disk, or checks that it shows nothing.
 */
#include "platform/mapped_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scratch_dir.h"

namespace vexlo {
namespace {

TEST(MappedFile, HoldsTheFileExactly) {
  test::ScratchDir dir;
  // More than a page, with NUL and bytes above 0x7F.
  std::string bytes;
  // 7 and 256 share no factor, so 256 bytes in a row hold every value once: 0, 7, 14 up to 252,
  // then 3.
  for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));
  test::write_bytes(dir.path() / "font.ttf", bytes);

  const MappedFile file = MappedFile::open((dir.path() / "font.ttf").string());
  ASSERT_FALSE(file.empty());
  // Must stop the test on a mismatch, since the next line reads size() bytes from data().
  ASSERT_EQ(file.size(), bytes.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), file.size()), bytes);
}

TEST(MappedFile, EmptyForWhatHoldsNoBytes) {
  test::ScratchDir dir;
  test::write_bytes(dir.path() / "empty.ttf", "");
  // The last path is the scratch folder itself.
  for (const auto& path : {dir.path() / "missing.ttf", dir.path() / "empty.ttf", dir.path()}) {
    const MappedFile file = MappedFile::open(path.string());
    EXPECT_TRUE(file.empty()) << path;
    EXPECT_EQ(file.size(), 0u) << path;
    EXPECT_EQ(file.data(), nullptr) << path;
  }
}

}  // namespace
}  // namespace vexlo
