/*
 * Simulates an ESP32 board for command-line tools: its flash is kept as files in a device folder,
 * and the console output follows that of a real flashing tool. A run starts with open_tool, which
 * finds the folders and reads the fault modes into a Tool; connect, the progress functions and
 * hard_reset take that Tool and let its faults change what they print or whether they succeed.
 * File systems travel as an FsImage, which encode_image packs and decode_image checks before the
 * data is used. Failures come back as Error values inside Result or Status, and the tool turns
 * them into a message and an exit code.
 */
#include "sim_device/sim_device.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>

#include "sim_device/sim_os.h"

namespace vexlo::sim {

// --- errors -----------------------------------------------------------------------------

std::string Error::text() const {
  // Both fields must be empty for the short form. An error built by plain() has code 0 and no
  // message, so no "(os error 0)" is added to it.
  if (os_code == 0 && os_message.empty()) return context;
  return context + ": " + os_message + " (os error " + std::to_string(os_code) + ")";
}

Error Error::plain(std::string context) { return Error{std::move(context), 0, {}}; }

Error Error::from(std::string context, const std::error_code& ec) {
  return Error{std::move(context), ec.value(), ec.message()};
}

// The generic category reads the number as an errno value. The system category would take it for a
// Win32 code on Windows and give an unrelated message.
Error Error::from_errno(std::string context, int err) {
  return from(std::move(context), std::error_code(err, std::generic_category()));
}

// --- text and files ---------------------------------------------------------------------

std::string display(const fs::path& p) {
  // The generic form uses "/" on every OS. collect_dir relies on that when it turns a relative
  // path into an object name.
  try {
    auto u = p.generic_u8string();
    return std::string(u.begin(), u.end());
  } catch (const std::exception&) {
    // A Windows name with a lone surrogate has no UTF-8 form; show what we can.
    return p.generic_string();
  }
}

fs::path path_from_utf8(std::string_view s) {
  try {
    // A u8string tells fs::path that the bytes are UTF-8, whereas a plain string would be read in
    // the ANSI code page on Windows.
    return fs::path(std::u8string(s.begin(), s.end()));
  } catch (const std::exception&) {
    // Reached when the bytes do not convert as UTF-8; they are then taken in the system's own
    // narrow encoding, so the caller still gets a path.
    return fs::path(std::string(s));
  }
}

Result<std::string> read_file(const fs::path& p) {
  std::error_code ec;
  auto st = fs::status(p, ec);
  if (ec) return Error::from("cannot read " + display(p), ec);
  // The type is checked before opening because some systems let a directory be opened as a stream,
  // and opening a fifo could block.
  if (!fs::is_regular_file(st)) return Error::plain("cannot read " + display(p) + ": not a regular file");
  // Streams do not promise to set errno. It is cleared first so that an old value is not reported,
  // and EIO serves when the open leaves it at 0.
  errno = 0;
  std::ifstream in(p, std::ios::binary);
  if (!in) return Error::from_errno("cannot open " + display(p), errno != 0 ? errno : EIO);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Error::from_errno("cannot read " + display(p), errno != 0 ? errno : EIO);
  return bytes;
}

Status write_file_atomic(const fs::path& p, std::string_view bytes) {
  std::error_code ec;
  // A bare file name has no parent, and create_directories would fail on an empty path. A folder
  // that already exists is not an error.
  if (p.has_parent_path()) {
    fs::create_directories(p.parent_path(), ec);
    if (ec) return Error::from("cannot create " + display(p.parent_path()), ec);
  }
  // The suffix is added to the whole name, so "spiffs.bin" becomes "spiffs.bin.tmp" in the same
  // folder. That keeps the rename within one file system, where it can replace the target in a
  // single step.
  fs::path tmp = p;
  tmp += ".tmp";
  {
    errno = 0;
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return Error::from_errno("cannot create " + display(tmp), errno != 0 ? errno : EIO);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed explicitly because buffered bytes may reach the disk only now; a full disk can show
    // up here and not at write(). The file must also be closed before Windows will rename it.
    out.close();
    if (!out) {
      // Saved before the removal, which may change errno.
      int err = errno != 0 ? errno : EIO;
      fs::remove(tmp, ec);
      return Error::from_errno("cannot write " + display(tmp), err);
    }
  }
  fs::rename(tmp, p, ec);
  if (ec) {
    // Built before the cleanup, since remove() stores its own outcome in the same ec.
    auto error = Error::from("cannot replace " + display(p), ec);
    fs::remove(tmp, ec);
    return error;
  }
  return std::nullopt;
}

// --- the SPIFFS image ---------------------------------------------------------------------

namespace {

// Packed layout, little-endian: "VXSPIFS1", u32 count, then per file u16 name length,
// name, u32 size, bytes; last a u32 FNV-1a of everything before it.
constexpr std::string_view kImageMagic = "VXSPIFS1";

// The bytes are taken as unsigned char; a signed char of 0x80 or more would be sign-extended and
// change the sum on some platforms. The multiplication is meant to wrap at 32 bits. Empty input
// gives the start value.
std::uint32_t fnv1a(std::string_view bytes) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

void put_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A cursor over the packed bytes that reports a short read with false and does not move on one.
// The views it hands out point into the caller's buffer, so that buffer must outlive them.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool take(std::size_t n, std::string_view& out) {
    // pos_ stays at or below the size, so the subtraction cannot wrap. Testing pos_ + n instead
    // could overflow for a huge length read from the file.
    if (bytes_.size() - pos_ < n) return false;
    out = bytes_.substr(pos_, n);
    pos_ += n;
    return true;
  }
  bool u16(std::uint16_t& v) {
    std::string_view s;
    if (!take(2, s)) return false;
    v = static_cast<std::uint16_t>(static_cast<unsigned char>(s[0]) | (static_cast<unsigned char>(s[1]) << 8));
    return true;
  }
  bool u32(std::uint32_t& v) {
    std::string_view s;
    if (!take(4, s)) return false;
    v = 0;
    // Built from the highest byte down: the bytes 01 02 00 00 give 0x00000201, or 513. The cast
    // keeps bytes of 0x80 and up from being sign-extended into the result.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[static_cast<size_t>(i)]);
    return true;
  }
  std::size_t pos() const { return pos_; }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// Names come from a file on disk that anyone can edit; an unpacked name must stay below
// the folder it is unpacked into on every OS.
bool safe_object_name(std::string_view name) { return !object_name_problem(name); }

}  // namespace

