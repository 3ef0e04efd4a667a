// What the Firmware tab says about the image it flashes: bin/firmware.bin's size, time and
// SHA-256, and the distribution's name from its folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <variant>

#include "platform/file_ops.h"
#include "platform/os_error.h"
#include "platform/sha256.h"

namespace vexlo {

// The distribution's name when its folder is named like one: "vexlo_fw_" (in any case)
// and at least one more character, e.g. "vexlo_fw_v1.4.2". None for any other folder.
std::optional<std::string> distribution_name(const std::filesystem::path& dist_dir);

// Exact and readable: "0 bytes", "1 byte", "999 bytes"; from 1000 bytes on the decimal
// size with one digit after the point before the exact count, "1.2 MB (1,234,567 bytes)".
std::string size_text(std::uint64_t bytes);

// The first and the last eight of the 64 digits, with "…" between.
std::string short_hash(const std::string& hex);

// The image file as found by the last look.
struct FirmwareImage {
  files::FileStamp stamp;             // size and time, as the last look found them
  std::optional<std::string> sha256;  // 64 hex digits; none while they are being worked out
};

// Why there is no image to show.
struct ImageProblem {
  enum class Kind { Missing, NotAFile, Unreadable };
  Kind kind = Kind::Missing;
  std::string error;  // Unreadable: the system's error text
};

// Watches one file: a look is a stat (size and time) and, at most once a second or when the
// stat changed, the file's identity (which file it is, and its change time), since a file
// replaced by one of the same size and time tells only by that. The file is read and hashed
// on a worker thread, once for each such look. A hash computed while the file changed under
// it is thrown away and computed again.
class ImageWatch {
 public:
  using Clock = std::chrono::steady_clock;
  // How old a look at the identity may be.
  static constexpr std::chrono::milliseconds kIdentityEvery{1000};

  // Looks at `file` and takes in a hash that has been worked out meanwhile. UI thread only:
  // meant for every frame that shows the result.
  void poll(const std::filesystem::path& file, Clock::time_point now = Clock::now());

  // For a window with nothing else to draw: whether a poll now would show something else
  // than the last one did (the file changed, or a reading is done). Looks at the identity
  // whatever its age, and when it changed the next poll looks again too.
  bool changed(const std::filesystem::path& file);

  // The result of the last poll.
  const std::variant<FirmwareImage, ImageProblem>& state() const { return state_; }
  // A worker is reading the file: poll again soon to take in its result.
  bool reading() const { return pending_.valid(); }
  // How many readings were started so far.
  std::uint64_t readings_started() const { return readings_started_; }

 private:
  // What a look found of a file that is there.
  struct Look {
    files::FileStamp stamp;
    std::optional<files::FileIdentity> identity;
    bool operator==(const Look&) const = default;
  };
  static std::optional<Look> look_now(const std::filesystem::path& file);
  struct Reading {
    std::filesystem::path file;
    std::optional<Look> before, after;  // around the read; none when the stat failed
    Result<Sha256Digest> digest;
  };
  static Reading read(const std::filesystem::path& file);
  void start(const std::filesystem::path& file, const Look& look);

  std::variant<FirmwareImage, ImageProblem> state_ = ImageProblem{};
  std::future<Reading> pending_;
  // The last reading that matched the file, and the look it was made for.
  std::filesystem::path read_file_;
  Look read_look_;
  std::optional<Result<Sha256Digest>> read_digest_;
  std::uint64_t readings_started_ = 0;
  // What the last poll went by: its file, stat result and identity, and when the identity
  // was looked at.
  std::filesystem::path polled_file_;
  std::optional<Result<files::FileStamp>> polled_stamp_;
  std::optional<files::FileIdentity> identity_;
  std::optional<Clock::time_point> identity_at_;
};

}  // namespace vexlo
