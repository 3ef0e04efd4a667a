// bin/firmware.bin as the Firmware tab sees it: read on a worker, again only when its size or
// time changes, never a hash of bytes the file no longer holds; and the texts shown.
#include "firmware/firmware_image.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/scratch_dir.h"

namespace vexlo {
namespace {

namespace fs = std::filesystem;
using Kind = ImageProblem::Kind;

constexpr const char* kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* kMillionA = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

class ImageWatchTest : public ::testing::Test {
 protected:
  // Polls as frames would until the watch has nothing in progress.
  const std::variant<FirmwareImage, ImageProblem>& settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    watch.poll(file, now);
    while (watch.reading() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      watch.poll(file, now);
    }
    EXPECT_FALSE(watch.reading()) << "no result within 30 s";
    return watch.state();
  }
  std::optional<std::string> hash() {
    const auto& state = settle();
    if (const auto* image = std::get_if<FirmwareImage>(&state)) return image->sha256;
    return std::nullopt;
  }
  static void set_time(const fs::path& path, fs::file_time_type t) { fs::last_write_time(path, t); }

  // The frames' clock, moved on by the tests: the identity is looked at by its readings.
  ImageWatch::Clock::time_point now = ImageWatch::Clock::now();

  test::ScratchDir scratch;
  fs::path file = scratch.path() / "bin" / "firmware.bin";
  ImageWatch watch;
};

TEST_F(ImageWatchTest, ReadsOnceForEachSizeTimeAndIdentity) {
  constexpr const char* kXyz = "3608bca1e44ea6c4d268eb6db02260269892c0b42b86bbf1e77a6fa16c3c9282";
  constexpr const char* kUvw = "e32dd9bb5ec7cb608d54a405f0795421b7b5cd2d8d0d236e25cc08d9f05d54c8";
  test::write_bytes(file, "abc");
  // Whole seconds: on Windows a time read back and set again need not come out the same
  // to the 100 ns.
  const auto time = std::chrono::floor<std::chrono::seconds>(fs::last_write_time(file)) - std::chrono::seconds(10);
  set_time(file, time);
  watch.poll(file, now);
  ASSERT_TRUE(std::holds_alternative<FirmwareImage>(watch.state()));
  EXPECT_EQ(std::get<FirmwareImage>(watch.state()).stamp.size, 3u) << "size and time at once, from the look";
  EXPECT_EQ(hash(), kAbc);
  for (int frame = 0; frame < 50; ++frame) {
    now += std::chrono::milliseconds(100);
    watch.poll(file, now);
  }
  EXPECT_EQ(watch.readings_started(), 1u) << "not hashed again while nothing changed";
  EXPECT_FALSE(watch.reading());

  // Other bytes of the same size written over it and its time set back: the stat cannot
  // tell, the change time can, looked at once a second.
  test::write_bytes(file, "xyz");
  set_time(file, time);
  EXPECT_EQ(hash(), kAbc) << "the identity was looked at less than a second ago";
  now += ImageWatch::kIdentityEvery;
  EXPECT_EQ(hash(), kXyz);
  EXPECT_EQ(watch.readings_started(), 2u);

  // Another file of the same size and time renamed over it (a copy kept with `touch -r`).
  const fs::path copy = scratch.path() / "bin" / "firmware.new";
  test::write_bytes(copy, "uvw");
  set_time(copy, time);
  fs::rename(copy, file);
  now += ImageWatch::kIdentityEvery;
  EXPECT_EQ(hash(), kUvw);
  EXPECT_EQ(watch.readings_started(), 3u);

  // A new time is seen by the stat, in the next frame.
  set_time(file, time + std::chrono::seconds(2));
  watch.poll(file, now);
  EXPECT_EQ(std::get<FirmwareImage>(watch.state()).sha256, std::nullopt) << "the old hash is not shown for new bytes";
  EXPECT_EQ(hash(), kUvw);
  // And so is a new size, at the same time.
  test::write_bytes(file, std::string(1'000'000, 'a'));
  set_time(file, time + std::chrono::seconds(2));
  EXPECT_EQ(hash(), kMillionA);
  EXPECT_EQ(std::get<FirmwareImage>(watch.state()).stamp.size, 1'000'000u);
  EXPECT_EQ(watch.readings_started(), 5u);
}

// What an idle window asks: would a poll show something else? Yes for a replaced file
// (whatever the identity's age), a finished reading, a file gone; no otherwise.
TEST_F(ImageWatchTest, ChangedTellsAnIdleWindowWhetherToDraw) {
  test::write_bytes(file, "abc");
  const auto time = std::chrono::floor<std::chrono::seconds>(fs::last_write_time(file)) - std::chrono::seconds(10);
  set_time(file, time);
  EXPECT_TRUE(watch.changed(file)) << "never polled";
  watch.poll(file, now);
  ASSERT_TRUE(watch.reading());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!watch.changed(file) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(watch.changed(file)) << "the reading's result waits to be shown";
  EXPECT_EQ(hash(), kAbc);
  EXPECT_FALSE(watch.changed(file));
  EXPECT_FALSE(watch.changed(file));

  const fs::path copy = scratch.path() / "bin" / "firmware.new";
  test::write_bytes(copy, "uvw");
  set_time(copy, time);
  fs::rename(copy, file);
  EXPECT_TRUE(watch.changed(file)) << "replaced by a file of the same size and time";
  EXPECT_NE(hash(), kAbc) << "and the next poll, within the second, reads it";
  EXPECT_FALSE(watch.changed(file));

  fs::remove(file);
  EXPECT_TRUE(watch.changed(file));
  settle();
  EXPECT_FALSE(watch.changed(file));
  EXPECT_TRUE(watch.changed(scratch.path() / "other.bin")) << "another file";
}

// Whatever the timing of the worker, the hash finally shown is of what the file holds.
TEST_F(ImageWatchTest, AChangeDuringTheReadIsReadAgain) {
  for (int round = 0; round < 20; ++round) {
    test::write_bytes(file, std::string(1'000'000, 'a'));
    watch.poll(file);  // starts a reading of the million
    test::write_bytes(file, round % 2 ? "abc" : "");
    EXPECT_EQ(hash(), round % 2 ? kAbc : kEmpty) << "round " << round;
  }
}

TEST_F(ImageWatchTest, MissingNotAFileAndBack) {
  const auto kind = [&] {
    const auto& state = settle();
    return std::holds_alternative<ImageProblem>(state) ? std::optional(std::get<ImageProblem>(state).kind)
                                                       : std::nullopt;
  };
  EXPECT_EQ(kind(), Kind::Missing) << "no bin/ at all";
  fs::create_directories(file);
  EXPECT_EQ(kind(), Kind::NotAFile);
  fs::remove(file);
  EXPECT_EQ(kind(), Kind::Missing);
  EXPECT_EQ(watch.readings_started(), 0u) << "nothing to read";
  test::write_bytes(file, "abc");
  EXPECT_EQ(hash(), kAbc);
  fs::remove(file);
  EXPECT_EQ(kind(), Kind::Missing);
  test::write_bytes(file, "abc");
  EXPECT_EQ(hash(), kAbc);
}

// Another distribution folder is another file, even with the same size and time.
TEST_F(ImageWatchTest, AnotherPathIsReadOfItsOwn) {
  test::write_bytes(file, "abc");
  EXPECT_EQ(hash(), kAbc);
  const fs::path other = scratch.path() / "other" / "bin" / "firmware.bin";
  test::write_bytes(other, "xyz");
  set_time(other, fs::last_write_time(file));
  file = other;
  EXPECT_EQ(hash(), "3608bca1e44ea6c4d268eb6db02260269892c0b42b86bbf1e77a6fa16c3c9282");
}

TEST(FirmwareTexts, DistributionName) {
  const struct {
    fs::path dir;
    std::optional<std::string> name;
  } cases[] = {
      {fs::path("dist") / "vexlo_fw_v1.4.2", "vexlo_fw_v1.4.2"},
      {fs::path("dist") / "VEXLO_FW_V2.0.0-rc1", "VEXLO_FW_V2.0.0-rc1"},
      {fs::path("dist") / "vexlo_fw_v1.4.2" / "", "vexlo_fw_v1.4.2"},
      {fs::path("vexlo_fw_x"), "vexlo_fw_x"},
      {fs::path("dist") / "vexlo_fw_", std::nullopt},
      {fs::path("dist") / "vexlo_fw", std::nullopt},
      {fs::path("dist") / "my_vexlo_fw_v1", std::nullopt},
      {fs::path("vexlo_fw_v1") / "tools", std::nullopt},
      {fs::path("."), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(distribution_name(c.dir), c.name) << c.dir;
}

TEST(FirmwareTexts, SizeIsExactAndReadable) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {999, "999 bytes"},
      {1000, "1.0 kB (1,000 bytes)"},
      {1049, "1.0 kB (1,049 bytes)"},
      {1050, "1.1 kB (1,050 bytes)"},
      {999'949, "999.9 kB (999,949 bytes)"},
      {999'950, "1.0 MB (999,950 bytes)"},
      {1'234'567, "1.2 MB (1,234,567 bytes)"},
      {4'194'304, "4.2 MB (4,194,304 bytes)"},
      {123'456'789'012, "123.5 GB (123,456,789,012 bytes)"},
      {18'446'744'073'709'551'615ULL, "18.4 EB (18,446,744,073,709,551,615 bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
}

TEST(FirmwareTexts, ShortHashKeepsBothEnds) { EXPECT_EQ(short_hash(kAbc), "ba7816bf\u2026f20015ad"); }

}  // namespace
}  // namespace vexlo
