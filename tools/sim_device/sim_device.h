// The simulated device shared by update_firmware.exe, upload_filesystem.exe and
// extract_config.exe. Its flash lives in device/ beside the tools:
//   device/firmware.bin  the app partition, a copy of the last flashed image
//   device/spiffs.bin    the SPIFFS partition, in the packed format below
//   device/fault         optional: fault modes to simulate (see read_faults)
//   device/mac           optional: the MAC address the device reports
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vexlo::sim {

namespace fs = std::filesystem;

// Exit codes shared by the three tools.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Flash layout of the device (the usual 4 MB layout with a SPIFFS partition at the end).
inline constexpr std::uint32_t kAppAddress = 0x10000;
inline constexpr std::uint32_t kAppPartitionSize = 0x140000;
inline constexpr std::uint32_t kSpiffsAddress = 0x290000;
inline constexpr std::uint32_t kSpiffsPartitionSize = 0x160000;
// SPIFFS_OBJ_NAME_LEN is 32 including the terminating zero.
inline constexpr std::size_t kSpiffsMaxNameLength = 31;

struct Error {
  std::string context;  // what failed, naming the path involved
  int os_code = 0;      // 0 when the OS was not the one to fail
  std::string os_message;

  // "context: os message (os error N)", or just the context.
  std::string text() const;
  static Error plain(std::string context);
  static Error from(std::string context, const std::error_code& ec);
  static Error from_errno(std::string context, int err);
};

template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  T& value() { return std::get<0>(v_); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// Empty on success.
using Status = std::optional<Error>;

// --- text and files ----------------------------------------------------------------

// A path as UTF-8 text for messages.
std::string display(const fs::path& p);
fs::path path_from_utf8(std::string_view s);

Result<std::string> read_file(const fs::path& p);
// Writes beside the target and renames over it, so a reader never sees half a file.
Status write_file_atomic(const fs::path& p, std::string_view bytes);

// --- the SPIFFS image ----------------------------------------------------------------

struct FsFile {
  std::string name;  // SPIFFS object name: "/" then the path relative to data/, '/'-separated
  std::string bytes;
};
using FsImage = std::vector<FsFile>;

std::string encode_image(const FsImage& image);
// Why `name` cannot be an object name ("holds a line feed"), or none when it can: it must
// start with "/" and unpack below its folder on every OS as one line of output.
std::optional<std::string> object_name_problem(std::string_view name);
// `name` on one line: control characters and backslashes escaped as in C.
std::string shown_name(std::string_view name);
// Checks framing and checksum, and refuses names that could leave an extraction folder.
Result<FsImage> decode_image(std::string_view bytes);
// The regular files under `dir`, recursively, sorted by name.
Result<FsImage> collect_dir(const fs::path& dir);
// The space the files take in the partition, SPIFFS page overhead included.
std::size_t spiffs_usage(const FsImage& image);
// What a whole-partition SPIFFS image shrinks to when compressed for the serial link:
// the used pages plus a little for the erased rest.
std::size_t spiffs_compressed_size(const FsImage& image);
const FsFile* find_file(const FsImage& image, std::string_view name);
// Where an object lands below `root` when unpacked.
fs::path unpack_path(const fs::path& root, std::string_view name);

// --- the demo firmware ----------------------------------------------------------------

// A deterministic 320 KiB ESP32-style app image (magic byte 0xE9, app description).
std::string make_demo_firmware();

// --- fault modes ----------------------------------------------------------------------

struct Faults {
  bool no_download_mode = false;
  bool slow = false;
  bool garbage = false;
  bool port_busy = false;  // another program holds the serial port
  bool no_port = false;    // no serial port at all
  bool quiet = false;      // a long silent erase before the first write
};

// Modes from a list separated by commas or white space; "none" and "" mean no fault.
Result<Faults> parse_faults(std::string_view text, std::string_view source);
// VEXLO_SIM_FAULT when set and non-empty, otherwise device/fault, otherwise none.
Result<Faults> read_faults(const fs::path& device_dir);

// --- one run of a tool ----------------------------------------------------------------

struct Tool {
  std::string name;  // e.g. "update_firmware.exe", for messages
  fs::path dir;      // the folder holding the tools, bin/ and data/
  fs::path device;   // dir / "device"
  Faults faults;
};

// Finds the tools' folder from the executable's own path (never the working directory)
// and reads the fault modes.
Result<Tool> open_tool(std::string name);

// Console output. Every call flushes, so a reader on a pipe sees progress live.
void say(std::string_view line);
void say_raw(std::string_view bytes);
void complain(std::string_view line);

// "<tool>: error: <problem>" and the usage text on stderr; returns kExitUsage.
int usage_error(std::string_view tool, std::string_view problem, std::string_view usage);
// "<tool>: error: <message>" on stderr; returns kExitFailed.
int fail(std::string_view tool, std::string_view message);

// Asks on stdout and reads one answer from stdin; only "y" or "yes" agree.
bool confirm(std::string_view question);

// Sleeps only in the slow mode.
void pace(const Tool& tool, int ms);

// Lines that are not UTF-8 (Latin-1 text, a stray 0xFF), only in the garbage mode.
// `where` picks among a few so that a run mixes several of them with good lines.
void garbage(const Tool& tool, int where);

// In the port-busy and no-port faults: what the flashing tool prints on stderr when it
// cannot open the port, or finds none; true then, and the run fails.
bool port_fault(const Tool& tool);

// The serial connection and chip banner. In the port faults it fails as port_fault says;
// in the no-download-mode fault it prints
// `fatal` on stderr and returns false.
// The MAC address the device reports: device/mac's first line, or the demo board's.
std::string device_mac(const Tool& tool);
bool connect(const Tool& tool, std::string_view fatal);
// Progress of writing `size` bytes at `address`, sent as `compressed` bytes: one update
// per 16 KiB block separated by '\r', one '\n' at the end, then the summary line.
void show_flash_write(const Tool& tool, std::uint32_t address, std::size_t size, std::size_t compressed,
                      std::chrono::steady_clock::time_point started);
void show_flash_read(const Tool& tool, std::uint32_t address, std::size_t size,
                     std::chrono::steady_clock::time_point started);
void hard_reset(const Tool& tool);

// Loads device/spiffs.bin; a device that never had a file system uploaded is an error.
Result<FsImage> load_device_fs(const Tool& tool);
Status store_device_fs(const Tool& tool, const FsImage& image);

// Writes `image` to the SPIFFS partition with the usual progress, reads it back and
// compares. Returns kExitOk, or `tool_name`'s failure code after the fatal line.
int flash_file_system(const Tool& tool, std::string_view tool_name, const FsImage& image);

}  // namespace vexlo::sim
