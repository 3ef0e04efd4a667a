// The file operations staging and the editor stand on, on real files.
#include "platform/file_ops.h"
#include "platform/append_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/append_file.h"
#include "support/fat_volume.h"
#include "support/file_attributes.h"
#include "support/os_errors.h"
#include "support/scratch_dir.h"

namespace vexlo {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) { return test::read_bytes(path); }

TEST(FileOps, ReadWriteAndRemoveRoundTripExactBytes) {
  test::ScratchDir scratch;
  const fs::path file = scratch.path() / "f.json";
  const std::string bytes =
      std::string("\xEF\xBB\xBF{\r\n\t\"a\": \"\xF0\x9F\x98\x80\"\r\n}  \n", 24) + std::string(1, '\0');
  ASSERT_EQ(files::write_file(file, bytes), std::nullopt);
  const Result<std::string> back = files::read_file(file);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(back.value(), bytes);
  ASSERT_EQ(files::write_file(file, "x"), std::nullopt);
  EXPECT_EQ(read(file), "x") << "a rewrite truncates";
  EXPECT_EQ(files::remove_file_if_present(file), std::nullopt);
  EXPECT_EQ(files::remove_file_if_present(file), std::nullopt) << "absent is no error";
#ifdef _WIN32
  const int folder_read = 5, folder_written = 5;  // ERROR_ACCESS_DENIED
#else
  const int folder_read = EISDIR, folder_written = EISDIR;
#endif
  // ENOENT and ERROR_FILE_NOT_FOUND are both 2.
  EXPECT_TRUE(test::is_os_error(files::remove_file(file), 2)) << "but remove_file wants it there";
  EXPECT_TRUE(test::is_os_error(files::read_file(scratch.path()), folder_read));
  EXPECT_TRUE(test::is_os_error(files::write_file(scratch.path(), "x"), folder_written))
      << "a folder cannot be written as a file";
}

// A stamp tells a missing file from a folder and a file, and follows the file's size and
// time to the nanosecond the system keeps.
TEST(FileOps, FileStampTellsWhatIsThereAndFollowsChanges) {
  using Kind = files::FileStamp::Kind;
  test::ScratchDir scratch;
  const fs::path file = scratch.path() / "image.bin";
  test::write_bytes(file, "12345");
  const struct {
    fs::path path;
    Kind kind;
  } cases[] = {{scratch.path() / "missing.bin", Kind::Missing},
               {file / "below_a_file", Kind::Missing},
               {scratch.path() / "gone" / "image.bin", Kind::Missing},
               {scratch.path(), Kind::Other},
               {file, Kind::File}};
  for (const auto& c : cases) {
    const auto stamp = files::file_stamp(c.path);
    ASSERT_TRUE(stamp.ok()) << c.path << ": " << stamp.error().text();
    EXPECT_EQ(stamp.value().kind, c.kind) << c.path;
  }

  const auto stamp_of = [&] { return files::file_stamp(file).value(); };
  const files::FileStamp first = stamp_of();
  EXPECT_EQ(first.size, 5u);
  const auto now_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LT(std::abs(now_ns - first.modified_ns), 120'000'000'000) << "the Unix epoch, in nanoseconds";

  // Same size, time set back by exactly three seconds: only the time differs, and by that much.
  test::write_bytes(file, "abcde");
  fs::last_write_time(file, fs::last_write_time(file) - std::chrono::seconds(3));
  const files::FileStamp earlier = stamp_of();
  EXPECT_EQ(earlier.size, 5u);
  EXPECT_NE(earlier, first);
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(3));
  EXPECT_EQ(stamp_of().modified_ns - earlier.modified_ns, 3'000'000'000);
  test::write_bytes(file, "abcdef");
  EXPECT_EQ(stamp_of().size, 6u);
}

#ifndef _WIN32
// The exact bytes whichever way the system lets the copy go: within the kernel on one file
// system (a file of several chunks), by reading and writing from another file system, from
// a file that shows no size until read (/proc) and one that shows a size it does not have
// (sysfs).
TEST(FileOps, CopyGivesTheExactBytesOnEveryPath) {
  test::ScratchDir scratch;
  std::string big;
  for (long long i = 0; big.size() < (3u << 20) + 7; ++i) big += std::to_string(i * 7919) + (i % 13 ? " " : "\n");
  std::vector<fs::path> sources = {scratch.path() / "big.bin", scratch.path() / "empty.json", "/proc/version"};
  test::write_bytes(sources[0], big);
  test::write_bytes(sources[1], "");
  if (fs::exists("/sys/devices/system/cpu/possible")) sources.emplace_back("/sys/devices/system/cpu/possible");
  struct stat here {
  }, shm{};
  const fs::path other = fs::path("/dev/shm") / ("vexlo-copy-test-" + std::to_string(::getpid()));
  if (::stat(scratch.path().c_str(), &here) == 0 && ::stat("/dev/shm", &shm) == 0 && here.st_dev != shm.st_dev) {
    test::write_bytes(other, big);
    sources.push_back(other);
  }
  for (const fs::path& from : sources) {
    SCOPED_TRACE(from.string());
    const fs::path to = scratch.path() / "copy";
    ASSERT_EQ(files::copy_file(from, to), std::nullopt);
    const auto expected = files::read_file(from);
    ASSERT_TRUE(expected.ok());
    EXPECT_EQ(read(to), expected.value());
    EXPECT_FALSE(expected.value().empty() && from.filename() != "empty.json");
  }
  fs::remove(other);
}
#else
// A document written over a read-only or hidden file replaces it as a plain file.
TEST(FileOps, WritesOverReadOnlyHiddenAndSystemFiles) {
  test::ScratchDir scratch;
  for (const DWORD attributes :
       {DWORD{FILE_ATTRIBUTE_READONLY}, DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM},
        DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN}}) {
    SCOPED_TRACE(attributes);
    const fs::path file = scratch.path() / "factory_config.json";
    test::write_bytes(file, "old");
    test::set_attributes(file, attributes);
    ASSERT_EQ(files::write_file(file, "{\"new\": 1}"), std::nullopt);
    EXPECT_EQ(read(file), "{\"new\": 1}");
    EXPECT_EQ(test::attributes_of(file) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
              0u);
    ASSERT_EQ(files::remove_file(file), std::nullopt);
  }
}
#endif