// Walks the name part by part between slashes and stops at the first problem. decode_image refuses
// a whole image over one such name, so a change here also changes which stored images still load.
std::optional<std::string> object_name_problem(std::string_view name) {
  if (name.size() < 2 || name.front() != '/') return std::string("does not start with \"/\"");
  std::size_t start = 1;
  // "<=" lets one more round run after a trailing slash. For "/a/" start becomes 3, equal to the
  // size, and the last part is found empty; with "<" the name would pass.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return std::string("has an empty, \".\" or \"..\" part");
    for (unsigned char c : part) {
      // Tested before the general control character check, which would otherwise catch it with a
      // less exact message.
      if (c == '\n') return std::string("holds a line feed");
      if (c < 0x20) return std::string("holds a control character");
      // Windows treats a backslash as a separator and a colon as part of a drive or stream name,
      // so either could lead outside the target folder there.
      if (c == '\\') return std::string("holds a backslash");
      if (c == ':') return std::string("holds a colon");
    }
    start = end + 1;
  }
  return std::nullopt;
}

// A tab, 0x09, becomes "\x09": the high four bits pick the first digit, the low four the second.
// Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable. Escaping the backslash itself
// keeps a real line feed distinct from a typed "\n".
std::string shown_name(std::string_view name) {
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : name) {
    if (c == '\n') out += "\\n";
    else if (c == '\\') out += "\\\\";
    else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else out += static_cast<char>(c);
  }
  return out;
}

// Files are written in the order given, so equal images give equal bytes; flash_file_system
// compares images that way. An empty image takes 16 bytes: 8 of magic, 4 of count and 4 of
// checksum. A file "/a" with 3 bytes adds 2 + 2 + 4 + 3 = 11.
std::string encode_image(const FsImage& image) {
  std::string out(kImageMagic);
  put_u32(out, static_cast<std::uint32_t>(image.size()));
  for (const auto& f : image) {
    put_u16(out, static_cast<std::uint16_t>(f.name.size()));
    out += f.name;
    put_u32(out, static_cast<std::uint32_t>(f.bytes.size()));
    out += f.bytes;
  }
  // The sum is computed before put_u32 appends anything, so it covers all that comes before it and
  // not itself.
  put_u32(out, fnv1a(out));
  return out;
}

