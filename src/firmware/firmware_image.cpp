#include "firmware/firmware_image.h"

#include <array>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/path_text.h"

namespace vexlo {
namespace {

// "1,234,567"
std::string grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  // Working from the right keeps the positions still to come valid: 1234567 gets a comma at 4,
  // then at 1.
  for (auto i = static_cast<std::ptrdiff_t>(digits.size()) - 3; i > 0; i -= 3)
    digits.insert(static_cast<std::size_t>(i), 1, ',');
  return digits;
}

}  // namespace

std::optional<std::string> distribution_name(const std::filesystem::path& dist_dir) {
  std::filesystem::path folder = dist_dir.filename();
  if (folder.empty()) folder = dist_dir.parent_path().filename();  // written with a trailing separator
  const std::string name = path_display(folder);
  constexpr std::string_view kPrefix = "vexlo_fw_";
  // The bare prefix is refused too, and the loop below can index name without a bounds check.
  if (name.size() <= kPrefix.size()) return std::nullopt;
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kPrefix[i]) return std::nullopt;
  }
  return name;
}

std::string size_text(std::uint64_t bytes) {
  if (bytes < 1000) return bytes == 1 ? "1 byte" : std::to_string(bytes) + " bytes";
  static constexpr std::array<const char*, 6> kUnits = {"kB", "MB", "GB", "TB", "PB", "EB"};
  // Tenths of the unit, rounded half up, in integers: no locale's decimal comma, no overflow.
  std::uint64_t unit = 1000;
  std::size_t u = 0;
  const auto tenths = [&] { return bytes / unit * 10 + (bytes % unit * 10 + unit / 2) / unit; };
  // The test uses the rounded value, so 999,950 gives 10,000 tenths of a kB and moves on to "1.0
  // MB" rather than showing "1000.0 kB".
  while (tenths() >= 10'000 && u + 1 < kUnits.size()) {
    unit *= 1000;
    ++u;
  }
  const std::uint64_t t = tenths();
  return std::to_string(t / 10) + "." + std::to_string(t % 10) + " " + kUnits[u] + " (" + grouped(bytes) + " bytes)";
}

std::string short_hash(const std::string& hex) {
  // Shorter input would make the two halves overlap, or the subtraction wrap below 8 digits.
  if (hex.size() <= 16) return hex;
  return hex.substr(0, 8) + "\u2026" + hex.substr(hex.size() - 8);
}

std::optional<ImageWatch::Look> ImageWatch::look_now(const std::filesystem::path& file) {
  const Result<files::FileStamp> stamp = files::file_stamp(file);
  if (!stamp.ok()) return std::nullopt;
  return Look{stamp.value(), files::file_identity(file)};
}

ImageWatch::Reading ImageWatch::read(const std::filesystem::path& file) {
  Reading reading{file, look_now(file), std::nullopt, Sha256Digest{}};
  reading.digest = sha256_file(file);
  reading.after = look_now(file);
  return reading;
}

void ImageWatch::start(const std::filesystem::path& file, const Look& look) {
  std::promise<Reading> promise;
  std::future<Reading> future = promise.get_future();
  try {
    // Detached, as the runner's threads are: a hash still being worked out never holds up
    // the window's closing, and the promise keeps what it writes to alive.
    std::thread([promise = std::move(promise), file]() mutable { promise.set_value(read(file)); }).detach();
  } catch (const std::system_error& e) {
    // Reported as the file's own, until it changes.
    read_file_ = file;
    read_look_ = look;
    read_digest_ = OsError{"no thread to read it", e.code().value(), e.code().message()};
    return;
  }
  pending_ = std::move(future);
  ++readings_started_;
}

bool ImageWatch::changed(const std::filesystem::path& file) {
  if (pending_.valid() && pending_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return true;
  if (file != polled_file_ || !polled_stamp_) return true;
  const Result<files::FileStamp> looked = files::file_stamp(file);
  if (looked.ok() != polled_stamp_->ok()) return true;
  if (looked.ok()) {
    const files::FileStamp& stamp = looked.value();
    if (stamp != polled_stamp_->value()) return true;
    if (stamp.kind != files::FileStamp::Kind::File || files::file_identity(file) == identity_) return false;
    identity_at_.reset();  // the next poll looks again, as this look did
    return true;
  }
  return looked.error().text() != polled_stamp_->error().text();
}

void ImageWatch::poll(const std::filesystem::path& file, Clock::time_point now) {
  const Result<files::FileStamp> looked = files::file_stamp(file);

  std::optional<Reading> finished;
  if (pending_.valid() && pending_.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
    finished = pending_.get();

  // The identity is looked at again when it is old, when the stat tells of a change, and
  // when a reading saw another one than ours.
  const bool stamp_changed = file != polled_file_ || !polled_stamp_ || looked.ok() != polled_stamp_->ok() ||
                             (looked.ok() && looked.value() != polled_stamp_->value());
  const bool reading_differs = finished && finished->after && finished->after->identity != identity_;
  polled_file_ = file;
  polled_stamp_ = looked;

  if (!looked.ok()) {
    state_ = ImageProblem{ImageProblem::Kind::Unreadable, looked.error().text()};
    return;
  }
  const files::FileStamp stamp = looked.value();
  if (stamp.kind != files::FileStamp::Kind::File) {
    state_ = ImageProblem{
        stamp.kind == files::FileStamp::Kind::Missing ? ImageProblem::Kind::Missing : ImageProblem::Kind::NotAFile, {}};
    identity_at_.reset();
    return;
  }
  if (stamp_changed || reading_differs || !identity_at_ || now - *identity_at_ >= kIdentityEvery) {
    identity_ = files::file_identity(file);
    identity_at_ = now;
  }
  const Look look{stamp, identity_};

  // A reading counts only when the file held still through it and still looks the same.
  if (finished && finished->file == file && finished->before == look && finished->after == look) {
    read_file_ = file;
    read_look_ = look;
    read_digest_ = std::move(finished->digest);
  }
  const auto current = [&] { return read_digest_ && read_file_ == file && read_look_ == look; };
  if (!current() && !pending_.valid()) start(file, look);

  if (current()) {
    if (!read_digest_->ok()) {
      state_ = ImageProblem{ImageProblem::Kind::Unreadable, read_digest_->error().text()};
      return;
    }
    state_ = FirmwareImage{stamp, sha256_hex(read_digest_->value())};
    return;
  }
  state_ = FirmwareImage{stamp, std::nullopt};
}

}  // namespace vexlo
