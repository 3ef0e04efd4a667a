// Staging against folders that fight back: files that cannot be deleted, links, files that
// vanish midway, many files, a full disk. Each case checks the error the operator is shown
// and that nothing else was lost or changed.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_ops.h"
#include "platform/os_error.h"
#include "platform/path_text.h"
#include "staging/staging.h"
#include "support/scratch_dir.h"
#include "support/small_volume.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vexlo {
namespace {

namespace fs = std::filesystem;

// Every file operation costs Wine a round trip to its server: the cases that make thousands
// of files make fewer there, enough to show the same behaviour.
#ifdef _WIN32
constexpr int kManyFiles = 2500;
constexpr int kVanishingFiles = 600;
#else
constexpr int kManyFiles = 10000;
constexpr int kVanishingFiles = 1500;
#endif

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file directly in `dir`, name to content; links are followed.
std::map<std::string, std::string> files_in(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) out[entry.path().filename().string()] = read(entry.path());
  return out;
}

// Our copies go through a temporary file beside the target: none may be left behind.
bool has_leftovers(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir))
    if (files::is_temporary_name(entry.path())) return true;
  return false;
}

class StagingBadInput : public ::testing::Test {
 protected:
  fs::path data() const { return scratch.path() / "dist" / "data"; }
  fs::path source() const { return scratch.path() / "source"; }
  test::ScratchDir scratch;
};

// A file that cannot be deleted: on Windows held open without sharing, on Linux marked
// immutable. Released when this goes.
class LockedFile {
 public:
  explicit LockedFile(const fs::path& path) : path_(path) {
#ifdef _WIN32
    handle_ = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    locked_ = handle_ != INVALID_HANDLE_VALUE;
#else
    locked_ = set_immutable(true);
#endif
  }
  ~LockedFile() {
#ifdef _WIN32
    if (locked_) CloseHandle(handle_);
#else
    if (locked_) set_immutable(false);
#endif
  }
  bool locked() const { return locked_; }

 private:
#ifndef _WIN32
  bool set_immutable(bool on) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
  }
#else
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#endif
  fs::path path_;
  bool locked_ = false;
};

TEST_F(StagingBadInput, ReadOnlyFilesAreReplacedAndALockedOneStopsStagingWithTheSystemsError) {
  write(data() / "factory_config.json", "old factory");
  write(data() / "notes.txt", "old notes");
  write(data() / "keep.bin", "kept");
  fs::permissions(data() / "factory_config.json", fs::perms::owner_read);
  fs::permissions(data() / "notes.txt", fs::perms::owner_read);
  write(source() / "factory_config.json", "{\"new\": 1}");
  write(source() / "notes.txt", "new notes");

  ASSERT_EQ(stage_source_dir(source(), data()), std::nullopt);
  EXPECT_EQ(files_in(data()),
            (std::map<std::string, std::string>{
                {"factory_config.json", "{\"new\": 1}"}, {"notes.txt", "new notes"}, {"keep.bin", "kept"}}));

  write(data() / "current_config.json", "locked current");
#ifdef _WIN32
  const int code = 32;  // ERROR_SHARING_VIOLATION
  const std::string error = os_error_text(32);
#else
  const int code = EPERM;
  const std::string error = "Operation not permitted (os error 1)";
#endif
  write(data() / "notes.txt", "notes before the locked staging");
  write(data() / "a.json", "a JSON file listed before or after the locked one");
  const auto before = files_in(data());
  std::optional<OsError> result;
  {
    LockedFile lock(data() / "current_config.json");
    if (!lock.locked()) GTEST_SKIP() << "this file system cannot lock a file against deletion (immutable flag)";
    result = stage_source_dir(source(), data());
  }
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->code, code);
  EXPECT_EQ(result->text(), error);
  // All or nothing: the copies made and the files moved aside before the locked one are put back.
  EXPECT_EQ(files_in(data()), before);
  EXPECT_FALSE(has_leftovers(data()));
  EXPECT_EQ(files_in(source()),
            (std::map<std::string, std::string>{{"factory_config.json", "{\"new\": 1}"}, {"notes.txt", "new notes"}}));
}

