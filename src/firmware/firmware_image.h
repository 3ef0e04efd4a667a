// What the Firmware tab says about the image it flashes: bin/firmware.bin's size, time and
// SHA-256, and the distribution's name from its folder.
#pragma once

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
  files::FileStamp stamp;           // size and time, as the last look found them
  std::optional<std::string> sha256;  // 64 hex digits; none while they are being worked out
};

// Why there is no image to show.
struct ImageProblem {
  enum class Kind { Missing, NotAFile, Unreadable };
  Kind kind = Kind::Missing;
  std::string error;  // Unreadable: the system's error text
};

// Watches one file: a look is a stat (size and time) and nothing more; the file is read and
// hashed on a worker thread, once for each size and time it is found with. A hash computed
// while the file changed under it is thrown away and computed again.
class ImageWatch {
 public:
  // Looks at `file` and takes in a hash that has been worked out meanwhile. UI thread only:
  // meant for every frame that shows the result.
  void poll(const std::filesystem::path& file);

  // The result of the last poll.
  const std::variant<FirmwareImage, ImageProblem>& state() const { return state_; }
  // A worker is reading the file: poll again soon to take in its result.
  bool reading() const { return pending_.valid(); }
  // How many readings were started so far.
  std::uint64_t readings_started() const { return readings_started_; }

 private:
  struct Reading {
    std::filesystem::path file;
    std::optional<files::FileStamp> before, after;  // around the read; none when the stat failed
    std::variant<Sha256Digest, OsError> digest;
  };
  static Reading read(const std::filesystem::path& file);
  void start(const std::filesystem::path& file, const files::FileStamp& stamp);

  std::variant<FirmwareImage, ImageProblem> state_ = ImageProblem{};
  std::future<Reading> pending_;
  // The last reading that matched the file, and the stamp it was made for.
  std::filesystem::path read_file_;
  files::FileStamp read_stamp_;
  std::optional<std::variant<Sha256Digest, OsError>> read_digest_;
  std::uint64_t readings_started_ = 0;
};

}  // namespace vexlo