Result<FsImage> decode_image(std::string_view bytes) {
  Reader r(bytes);
  std::string_view magic;
  if (!r.take(kImageMagic.size(), magic) || magic != kImageMagic) {
    return Error::plain("not a SPIFFS image (bad magic)");
  }
  std::uint32_t count = 0;
  if (!r.u32(count)) return Error::plain("truncated SPIFFS image");
  FsImage image;
  // Nothing is reserved from count, because a damaged file may claim billions of entries. The loop
  // then simply ends at the first entry that is not there.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint16_t name_len = 0;
    std::uint32_t size = 0;
    std::string_view name, data;
    // The order follows the layout, and "||" stops at the first short read, so a length is used
    // only after it has been read.
    if (!r.u16(name_len) || !r.take(name_len, name) || !r.u32(size) || !r.take(size, data)) {
      return Error::plain("truncated SPIFFS image");
    }
    if (!safe_object_name(name)) {
      return Error::plain("SPIFFS image holds an unsafe object name \"" + std::string(name) + "\"");
    }
    // find_file returns the first match, so a second entry of the same name could not be reached
    // through it.
    if (find_file(image, name) != nullptr) {
      return Error::plain("SPIFFS image holds \"" + std::string(name) + "\" twice");
    }
    image.push_back(FsFile{std::string(name), std::string(data)});
  }
  // Taken before the checksum is read, so it marks the end of the bytes the checksum covers.
  std::size_t body = r.pos();
  std::uint32_t sum = 0;
  if (!r.u32(sum)) return Error::plain("truncated SPIFFS image");
  if (r.pos() != bytes.size()) return Error::plain("trailing bytes after the SPIFFS image");
  // Checked last, because only a full walk finds where the checksum lies. A damaged file may
  // therefore be reported as truncated or badly named before its checksum is compared.
  if (sum != fnv1a(bytes.substr(0, body))) return Error::plain("SPIFFS image checksum mismatch");
  return image;
}

Result<FsImage> collect_dir(const fs::path& dir) {
  std::error_code ec;
  // By default the iterator does not enter linked folders, so a link that points back up the tree
  // cannot make it loop.
  fs::recursive_directory_iterator it(dir, ec), end;
  if (ec) return Error::from("cannot list " + display(dir), ec);
  FsImage image;
  for (; it != end; it.increment(ec)) {
    if (ec) return Error::from("cannot list " + display(dir), ec);
    // Links to files count as the files; sockets, fifos and the like are skipped.
    if (!it->is_regular_file(ec)) continue;
    auto content = read_file(it->path());
    // One unreadable file fails the whole collection, so an image is not built with a file
    // silently left out.
    if (!content.ok()) return content.error();
    // Worked out from the path text alone, which fits because the iterator builds its paths by
    // extending dir as given. With dir "data", "data/web/a.txt" becomes "web/a.txt", and the slash
    // is added below.
    auto rel = display(it->path().lexically_relative(dir));
    image.push_back(FsFile{"/" + rel, std::move(content.value())});
  }
  // A failed increment turns the iterator into the end iterator, which stops the loop as a
  // finished listing would. Only ec tells the two apart; without this test a partial listing would
  // be returned as complete.
  if (ec) return Error::from("cannot list " + display(dir), ec);
  // The order of a directory listing is unspecified. Sorting by name makes the same files give the
  // same image on every system.
  std::sort(image.begin(), image.end(), [](const FsFile& a, const FsFile& b) { return a.name < b.name; });
  return image;
}

std::size_t spiffs_usage(const FsImage& image) {
  // One object-index page per file plus data pages of 251 payload bytes (256 minus the
  // page header).
  std::size_t pages = 0;
  // Adding 250 before dividing rounds up. An empty file takes 1 page, 251 bytes take 2 and 252
  // bytes take 3, which is 768 bytes.
  for (const auto& f : image) pages += 1 + (f.bytes.size() + 250) / 251;
  return pages * 256;
}

// The second term is a fixed 0x160000 / 32 = 45056 bytes, so even an empty image has something to
// send and the progress display has blocks to show.
std::size_t spiffs_compressed_size(const FsImage& image) { return spiffs_usage(image) + kSpiffsPartitionSize / 32; }