#ifndef _WIN32
// Links in the source: a file behind one is copied as a file; a folder behind one, a loop
// and a dangling link are skipped. Links in data/ are replaced, never written through.
TEST_F(StagingBadInput, LinksInTheSourceAndInDataChangeNothingOutsideData) {
  const fs::path outside = scratch.path() / "outside";
  write(outside / "target.txt", "outside text");
  write(outside / "folder" / "inner.json", "inner");
  write(source() / "factory_config.json", "{}");
  fs::create_symlink("loop", source() / "loop");
  fs::create_directory_symlink(outside / "folder", source() / "folder_link");
  fs::create_symlink(outside / "target.txt", source() / "file_link.txt");
  fs::create_symlink(outside / "missing", source() / "dangling");
  write(source() / "notes.txt", "new notes");
  fs::create_directories(data());
  fs::create_symlink(outside / "target.txt", data() / "notes.txt");
  fs::create_symlink(source(), scratch.path() / "source_link");

  ASSERT_EQ(stage_source_dir(scratch.path() / "source_link", data()), std::nullopt);
  EXPECT_EQ(files_in(data()),
            (std::map<std::string, std::string>{
                {"factory_config.json", "{}"}, {"file_link.txt", "outside text"}, {"notes.txt", "new notes"}}));
  EXPECT_FALSE(fs::is_symlink(data() / "notes.txt"));
  EXPECT_EQ(read(outside / "target.txt"), "outside text");
  EXPECT_EQ(read(outside / "folder" / "inner.json"), "inner");
  EXPECT_FALSE(fs::exists(outside / "missing"));
}

// A source file whose reading waits for ever (a kernel log behind a link) is refused at
// once and named; nothing in data/ changes. A named pipe in the source is no regular file
// and is left out, as a folder is.
TEST_F(StagingBadInput, SourceFilesThatWouldBlockAreRefusedOrLeftOut) {
  write(data() / "factory_config.json", "old");
  write(source() / "factory_config.json", "{}");
  ASSERT_EQ(::mkfifo((source() / "pipe.json").c_str(), 0644), 0);
  ASSERT_EQ(stage_source_dir(source(), data()), std::nullopt);
  EXPECT_EQ(files_in(data()), (std::map<std::string, std::string>{{"factory_config.json", "{}"}}));

  const int probe = ::open("/proc/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (probe < 0) GTEST_SKIP() << "/proc/kmsg cannot be opened here: " << std::strerror(errno);
  ::close(probe);
  write(data() / "factory_config.json", "old");
  fs::create_symlink("/proc/kmsg", source() / "kmsg.txt");
  const auto result = stage_source_dir(source(), data());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->code, 0) << "a refusal of ours, not the system's";
  EXPECT_EQ(result->text(),
            path_display(source() / "kmsg.txt") + ": reading it would wait for more input, not a regular file");
  EXPECT_EQ(files_in(data()), (std::map<std::string, std::string>{{"factory_config.json", "old"}}));
  EXPECT_FALSE(has_leftovers(data()));
}
#endif

// The operator picks data/ itself, spelt any way or through a link: nothing is deleted or
// copied, so its configuration files are uploaded as they are rather than lost.
TEST_F(StagingBadInput, DataAsItsOwnSourceIsUploadedAsItIs) {
  const std::map<std::string, std::string> before = {{"factory_config.json", "{\"f\": 1}"},
                                                     {"current_config.json", "{\"c\": 2}"},
                                                     {"notes.txt", std::string(300000, 'n')}};
  for (const auto& [name, bytes] : before) write(data() / name, bytes);
  write(data() / ".vexlo-tmp-77-3.tmp", "left by a staging that was killed");
  std::vector<fs::path> spellings = {data(), data() / ".", data() / ".." / "data",
                                     scratch.path() / "dist" / "." / "data"};
#ifdef _WIN32
  spellings.push_back(scratch.path() / "dist" / "DATA");  // names are not case-sensitive there
#else
  fs::create_directory_symlink(data(), scratch.path() / "data_link");
  spellings.push_back(scratch.path() / "data_link");
  spellings.push_back(scratch.path() / "data_link" / ".");
#endif
  for (const fs::path& source : spellings) {
    SCOPED_TRACE(source.string());
    ASSERT_EQ(stage_source_dir(source, data()), std::nullopt);
    EXPECT_EQ(files_in(data()), before);
    EXPECT_FALSE(has_leftovers(data()));
  }
  // A folder that only looks like data/ is still a source like any other.
  write(scratch.path() / "other" / "data" / "factory_config.json", "{}");
  ASSERT_EQ(stage_source_dir(scratch.path() / "other" / "data", data()), std::nullopt);
  EXPECT_FALSE(fs::exists(data() / "current_config.json"));
  EXPECT_EQ(read(data() / "factory_config.json"), "{}");
}

