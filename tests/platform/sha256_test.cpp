// SHA-256 of files by the system's own code, against published and independently computed
// digests.
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/os_errors.h"
#include "support/scratch_dir.h"

namespace vexlo {
namespace {

namespace fs = std::filesystem;

std::string hex_of(const fs::path& file) {
  const auto digest = sha256_file(file);
  if (!digest.ok()) return "error: " + digest.error().text();
  return sha256_hex(digest.value());
}

static_assert(kSha256ReadSize == 65536, "the cases below straddle one read");

TEST(Sha256, KnownDigestsOnBothSidesOfAReadsSize) {
  const struct {
    std::string bytes;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // One byte short of, exactly, and one byte over a read (by coreutils' sha256sum).
      {std::string(65535, 'a'), "6e1bebca6a8229364a162a72ef064826c4cd7457bf54f190ef782bd9deff3e42"},
      {std::string(65536, 'a'), "bf718b6f653bebc184e1479f1935b8da974d701b893afcf49e701f3e2f9f9c5a"},
      {std::string(65537, 'a'), "008ffc88d3c96a9f307524eb361e47c5222a887fc45fa0c1fb8d429c5c23b430"},
      // A million "a": the published long vector, many reads.
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  test::ScratchDir scratch;
  for (const auto& c : cases) {
    // Not "f" + to_string(...): GCC 12 at -O3 sees a memcpy overlap there (-Wrestrict).
    fs::path file = scratch.path() / std::to_string(c.bytes.size());
    file += ".bin";
    test::write_bytes(file, c.bytes);
    EXPECT_EQ(hex_of(file), c.hex) << c.bytes.size() << " bytes";
  }
}

// Each call reads the file as it is now: nothing of an earlier call is kept.
TEST(Sha256, AFileThatChangesIsHashedAsItIsNow) {
  test::ScratchDir scratch;
  const fs::path file = scratch.path() / "firmware.bin";
  test::write_bytes(file, "abc");
  EXPECT_EQ(hex_of(file), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  test::write_bytes(file, std::string(1'000'000, 'a'));
  EXPECT_EQ(hex_of(file), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  test::write_bytes(file, "");
  EXPECT_EQ(hex_of(file), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Sha256, WhatCannotBeReadIsTheSystemsError) {
  test::ScratchDir scratch;
  const Result<Sha256Digest> missing = sha256_file(scratch.path() / "missing.bin");
  ASSERT_FALSE(missing.ok());
  // ENOENT and ERROR_FILE_NOT_FOUND are both 2.
  EXPECT_EQ(missing.error().code, 2);
  EXPECT_FALSE(missing.error().message.empty());
  EXPECT_EQ(missing.error().text(), os_error_text(2)) << "the code and the system's text together";
#ifdef _WIN32
  const int folder = 5;  // ERROR_ACCESS_DENIED: a folder does not open as a file
#else
  const int folder = EISDIR;  // opened, but not read
#endif
  EXPECT_TRUE(test::is_os_error(sha256_file(scratch.path()), folder)) << "a folder is no file to hash";
}

}  // namespace
}  // namespace vexlo