// The pointer refers into image and is valid only until that vector changes or goes away. Names
// must match exactly, including case.
const FsFile* find_file(const FsImage& image, std::string_view name) {
  for (const auto& f : image) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// Expects a name that object_name_problem accepts, as it does no checks of its own.
fs::path unpack_path(const fs::path& root, std::string_view name) {
  fs::path p = root;
  // Skips the leading slash. Appending a part that starts with "/" would replace root instead of
  // extending it.
  std::size_t start = 1;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    p /= path_from_utf8(name.substr(start, end - start));
    start = end + 1;
  }
  return p;
}

// --- the demo firmware ----------------------------------------------------------------------

std::string make_demo_firmware() {
  std::string img(320 * 1024, '\0');
  // Deterministic filler so the file is the same on every build and every OS.
  std::uint32_t x = 0x56584C4Fu;
  // The seed must not be 0, since these shifts and XORs would then yield only zeros. The filler
  // covers the whole image, so the headers below have to be written after it.
  for (auto& c : img) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xFF);
  }
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) img[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // Fills the rest of the field with zeros, so no filler follows the text: "1.0.0-demo" takes 10
  // bytes and 22 zeros. A text as long as the field would get no terminator.
  auto put_text = [&](std::size_t at, std::string_view s, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) img[at + i] = i < s.size() ? s[i] : '\0';
  };
  // Image header: magic, segment count, SPI mode DIO, 4 MB at 40 MHz, entry point.
  img[0] = static_cast<char>(0xE9);
  img[1] = 4;
  img[2] = 2;
  img[3] = 0x20;
  put(4, 0x400D1F6Cu);
  // Extended header: WP pin unused, chip id ESP32, hash appended.
  img[8] = static_cast<char>(0xEE);
  for (std::size_t i = 9; i < 23; ++i) img[i] = 0;
  img[23] = 1;
  // First segment (DROM) with the app description at its start.
  put(24, 0x3F400020u);
  put(28, 0x0000A2F0u);
  // The 24 header bytes and the 8 bytes of segment header put the description at offset 32.
  put(32, 0xABCD5432u);
  put(36, 0);
  put(40, 0);
  put(44, 0);
  // The text fields adjoin: 48 + 32 = 80, 80 + 32 = 112, 112 + 16 = 128 and 128 + 16 = 144.
  // Changing one width means moving every field after it.
  put_text(48, "1.0.0-demo", 32);
  put_text(80, "vexlo-demo", 32);
  put_text(112, "12:00:00", 16);
  put_text(128, "Jan  1 2025", 16);
  put_text(144, "v4.4.7", 32);
  return img;
}

// --- fault modes ----------------------------------------------------------------------------