#ifdef _WIN32
// Another program (a virus scanner, an indexer) that holds a file without sharing it for
// `ms` milliseconds: a real process, started now and holding the file once this returns.
class HeldByAnotherProgram {
 public:
  HeldByAnotherProgram(const fs::path& file, int ms, const fs::path& ready) {
    fs::remove(ready);
    const std::wstring exe = fs::path(VEXLO_FILE_HOLDER).wstring();
    std::wstring command =
        L"\"" + exe + L"\" \"" + file.wstring() + L"\" \"" + ready.wstring() + L"\" " + std::to_wstring(ms);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info)) {
      ADD_FAILURE() << "cannot start the file holder: " << GetLastError();
      return;
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    for (int i = 0; i < 2000 && !fs::exists(ready); ++i) {
      if (WaitForSingleObject(process_, 10) == WAIT_OBJECT_0) break;
    }
    EXPECT_TRUE(fs::exists(ready)) << "the file holder never held " << file.string();
  }
  ~HeldByAnotherProgram() {
    if (!process_) return;
    if (still_holding()) TerminateProcess(process_, 3);
    WaitForSingleObject(process_, INFINITE);
    CloseHandle(process_);
  }
  bool still_holding() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }
  // Waits for the holder to let go; its exit code (0 when it held the file as asked).
  DWORD wait() {
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 99;
    GetExitCodeProcess(process_, &code);
    return code;
  }

 private:
  HANDLE process_ = nullptr;
};

// Held for a moment, a file is deleted, copied over or written once it is free again; held
// for longer than the one second of patience, the system's error is reported as before.
TEST_F(StagingBadInput, FilesHeldForAMomentAreWaitedForAndFilesHeldLongerGiveTheError) {
  const fs::path ready = scratch.path() / "held";
  write(source() / "factory_config.json", "{\"new\": 1}");
  write(source() / "notes.txt", "new notes");
  const struct {
    const char* held;  // in data/
    bool stage;        // staging; otherwise a document written over it
  } moments[] = {{"factory_config.json", true}, {"notes.txt", true}, {"factory_config.json", false}};
  for (const auto& moment : moments) {
    SCOPED_TRACE(std::string(moment.held) + (moment.stage ? " while staging" : " while writing"));
    write(data() / "factory_config.json", "old factory");
    write(data() / "notes.txt", "old notes");
    HeldByAnotherProgram holder(data() / moment.held, 300, ready);
    if (moment.stage) {
      EXPECT_EQ(stage_source_dir(source(), data()), std::nullopt);
      EXPECT_EQ(files_in(data()), files_in(source()));
    } else {
      EXPECT_EQ(files::write_file(data() / moment.held, "{\"edited\": 2}"), std::nullopt);
      EXPECT_EQ(read(data() / moment.held), "{\"edited\": 2}");
    }
    EXPECT_EQ(holder.wait(), 0u);
  }

  write(data() / "factory_config.json", "old factory");
  {
    HeldByAnotherProgram holder(data() / "factory_config.json", 5000, ready);
    const std::string sharing_violation = os_error_text(32);
    const auto staged = stage_source_dir(source(), data());
    ASSERT_TRUE(staged.has_value());
    EXPECT_EQ(staged->code, 32);
    EXPECT_EQ(staged->text(), sharing_violation);
    const auto written = files::write_file(data() / "factory_config.json", "{}");
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->code, 32);
    EXPECT_EQ(written->text(), sharing_violation);
    const auto copied = files::copy_file(source() / "notes.txt", data() / "factory_config.json");
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(copied->code, 32);
    EXPECT_EQ(copied->text(), sharing_violation);
    EXPECT_TRUE(holder.still_holding()) << "gave up only once the file was free: no error to report";
  }
  EXPECT_EQ(read(data() / "factory_config.json"), "old factory");
}