// A file made once, on the local disk and on FAT (a USB stick), which has no hard links and
// no rename that never replaces: made whole by the first call only, nothing left beside it.
TEST(CreateFileOnce, TheFirstCallMakesItWholeAndTheNextFindItThere) {
  test::ScratchDir scratch;
  std::vector<fs::path> folders = {scratch.path() / "disk"};
  fs::create_directories(folders[0]);
#ifndef _WIN32
  test::FatVolume stick(scratch.path());
  if (stick.mounted()) folders.push_back(stick.path());
  else std::printf("not on FAT: %s\n", stick.why().c_str());
#endif
  for (const fs::path& folder : folders) {
    SCOPED_TRACE(folder.string());
    const fs::path file = folder / "runs.csv";
    const auto first = files::create_file_once(file, "header\r\n");
    ASSERT_TRUE(first.ok()) << first.error().text();
    EXPECT_TRUE(first.value());
    const auto second = files::create_file_once(file, "another header\r\n");
    ASSERT_TRUE(second.ok()) << second.error().text();
    EXPECT_FALSE(second.value());
    EXPECT_EQ(read(file), "header\r\n");
    for (const auto& e : fs::directory_iterator(folder))
      EXPECT_EQ(e.path().filename(), "runs.csv") << "left beside it: " << e.path();
  }
}

}  // namespace
}  // namespace vexlo

namespace vexlo {
namespace {

// A file that takes its room ahead of the writes (a run's log) holds what was written and
// is that long at every moment, as a kill would leave it; closed, it keeps no room past it.
TEST(AppendFile, RoomTakenAheadNeverShowsAndGoesBackAtTheClose) {
  test::ScratchDir scratch;
  const std::filesystem::path path = scratch.path() / "run.log";
  std::string written;
  {
    auto opened = files::AppendFile::open(path, /*fresh=*/true, files::AppendFile::Room::Ahead);
    ASSERT_TRUE(opened.ok());
    auto& file = opened.value();
    for (const std::string& piece :
         {std::string("first line\n"), std::string(3 << 20, 'x') + "\n", std::string("last\n")}) {
      ASSERT_EQ(file.append(piece), std::nullopt);
      written += piece;
      ASSERT_EQ(test::read_bytes(path), written);
    }
#ifdef _WIN32
    const int taken = 80;  // ERROR_FILE_EXISTS
#else
    const int taken = EEXIST;
#endif
    EXPECT_TRUE(test::is_os_error(files::AppendFile::open(path, /*fresh=*/true), taken))
        << "a fresh file is one no one has";
  }
  EXPECT_EQ(test::read_bytes(path), written);
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_LE(static_cast<std::size_t>(st.st_blocks) * 512, written.size() + (64 << 10)) << "room past the end was kept";
#endif
}

}  // namespace
}  // namespace vexlo