Result<Faults> parse_faults(std::string_view text, std::string_view source) {
  Faults f;
  std::size_t i = 0;
  while (i < text.size()) {
    auto sep = [](char c) { return c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (i < text.size() && sep(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !sep(text[i])) ++i;
    std::string_view mode = text.substr(start, i - start);
    // An empty mode comes from separators at the end of the text, as in "slow,". "none" clears
    // nothing, so "slow none" still runs slow.
    if (mode.empty() || mode == "none") continue;
    if (mode == "no-download-mode") {
      f.no_download_mode = true;
    } else if (mode == "slow") {
      f.slow = true;
    } else if (mode == "garbage") {
      f.garbage = true;
    } else if (mode == "port-busy") {
      f.port_busy = true;
    } else if (mode == "no-port") {
      f.no_port = true;
    } else if (mode == "quiet") {
      f.quiet = true;
    } else {
      // An unknown word is an error and not ignored, so a misspelt mode cannot pass for a run
      // without faults. The source tells the user whether to look at the variable or the file.
      return Error::plain("unknown fault mode \"" + std::string(mode) + "\" in " + std::string(source) +
                          " (known: no-download-mode, port-busy, no-port, quiet, slow, garbage, none)");
    }
  }
  return f;
}

Result<Faults> read_faults(const fs::path& device_dir) {
  // The variable replaces the file and is not merged with it, so setting it to "none" turns off
  // the faults that device/fault asks for.
  if (const char* env = std::getenv("VEXLO_SIM_FAULT"); env != nullptr && *env != '\0') {
    return parse_faults(env, "VEXLO_SIM_FAULT");
  }
  fs::path file = device_dir / "fault";
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    // A missing file is the normal case and means no faults; other errors are reported, since a
    // fault file might exist there unseen.
    if (ec && ec != std::errc::no_such_file_or_directory) return Error::from("cannot check " + display(file), ec);
    return Faults{};
  }
  auto text = read_file(file);
  if (!text.ok()) return text.error();
  return parse_faults(text.value(), display(file));
}

// --- one run of a tool --------------------------------------------------------------------

Result<Tool> open_tool(std::string name) {
  auto exe = own_executable_path();
  if (!exe || !exe->has_parent_path()) return Error::plain("cannot find the folder that holds " + name);
  Tool t;
  // Moved only here, because the error message above still needs the name.
  t.name = std::move(name);
  t.dir = exe->parent_path();
  t.device = t.dir / "device";
  auto faults = read_faults(t.device);
  if (!faults.ok()) return faults.error();
  t.faults = faults.value();
  return t;
}

void say_raw(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

void say(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void complain(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

int usage_error(std::string_view tool, std::string_view problem, std::string_view usage) {
  complain(std::string(tool) + ": error: " + std::string(problem));
  complain(usage);
  return kExitUsage;
}

int fail(std::string_view tool, std::string_view message) {
  complain(std::string(tool) + ": error: " + std::string(message));
  return kExitFailed;
}

bool confirm(std::string_view question) {
  say_raw(std::string(question) + " [y/N] ");
  std::string answer;
  // End of input counts as a refusal, so a script without stdin cannot agree by accident. The
  // empty line ends the prompt, as no Enter key was echoed.
  if (!std::getline(std::cin, answer)) {
    say("");
    return false;
  }
  while (!answer.empty() && (answer.back() == '\r' || answer.back() == ' ')) answer.pop_back();
  // Case and leading spaces count: "YES" and " y" both refuse.
  return answer == "y" || answer == "Y" || answer == "yes";
}

void pace(const Tool& tool, int ms) {
  if (tool.faults.slow) sleep_ms(ms);
}

void garbage(const Tool& tool, int where) {
  if (!tool.faults.garbage) return;
  // connect passes 0 and hard_reset passes 2, so a complete garbage run shows bad bytes both near
  // its start and near its end.
  switch (where % 4) {
    case 0:  // a Latin-1 line from a device set up on a German PC
      // The literal is split after \xb5 because a hex escape takes every hex digit that follows,
      // and the "C" would become part of it.
      say_raw(
          "Ger\xe4t-Kennung: VX-3021 \xb5"
          "C-Rev. B\n");
      break;
    case 1:
      std::fputs(
          "Warnung: Versorgungsspannung niedrig (3,1\xa0V, 41\xb0"
          "C)\n",
          stderr);
      std::fflush(stderr);
      break;
    case 2:  // boot ROM noise at the wrong baud rate
      say_raw(
          "\xff\xfe"
          "rst:0x1 (POWERON_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)\x80\n");
      break;
    default:  // a multi-byte sequence cut short
      say_raw("Temp sensor: 41 \xc2\n");
      break;
  }
}

std::string device_mac(const Tool& tool) {
  // A board of its own for a test that swaps boards: device/mac's first line.
  auto text = read_file(tool.device / "mac");
  if (!text.ok()) return "24:0a:c4:5e:11:a3";
  // Cutting at either character handles both line end styles. Without a line end the whole text is
  // used, and an empty first line falls back to the demo address.
  std::string mac = text.value().substr(0, text.value().find_first_of("\r\n"));
  return mac.empty() ? "24:0a:c4:5e:11:a3" : mac;
}

bool port_fault(const Tool& tool) {
  const std::string port(serial_port_name());
  // Tested first, so no-port wins when both port faults are set.
  if (tool.faults.no_port) {
    // Without a port named, the tool looks for one and finds none.
    say("Found 0 serial ports");
    complain("");
    complain(
        "A fatal error occurred: Could not connect to an Espressif device on any of the 0 available serial ports.");
    return true;
  }
  if (!tool.faults.port_busy) return false;
  say("Serial port " + port);
  // The tool's message around the serial library's, as each system words it.
  const bool windows = port.rfind("COM", 0) == 0;
  // The wording follows the port's name and not the build: a name that begins with "COM" gets the
  // Windows text.
  const std::string cause =
      windows ? "could not open port '" + port + "': PermissionError(13, 'Access is denied.', None, 5)"
              : "[Errno 16] could not open port " + port + ": [Errno 16] Device or resource busy: '" + port + "'";
  complain("");
  complain("A fatal error occurred: Could not open " + port + ", the port is busy or doesn't exist.");
  complain("(" + cause + ")");
  if (windows) {  // the tool's own hint follows only the Windows wording
    complain("");
    complain("Hint: Check if the port is not used by another task");
  }
  return true;
}

// On false the fatal message is already on stderr, so the caller only has to end the run. On true
// the device counts as connected and the transfer output can follow.
bool connect(const Tool& tool, std::string_view fatal) {
  if (port_fault(tool)) return false;
  say("Serial port " + std::string(serial_port_name()));
  say_raw("Connecting");
  if (tool.faults.no_download_mode) {
    // The sync attempts alternate with resets, as a real failed connect does.
    for (int round = 0; round < 3; ++round) {
      // Three rounds of five dots and a bar make 18 pauses of 120 ms, about 2.2 seconds in slow
      // mode.
      for (int i = 0; i < 5; ++i) {
        pace(tool, 120);
        say_raw(".");
      }
      pace(tool, 120);
      say_raw("_____");
    }
    say("");
    complain("");
    complain(std::string(fatal));
    return false;
  }
  for (int i = 0; i < 4; ++i) {
    pace(tool, 200);
    say_raw(".");
  }
  say("");
  say("Chip is ESP32-D0WD-V3 (revision v3.1)");
  say("Features: WiFi, BT, Dual Core, 240MHz, VRef calibration in efuse, Coding Scheme None");
  say("Crystal is 40MHz");
  say("MAC: " + device_mac(tool));
  garbage(tool, 0);
  say("Uploading stub...");
  pace(tool, 150);
  say("Running stub...");
  say("Stub running...");
  say("Changing baud rate to 921600");
  pace(tool, 100);
  say("Changed.");
  return true;
}

namespace {

std::string hex32(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(v));
  return buf;
}

// One update per 16 KiB block sent over the link; the address is where that block lands
// in flash, which runs ahead of the link when the data was compressed.
void show_progress(const Tool& tool, std::string_view verb, std::uint32_t address, std::size_t size, std::size_t sent) {
  // Blocks are counted on sent, while the addresses are spread over size. An empty file system
  // sends 45056 bytes for 0x160000: 3 blocks with a stride of 0x75555, cut to 0x75000, so the
  // updates show 0x00290000, 0x00305000 and 0x0037a000 at 33, 66 and 100 %.
  constexpr std::size_t kBlock = 0x4000;
  std::size_t blocks = std::max<std::size_t>(1, (sent + kBlock - 1) / kBlock);
  // Rounded down to 4 KiB so the addresses shown fall on sector bounds. When size is under 4 KiB
  // per block the stride is 0 and the address stays put.
  std::size_t stride = (size / blocks) & ~std::size_t{0xFFF};
  // A slow run spends about three seconds per transfer, whatever its size.
  int step_ms = static_cast<int>(std::max<std::size_t>(10, 3000 / blocks));
  for (std::size_t i = 0; i < blocks; ++i) {
    pace(tool, step_ms);
    char buf[80];
    // The carriage return comes before each update except the first, so a terminal overwrites the
    // line and the last update stays visible.
    std::snprintf(buf, sizeof buf, "%s%.*s at %s... (%d %%)", i == 0 ? "" : "\r", static_cast<int>(verb.size()),
                  verb.data(), hex32(static_cast<std::uint32_t>(address + i * stride)).c_str(),
                  static_cast<int>((i + 1) * 100 / blocks));
    say_raw(buf);
  }
  say_raw("\n");
}

// esptool's summary line. `sent` is what crossed the serial link (the compressed size for
// writes); the simulated link is instant, so the time reported is at least what a real
// one at 921600 baud would take, giving the numbers technicians know.
std::string summary(std::string_view what, std::size_t sent, std::uint32_t address, std::size_t size,
                    std::chrono::steady_clock::time_point started) {
  constexpr double kLinkBitsPerSecond = 720000.0;
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The floor of 0.1 also keeps the division below from dividing by zero. For 45056 bytes sent the
  // link time is 360448 / 720000, about 0.5 seconds; with 0x160000 bytes written that shows as
  // 23040.0 kbit/s, since the rate counts size and not sent.
  secs = std::max({secs, static_cast<double>(sent) * 8.0 / kLinkBitsPerSecond, 0.1});
  char buf[200];
  std::snprintf(buf, sizeof buf, "%.*s at %s in %.1f seconds (effective %.1f kbit/s)...", static_cast<int>(what.size()),
                what.data(), hex32(address).c_str(), secs, static_cast<double>(size) * 8.0 / 1000.0 / secs);
  return buf;
}

}  // namespace

void show_flash_write(const Tool& tool, std::uint32_t address, std::size_t size, std::size_t compressed,
                      std::chrono::steady_clock::time_point started) {
  // Flash is erased in whole 4 KiB sectors, at least one: 5000 bytes erase 8192. The end address
  // shown is inclusive, so the SPIFFS partition reads 0x00290000 to 0x003effff.
  std::size_t erased = std::max<std::size_t>(0x1000, (size + 0xFFF) / 0x1000 * 0x1000);
  say("Flash will be erased from " + hex32(address) + " to " + hex32(static_cast<std::uint32_t>(address + erased - 1)) +
      "...");
  say("Compressed " + std::to_string(size) + " bytes to " + std::to_string(compressed) + "...");
  // A chip that erases its whole region before the first block says nothing meanwhile.
  if (tool.faults.quiet) sleep_ms(15000);
  show_progress(tool, "Writing", address, size, compressed);
  say(summary("Wrote " + std::to_string(size) + " bytes (" + std::to_string(compressed) + " compressed)", compressed,
              address, size, started));
}

void show_flash_read(const Tool& tool, std::uint32_t address, std::size_t size,
                     std::chrono::steady_clock::time_point started) {
  // Reads are not compressed, so size is also the amount sent, and the rate shown cannot exceed
  // 720 kbit/s.
  show_progress(tool, "Reading", address, size, size);
  say(summary("Read " + std::to_string(size) + " bytes", size, address, size, started));
}

void hard_reset(const Tool& tool) {
  garbage(tool, 2);
  say("");
  say("Leaving...");
  say("Hard resetting via RTS pin...");
}

namespace {

Result<FsImage> load_fs_file(const fs::path& file) {
  auto bytes = read_file(file);
  if (!bytes.ok()) return bytes.error();
  auto image = decode_image(bytes.value());
  if (!image.ok()) {
    // Using only the context is enough here, because decode_image creates its errors with plain()
    // and they carry no OS code.
    return Error::plain("the SPIFFS partition does not hold a valid file system (" + display(file) +
                        "): " + image.error().context);
  }
  return image;
}

}  // namespace

Result<FsImage> load_device_fs(const Tool& tool) {
  fs::path file = tool.device / "spiffs.bin";
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    return Error::plain("the SPIFFS partition is blank: no file system was uploaded to this device yet");
  }
  return load_fs_file(file);
}

// Replaces the partition file without progress output or reading back; flash_file_system does
// both.
Status store_device_fs(const Tool& tool, const FsImage& image) {
  return write_file_atomic(tool.device / "spiffs.bin", encode_image(image));
}

// The progress and the "Wrote" line are printed before anything is stored, so they do not prove
// success; only the exit code and the hash line do.
int flash_file_system(const Tool& tool, std::string_view tool_name, const FsImage& image) {
  const auto started = std::chrono::steady_clock::now();
  show_flash_write(tool, kSpiffsAddress, kSpiffsPartitionSize, spiffs_compressed_size(image), started);
  // The image is written and read back beside the partition first, and becomes the
  // partition only once it reads back as written: a failed run leaves the device as it was.
  const fs::path pending = tool.device / "spiffs.bin.pending";
  std::error_code ec;
  const auto discard = [&] { fs::remove(pending, ec); };
  if (auto err = write_file_atomic(pending, encode_image(image))) {
    discard();
    return fail(tool_name, "A fatal error occurred: flash write failed: " + err->text());
  }
  auto stored = load_fs_file(pending);
  // Decoding also refuses bad or repeated names, so an image that holds them ends here even though
  // its bytes were written correctly.
  if (!stored.ok() || encode_image(stored.value()) != encode_image(image)) {
    discard();
    return fail(tool_name, "A fatal error occurred: MD5 of file does not match data in flash!");
  }
  fs::rename(pending, tool.device / "spiffs.bin", ec);
  if (ec) {
    discard();
    return fail(tool_name, "A fatal error occurred: flash write failed: " +
                               Error::from("cannot replace " + display(tool.device / "spiffs.bin"), ec).text());
  }
  say("Hash of data verified.");
  return kExitOk;
}

}  // namespace vexlo::sim