// A file deleted while someone still has it open is pending deletion until they close it:
// opening its name meanwhile is refused with "access denied". Writing a document there waits
// for the name to be free, as for a held file.
TEST_F(StagingBadInput, AFilePendingDeletionIsWaitedFor) {
  const fs::path file = data() / "factory_config.json";
  write(file, "old");
  HANDLE open_elsewhere =
      CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(open_elsewhere, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(DeleteFileW(file.c_str()));
  const HANDLE probe =
      CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD refused = probe == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
  if (refused != ERROR_ACCESS_DENIED) {
    CloseHandle(open_elsewhere);
    GTEST_SKIP() << "this system lets a file pending deletion be opened again (error " << refused << ")";
  }
  std::thread closer([&] {
    Sleep(300);
    CloseHandle(open_elsewhere);
  });
  const auto written = files::write_file(file, "{\"new\": 1}");
  closer.join();
  EXPECT_EQ(written, std::nullopt);
  EXPECT_EQ(read(file), "{\"new\": 1}");
}
#endif

// Files deleted by someone else while staging runs. Whatever the timing, every file that
// reaches data/ is whole, a file that vanished is either copied whole or missing, staging
// either succeeds or says the file was not found, and no temporary file stays behind.
TEST_F(StagingBadInput, FilesVanishingDuringTheCopyLeaveNoHalfFiles) {
  constexpr int kFiles = kVanishingFiles;
  auto content = [](int n) {
    std::string text = "content ";
    text += std::to_string(n);
    text.append(static_cast<std::size_t>(n), '.');
    return text;
  };
#ifdef _WIN32
  const std::string not_found = os_error_text(2);
#else
  const std::string not_found = "No such file or directory (os error 2)";
#endif
  // Built by appending: GCC 12 warns wrongly (-Wrestrict) about "f" + std::to_string(n).
  auto name_of = [](int n) {
    std::string name = "f";
    name += std::to_string(n);
    name += ".txt";
    return name;
  };
  int rounds_with_vanishing = 0;
  for (int round = 0; round < 6 && rounds_with_vanishing == 0; ++round) {
    fs::remove_all(source());
    fs::remove_all(data());
    for (int n = 0; n < kFiles; ++n) write(source() / name_of(n), content(n));
    std::atomic<bool> started{false}, stop{false};
    std::atomic<int> deleted{0};
    std::thread deleter([&] {
      while (!started) std::this_thread::yield();
      for (int n = kFiles - 1; n >= 0 && !stop; n -= 3) {
        std::error_code ignored;
        if (fs::remove(source() / name_of(n), ignored)) ++deleted;
      }
    });
    started = true;
    const auto result = stage_source_dir(source(), data());
    stop = true;
    deleter.join();
    if (deleted > 0) ++rounds_with_vanishing;
    if (result) {
      EXPECT_EQ(result->code, 2);  // ENOENT, ERROR_FILE_NOT_FOUND
      EXPECT_EQ(result->text(), not_found);
    }
    EXPECT_FALSE(has_leftovers(data()));
    for (const auto& [name, bytes] : files_in(data())) {
      const int n = std::stoi(name.substr(1));
      EXPECT_EQ(bytes, content(n)) << name << " is not whole";
    }
    if (!result) {
      for (const auto& [name, bytes] : files_in(source()))
        EXPECT_TRUE(fs::exists(data() / name)) << name << " stayed in the source all along but was not copied";
    }
  }
  EXPECT_GT(rounds_with_vanishing, 0) << "no file ever vanished while staging ran";
}

TEST_F(StagingBadInput, ThousandsOfFilesAreAllCopied) {
  constexpr int kFiles = kManyFiles;
  std::map<std::string, std::string> expected;
  fs::create_directories(source());
  for (int n = 0; n < kFiles; ++n) {
    const std::string name = "file" + std::to_string(n) + (n % 2 ? ".json" : ".bin");
    expected[name] = std::to_string(n);
    std::ofstream(source() / name, std::ios::binary) << expected[name];
  }
  write(data() / "old.json", "old");
  ASSERT_EQ(stage_source_dir(source(), data()), std::nullopt);
  EXPECT_EQ(files_in(data()), expected);
}

// data/ on a file system with room for little: copies that cannot fit are refused before
// anything changes, with the system's "no space" error, and the old files keep their bytes.
TEST_F(StagingBadInput, AFullDiskStopsStagingAndKeepsTheOldFile) {
#ifdef _WIN32
  GTEST_SKIP() << "no small volume to fill on Windows: the disk-full case runs on Linux";
#else
  test::SmallVolume volume(data(), "size=256k,mode=0755");
  if (!volume.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (" << volume.why() << "): needs root";
  write(data() / "notes.txt", "old notes");
  write(data() / "factory_config.json", "old factory");
  write(source() / "factory_config.json", "{\"new\": 1}");
  write(source() / "notes.txt", std::string(1 << 20, 'n'));

  const auto result = stage_source_dir(source(), data());
  ASSERT_TRUE(result.has_value()) << "a 1 MB copy fitted into 256 KB";
  EXPECT_EQ(result->code, ENOSPC);
  EXPECT_EQ(result->text(), path_display(data()) + ": No space left on device (os error 28)");
  EXPECT_EQ(files_in(data()),
            (std::map<std::string, std::string>{{"notes.txt", "old notes"}, {"factory_config.json", "old factory"}}));
  EXPECT_FALSE(has_leftovers(data()));
  EXPECT_EQ(read(source() / "notes.txt").size(), std::size_t{1} << 20);
#endif
}

// The disk fills part-way through the copies (here: no file entries left, which no free
// space figure foretells): the copies made so far go, data/ is exactly as before.
TEST_F(StagingBadInput, ADiskThatFillsPartWayLeavesDataAsItWas) {
#ifdef _WIN32
  GTEST_SKIP() << "no small volume to fill on Windows: the disk-full case runs on Linux";
#else
  test::SmallVolume volume(data(), "size=4m,nr_inodes=64,mode=0755");
  if (!volume.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (" << volume.why() << "): needs root";
  write(data() / "factory_config.json", "old factory");
  write(data() / "current_config.json", "old current");
  write(data() / "notes.txt", "old notes");
  for (const char* name : {"factory_config.json", "notes.txt", "a.bin", "b.bin", "c.bin"})
    write(source() / name, std::string("new ") + name);
  // Fill the entries, then free exactly two: room for two copies of the five.
  std::vector<fs::path> fillers;
  for (int n = 0;; ++n) {
    const fs::path filler = scratch.path() / "filler" / std::to_string(n);
    fs::create_directories(filler.parent_path());
    const fs::path in_data = data() / ("filler" + std::to_string(n));
    const int fd = ::open(in_data.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      ASSERT_EQ(errno, ENOSPC);
      break;
    }
    ::close(fd);
    fillers.push_back(in_data);
    ASSERT_LT(n, 1000) << "the entry limit was not applied";
  }
  ASSERT_GE(fillers.size(), 2u);
  fs::remove(fillers[fillers.size() - 1]);
  fs::remove(fillers[fillers.size() - 2]);
  fillers.resize(fillers.size() - 2);
  const auto before = files_in(data());

  const auto result = stage_source_dir(source(), data());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->code, ENOSPC);
  EXPECT_EQ(result->text(), "No space left on device (os error 28)");
  EXPECT_EQ(files_in(data()), before);
  EXPECT_FALSE(has_leftovers(data()));

  // With room again the same staging goes through whole.
  for (const auto& filler : fillers) fs::remove(filler);
  ASSERT_EQ(stage_source_dir(source(), data()), std::nullopt);
  EXPECT_EQ(files_in(data()), (std::map<std::string, std::string>{{"factory_config.json", "new factory_config.json"},
                                                                  {"notes.txt", "new notes.txt"},
                                                                  {"a.bin", "new a.bin"},
                                                                  {"b.bin", "new b.bin"},
                                                                  {"c.bin", "new c.bin"}}));
#endif
}

#ifndef _WIN32
// A staging killed with SIGKILL part-way leaves its temporary file in data/; the next
// staging removes it before anything else, so it never reaches the device.
TEST_F(StagingBadInput, AStagingKilledPartWayLeavesNothingForTheNextOne) {
  const std::string bytes(64 << 10, 'x');
  for (int n = 0; n < 400; ++n) {
    std::string name = std::to_string(n);  // "f" + name here trips a false -Wrestrict at -O3
    write(source() / ("f" + name.append(".bin")), bytes);
  }
  write(source() / "factory_config.json", "{}");
  fs::create_directories(data());
  bool caught = false;
  for (int attempt = 0; attempt < 50 && !caught; ++attempt) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      stage_source_dir(source(), data());
      ::_exit(0);
    }
    // Until a temporary file shows, or the child is done (then once more).
    for (;;) {
      if (has_leftovers(data())) {
        ::kill(child, SIGKILL);
        caught = true;
        break;
      }
      int status = 0;
      if (::waitpid(child, &status, WNOHANG) == child) break;
    }
    ::waitpid(child, nullptr, 0);
  }
  ASSERT_TRUE(caught) << "no staging was ever caught with a temporary file";
  ASSERT_TRUE(has_leftovers(data())) << "the kill left the temporary file behind";
  write(source() / "factory_config.json", "{\"after\": 1}");
  ASSERT_EQ(stage_source_dir(source(), data()), std::nullopt);
  EXPECT_FALSE(has_leftovers(data()));
  EXPECT_EQ(files_in(data()).size(), 401u);
  EXPECT_EQ(read(data() / "factory_config.json"), "{\"after\": 1}");
}
#endif

}  // namespace
}  // namespace vexlo
