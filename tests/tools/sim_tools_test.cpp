// The simulated device tools, run as real child processes from a throw-away
// distribution folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "platform/local_time.h"
#include "sim_device/sim_device.h"
#include "support/processes.h"
#include "tools/child_process.h"

namespace fs = std::filesystem;
using vexlo::test::ChildResult;

namespace {

using Tree = std::map<std::string, std::string>;

const std::string kFactory = "{\n  \"device\": {\"name\": \"unit-1\"},\n  \"wifi\": {\"ssid\": \"LAB\"}\n}\n";
const std::string kCurrent = "{\n  \"device\": {\"name\": \"bench-4\"}\n}\n";

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // The top bits of the lead byte give the sequence length: C3 >> 5 is 6, so two bytes; E2 >> 4
    // is E, so three. A continuation byte in lead position, such as 80, matches none of the
    // patterns and gets 0, which is rejected below.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

// Splits at line feeds. A last line without one still counts, while text that ends in one yields
// no extra empty entry: "a\r\nb" and "a\nb\n" both give a and b.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // With no line feed left, end becomes the text size, so start moves one past it and the loop
    // stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Windows text-mode output ends lines in CR LF; the CRs inside progress lines stay.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

// Builds a small distribution folder for each test: the three tools at the top, bin/ with the
// firmware, data/ with the files to flash, and device/, where the simulated device keeps its
// state. Tests usually fill data/, run a tool, then compare device/ before and after or read the
// files back through the extraction tool.
class SimTools : public ::testing::Test {
 public:  // the case tables' setup functions reach in through a SimTools&
  void SetUp() override {
    std::random_device rd;
    // The random suffix keeps two runs of the same test at the same time out of each other's
    // folder.
    root_ = fs::temp_directory_path() /
            ("vexlo-sim-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
             std::to_string(rd()));
    // No device/ folder is made here. Its absence is what the extraction tool reports as a blank
    // device.
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "elsewhere");
    // The copies carry the .exe name on every system, so the tests and the expected messages can
    // use one set of tool names.
    for (auto [from, name] :
         {std::pair{VEXLO_SIM_UPDATE, "update_firmware.exe"}, std::pair{VEXLO_SIM_UPLOAD, "upload_filesystem.exe"},
          std::pair{VEXLO_SIM_EXTRACT, "extract_config.exe"}}) {
      fs::copy_file(from, root_ / name);
    }
    put("bin/firmware.bin", vexlo::sim::make_demo_firmware());
    // A fault set in the developer's shell must not leak into the runs.
    vexlo::test::set_env("VEXLO_SIM_FAULT", nullptr);
  }

  void TearDown() override {
    // The variable belongs to this test process and is inherited by the children it starts, so a
    // value left behind would reach the tests that follow.
    vexlo::test::set_env("VEXLO_SIM_FAULT", nullptr);
    std::error_code ec;
    // The error_code overload does not throw on a file system error, so a folder that cannot be
    // removed does not turn a passing test into a failure.
    fs::remove_all(root_, ec);
  }

  // Runs a tool from the temporary distribution. By default the working directory is
  // somewhere else, as when the application starts a tool with its inherited directory.
  ChildResult run(const std::string& tool, const std::vector<std::string>& args,
                  std::optional<fs::path> cwd = std::nullopt) {
    auto r = vexlo::test::run_child(root_ / tool, args, cwd.value_or(root_ / "elsewhere"));
    EXPECT_EQ(r.spawn_error, "") << tool;
    return r;
  }

  void put(const std::string& rel, const std::string& bytes) {
    fs::path p = root_ / vexlo::sim::path_from_utf8(rel);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }

  void put_data(const Tree& files) {
    // The folder is emptied first, so data/ holds exactly the given files; an empty tree leaves an
    // empty data/.
    fs::remove_all(root_ / "data");
    fs::create_directories(root_ / "data");
    for (const auto& [name, bytes] : files) put("data/" + name, bytes);
  }

  // Writes the fault file the tools read at start. It lies inside device/, so it shows up in a
  // snapshot of that folder, and a snapshot meant for comparison has to be taken after this call.
  void fault(const std::string& modes) { put("device/fault", modes); }

  // Files below `dir`, relative generic path -> content; empty when `dir` is missing.
  static Tree tree(const fs::path& dir) {
    Tree t;
    if (!fs::exists(dir)) return t;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      // Only regular files are recorded, so an empty subfolder does not make two trees differ.
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      // generic_string uses forward slashes on Windows too, so keys like sub/a.json match the ones
      // written in the tests.
      t[e.path().lexically_relative(dir).generic_string()] =
          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return t;
  }

  // Puts `files` into data/ and onto the device through the real upload tool.
  void upload(const Tree& files) {
    put_data(files);
    auto r = run("upload_filesystem.exe", {"--silent"}, root_);
    // ASSERT_EQ returns from this helper only. The failure is recorded, but the calling test
    // carries on with its next statement.
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  // Reads the device back through the extraction tool, so it needs a device that holds a file
  // system and no connection fault. The old readback folder goes first, or files from an earlier
  // call would be counted again. The check is EXPECT_EQ because ASSERT_EQ cannot be used in a
  // function that returns a value.
  Tree device_files() {
    fs::path out = root_ / "readback";
    fs::remove_all(out);
    auto r = run("extract_config.exe", {"--method", "filesystem", "--output-dir", out.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return tree(out);
  }

  fs::path root_;
};

TEST_F(SimTools, UploadedFilesComeBackByteForByte) {
  // All 256 byte values, among them zero, CR, LF and 1A, so text-mode translation or a string cut
  // at a zero byte would show up in the comparison.
  std::string every_byte;
  for (int i = 0; i < 256; ++i) every_byte.push_back(static_cast<char>(i));
  Tree files{{"factory_config.json", kFactory}, {"current_config.json", kCurrent},
             {"notes.txt", "bench notes\r\n"},  {"empty.txt", ""},
             {"blob.bin", every_byte},          {"sub/a.json", "{}"}};
  put_data(files);
  auto up = run("upload_filesystem.exe", {"--silent"});
  ASSERT_EQ(up.exit_code, 0) << up.err;
  EXPECT_EQ(up.err, "");
  auto out = lines(up.out);
  for (const char* name : {"/factory_config.json", "/sub/a.json", "/blob.bin"}) {
    // The upload tool prints the name of each packed file on a line of its own, with a leading
    // slash; a count of one rules out both a missing and a repeated entry.
    EXPECT_EQ(std::count(out.begin(), out.end(), name), 1) << name;
  }
  EXPECT_NE(up.out.find("Hash of data verified."), std::string::npos);

  // Default output folder: extracted_configs/ in the working directory.
  auto ex = run("extract_config.exe", {"--method", "filesystem"}, root_);
  ASSERT_EQ(ex.exit_code, 0) << ex.err;
  EXPECT_EQ(tree(root_ / "extracted_configs"), files);
  EXPECT_NE(ex.out.find("/sub/a.json > "), std::string::npos);

  // A chosen folder whose name has a space and a non-ASCII letter is one argument.
  fs::path chosen = root_ / vexlo::sim::path_from_utf8("out dir \xc3\xbc");
  ex = run("extract_config.exe", {"--method", "filesystem", "--output-dir", vexlo::sim::display(chosen)});
  ASSERT_EQ(ex.exit_code, 0) << ex.err;
  EXPECT_EQ(tree(chosen), files);

  // An upload replaces the whole file system, not just the files it brings.
  upload({{"factory_config.json", "{\"v\": 2}"}});
  // The extra parentheses around the Tree are needed because the preprocessor would otherwise
  // split the macro argument at the commas inside the braces.
  EXPECT_EQ(device_files(), (Tree{{"factory_config.json", "{\"v\": 2}"}}));
}

TEST_F(SimTools, MenuExtractionWritesStampedConfigFiles) {
  struct Case {
    Tree device;
    // The prefixes must be in alphabetical order, because they are matched in step with the sorted
    // map of extracted files.
    std::vector<std::string> prefixes;
  };
  const Case cases[] = {
      {{{"factory_config.json", kFactory}, {"current_config.json", kCurrent}, {"x.txt", "x"}},
       {"current_config_", "factory_config_"}},
      {{{"factory_config.json", kFactory}}, {"factory_config_"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    upload(c.device);
    fs::path out = root_ / ("menu" + std::to_string(n++));
    // Stamps taken on both sides of the run bracket the one in the file name. They have a fixed
    // width, eight digits, an underscore and six digits, so comparing them as strings also
    // compares them as times.
    auto before = vexlo::utc_stamp(vexlo::unix_now());
    auto r = run("extract_config.exe", {"--method", "menu", "--output-dir", out.string()});
    auto after = vexlo::utc_stamp(vexlo::unix_now());
    ASSERT_EQ(r.exit_code, 0) << r.err;

    Tree got = tree(out);
    // This has to be an ASSERT: the loop below advances the iterator once per prefix and would run
    // past the end if files were missing.
    ASSERT_EQ(got.size(), c.prefixes.size());
    auto it = got.begin();
    for (const auto& prefix : c.prefixes) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(it->first, m, std::regex(prefix + "(\\d{8}_\\d{6})\\.json"))) << it->first;
      EXPECT_GE(m[1].str(), before);
      EXPECT_LE(m[1].str(), after);
      // The extracted file has a stamped name but must hold the exact bytes of the unstamped file
      // on the device.
      std::string source = prefix == "factory_config_" ? "factory_config.json" : "current_config.json";
      EXPECT_EQ(it->second, c.device.at(source));
      ++it;
    }
  }
}

TEST_F(SimTools, FirmwareUpdateKeepsOrRebuildsTheFileSystem) {
  upload({{"factory_config.json", kFactory}, {"current_config.json", kCurrent}});
  // This changes data/ but not the device, so the two now differ. The later read-backs can then
  // tell whether a firmware update kept the device's files or wrote new ones.
  put("data/factory_config.json", "{\"fresh\": true}");

  auto r = run("update_firmware.exe", {"--silent"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(tree(root_ / "device").at("firmware.bin"), vexlo::sim::make_demo_firmware());
  // Progress redraws one line with carriage returns: 320 KiB in 16 KiB blocks.
  auto out = lines(r.out);
  // lines() splits at line feeds only, so all redraws of the progress display come back as one
  // entry that starts with the first block's address.
  auto progress = std::find_if(out.begin(), out.end(),
                               [](const std::string& l) { return l.rfind("Writing at 0x00010000... (", 0) == 0; });
  ASSERT_NE(progress, out.end()) << r.out;
  // 320 / 16 = 20 blocks give 20 redraws with 19 carriage returns between them. The last block
  // starts at 0x10000 + 19 * 0x4000 = 0x5c000, the address checked next.
  EXPECT_EQ(std::count(progress->begin(), progress->end(), '\r'), 19);
  EXPECT_TRUE(progress->ends_with("\rWriting at 0x0005c000... (100 %)")) << *progress;
  // Guards the progress[1] below, which would read past the end if the progress line were the last
  // one.
  ASSERT_NE(progress + 1, out.end());
  EXPECT_TRUE(progress[1].starts_with("Wrote 327680 bytes (327680 compressed) at 0x00010000 in ")) << progress[1];
  EXPECT_EQ(std::count(out.begin(), out.end(), "Hash of data verified."), 1);
  EXPECT_EQ(device_files(), (Tree{{"factory_config.json", kFactory}, {"current_config.json", kCurrent}}));

  r = run("update_firmware.exe", {"--silent", "--overwrite-config"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  out = lines(r.out);
  // One verified hash for the firmware and one for the rebuilt file system; the plain update above
  // printed only the first.
  EXPECT_EQ(std::count(out.begin(), out.end(), "Hash of data verified."), 2);
  // upload() also left current_config.json in data/, so this result shows that the overwrite
  // brings the factory config alone and drops the device's current one.
  EXPECT_EQ(device_files(), (Tree{{"factory_config.json", "{\"fresh\": true}"}}));
}

// Runs each refused command from a freshly reset folder and checks the exit code, the message and
// that device/ is unchanged. Code 1 stands for a run that was refused or failed, code 2 for a
// wrong command line or fault setting, which must also print the usage text.
TEST_F(SimTools, RefusedRunsFailClearlyAndLeaveTheDeviceAlone) {
  struct Case {
    const char* what;
    std::function<void(SimTools&)> setup;
    std::string tool;
    std::vector<std::string> args;
    int exit_code;
    std::string message;  // expected in stderr
  };
  // A device image written directly, bypassing the checks of the upload tool.
  auto device_with = [](std::string name, std::string bytes) {
    // Capturing by copy is required: the name and bytes are parameters that are gone once
    // device_with returns, while the returned function runs later, from the loop.
    return [=](SimTools& t) { t.put("device/spiffs.bin", vexlo::sim::encode_image({{name, bytes}})); };
  };
  auto nothing = [](SimTools&) {};
  auto data_ok = [](SimTools& t) { t.put_data({{"factory_config.json", kFactory}}); };
  const std::string ex = "extract_config.exe", up = "upload_filesystem.exe", fw = "update_firmware.exe";
  // run_child gives the tools a stdin at end of file, so the cases without --silent get no answer
  // to their prompt and must abort instead of going ahead or hanging.
  const Case cases[] = {
      {"no firmware image",
       [](SimTools& t) { fs::remove(t.root_ / "bin/firmware.bin"); },
       fw,
       {"--silent"},
       1,
       "firmware.bin"},
      {"not an app image",
       [](SimTools& t) { t.put("bin/firmware.bin", "hello"); },
       fw,
       {"--silent"},
       1,
       "not an ESP32 app image"},
      {"overwrite without factory config",
       nothing,
       fw,
       {"--silent", "--overwrite-config"},
       1,
       "--overwrite-config needs"},
      {"flash without --silent, no answer", data_ok, fw, {}, 1, "aborted"},
      {"upload without factory config",
       [](SimTools& t) {
         t.put_data({{"current_config.json", kCurrent}});
       },
       up,
       {"--silent"},
       1,
       "factory_config.json not found"},
      {"upload without data/",
       [](SimTools& t) { fs::remove_all(t.root_ / "data"); },
       up,
       {"--silent"},
       1,
       "factory_config.json not found"},
      {"name too long for SPIFFS",
       [](SimTools& t) {
         // The second name has 33 characters, past the 32 bytes SPIFFS allows for an object name
         // by default.
         t.put_data({{"factory_config.json", kFactory}, {"a_rather_long_file_name_here.json", "{}"}});
       },
       up,
       {"--silent"},
       1,
       "name too long"},
      {"data larger than the partition",
       [](SimTools& t) {
         t.put_data({{"factory_config.json", kFactory}, {"big.bin", std::string(1400000, 'x')}});
       },
       up,
       {"--silent"},
       1,
       "partition holds"},
      {"upload without --silent, no answer", data_ok, up, {}, 1, "aborted"},
      {"filesystem extract from a blank device", nothing, ex, {"--method", "filesystem"}, 1, "blank"},
      {"menu extract from a blank device", nothing, ex, {"--method", "menu", "--output-dir", "o"}, 1, "blank"},
      {"corrupt image",
       [](SimTools& t) { t.put("device/spiffs.bin", "VXSPIFS1\x02"); },
       ex,
       {"--method", "filesystem"},
       1,
       "does not hold a valid file system"},
      {"name escaping the output folder",
       device_with("/../escape.txt", "x"),
       ex,
       {"--method", "filesystem"},
       1,
       "unsafe object name"},
      {"menu without factory config",
       device_with("/current_config.json", kCurrent),
       ex,
       {"--method", "menu", "--output-dir", "o"},
       1,
       "no factory_config.json"},
      {"no method", nothing, ex, {}, 2, "--method is required"},
      {"unknown method", nothing, ex, {"--method", "serial"}, 2, "unknown method"},
      {"method without value", nothing, ex, {"--method"}, 2, "needs a value"},
      {"method twice", nothing, ex, {"--method", "menu", "--method", "menu"}, 2, "given twice"},
      {"stray argument", nothing, ex, {"--method", "menu", "extra"}, 2, "unexpected argument"},
      {"unknown flag", nothing, fw, {"--silent", "--force"}, 2, "unexpected argument"},
      {"upload positional", nothing, up, {"--silent", "data"}, 2, "unexpected argument"},
      {"unknown fault mode",
       [](SimTools& t) { t.fault("flaky"); },
       fw,
       {"--silent"},
       2,
       "unknown fault mode \"flaky\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes whatever the previous case did: device/ is removed, which makes the device blank,
    // data/ is emptied and the firmware image is restored, since earlier setups delete or replace
    // it.
    fs::remove_all(root_ / "device");
    put_data({});
    put("bin/firmware.bin", vexlo::sim::make_demo_firmware());
    c.setup(*this);
    // Taken after the setup, because some setups write into device/ themselves and those files are
    // part of the state that must survive.
    Tree device_before = tree(root_ / "device");

    // The working directory is the distribution folder, so the default output is
    // extracted_configs/ inside it. An object named /../escape.txt would then land at escape.txt
    // in the folder itself, which is the path checked below.
    auto r = run(c.tool, c.args, root_);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    if (c.exit_code == 2) {
      EXPECT_NE(r.err.find("usage: " + c.tool), std::string::npos) << r.err;
    }
    EXPECT_EQ(tree(root_ / "device"), device_before);
    EXPECT_FALSE(fs::exists(root_ / "escape.txt"));
  }
}

// Names the device's file system cannot hold (a line feed, a backslash, a colon) are
// refused before anything is flashed, named on one line; the device keeps its file system
// and the next extraction gives it back whole.
TEST_F(SimTools, AnUnpackableNameLeavesTheDeviceAsItWas) {
  const Tree kept{{"factory_config.json", kFactory}, {"notes.txt", "kept"}};
  upload(kept);
  const Tree device_before = tree(root_ / "device");
  struct Case {
    // name is the file as created in data/ and shown is its form in the message, with a leading
    // slash and escapes: a backslash is doubled and a tab is written as \x09.
    std::string name, shown, problem;
  };
  // A vector rather than an array, because on Windows the list is empty and an array of no
  // elements is not allowed.
  std::vector<Case> cases = {
#ifndef _WIN32
      {"line\nfeed.txt", "/line\\nfeed.txt", "holds a line feed"},
      {"back\\slash.txt", "/back\\\\slash.txt", "holds a backslash"},
      {"a:b.txt", "/a:b.txt", "holds a colon"},
      {"tab\there.txt", "/tab\\x09here.txt", "holds a control character"},
#endif
  };
  if (cases.empty()) GTEST_SKIP() << "Windows file names hold none of these characters";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    put_data({{"factory_config.json", kFactory}, {c.name, "x"}});
    auto r = run("upload_filesystem.exe", {"--silent"}, root_);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    // The whole of stderr is compared, so a line feed from the file name printed unescaped, or any
    // further message, fails the test.
    EXPECT_EQ(r.err, "upload_filesystem.exe: error: cannot pack \"" + c.shown + "\": the name " + c.problem +
                         ", which the device's file system cannot hold\n");
    EXPECT_EQ(tree(root_ / "device"), device_before);
    // Equal bytes in device/ could still hide a device that was unreadable from the start; the
    // read-back shows that it works.
    EXPECT_EQ(device_files(), kept);
  }
}

TEST_F(SimTools, NoDownloadModeFailsEveryToolWithADownloadModeMessage) {
  upload({{"factory_config.json", kFactory}, {"current_config.json", kCurrent}});
  fault("no-download-mode");
  // The snapshot comes after fault(), since the fault file lies in device/ and would otherwise
  // count as a change.
  Tree device_before = tree(root_ / "device");
  struct Case {
    std::string tool;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {"update_firmware.exe",
       {"--silent"},
       "A fatal error occurred: Failed to connect to ESP32: Wrong boot mode detected (0x13)! The "
       "chip needs to be in download mode."},
      {"upload_filesystem.exe", {"--silent"}, "Failed to connect to Espressif device: No serial data received."},
      {"extract_config.exe",
       {"--method", "filesystem", "--output-dir", "out"},
       "Failed to connect to ESP32: Timed out waiting for packet header"},
      {"extract_config.exe", {"--method", "menu", "--output-dir", "out"}, "Error reading MAC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.args[0] + " " + c.args.back());
    auto r = run(c.tool, c.args);
    EXPECT_EQ(r.exit_code, 1);
    auto err = lines(r.err);
    // The message may sit among other stderr lines but has to be whole on one of them, so the
    // search goes line by line.
    EXPECT_NE(std::find_if(err.begin(), err.end(),
                           [&](const std::string& l) { return l.find(c.message) != std::string::npos; }),
              err.end())
        << r.err;
    EXPECT_EQ(tree(root_ / "device"), device_before);
    // The tools run in elsewhere/, so the relative name out would be created there. A failed
    // extraction must not leave even an empty folder behind.
    EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "out"));
  }
  // The esptool-style tools show the connect attempts first.
  EXPECT_NE(run("update_firmware.exe", {"--silent"}).out.find("Connecting....._____"), std::string::npos);
}

// A port held by another program, and no port at all: every tool fails before it talks to
// the device, with the flashing tool's wording for this system.
TEST_F(SimTools, PortFaultsFailEveryToolWithTheToolsWording) {
  upload({{"factory_config.json", kFactory}, {"current_config.json", kCurrent}});
#ifdef _WIN32
  // These are the last lines of stderr in order, with the empty string standing for a blank line.
  // The wording and the number of lines depend on the system, four here and two in the other
  // branch.
  const std::vector<std::string> busy = {
      "A fatal error occurred: Could not open COM3, the port is busy or doesn't exist.",
      "(could not open port 'COM3': PermissionError(13, 'Access is denied.', None, 5))", "",
      "Hint: Check if the port is not used by another task"};
#else
  const std::vector<std::string> busy = {
      "A fatal error occurred: Could not open /dev/ttyUSB0, the port is busy or doesn't exist.",
      "([Errno 16] could not open port /dev/ttyUSB0: [Errno 16] Device or resource busy: '/dev/ttyUSB0')"};
#endif
  const std::vector<std::string> none = {
      "A fatal error occurred: Could not connect to an Espressif device on any of the 0 available serial ports."};
  const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
      {"update_firmware.exe", {"--silent"}},
      {"upload_filesystem.exe", {"--silent"}},
      {"extract_config.exe", {"--method", "filesystem", "--output-dir", "out"}},
      {"extract_config.exe", {"--method", "menu", "--output-dir", "out"}}};
  for (const auto& [mode, expected] : {std::pair{"port-busy", busy}, std::pair{"no-port", none}}) {
    fault(mode);
    const Tree device_before = tree(root_ / "device");
    for (const auto& [tool, args] : runs) {
      SCOPED_TRACE(std::string(mode) + ": " + tool + " " + args.front() + " " + args.back());
      auto r = run(tool, args);
      EXPECT_EQ(r.exit_code, 1);
      auto err = lines(r.err);
      // Must stop the test case when it fails: the next check steps back expected.size() entries
      // from the end, which is invalid on a shorter list.
      ASSERT_GE(err.size(), expected.size()) << r.err;
      // Only the tail is compared, so a tool may print lines of its own before the flashing tool's
      // message.
      EXPECT_EQ(std::vector<std::string>(err.end() - static_cast<std::ptrdiff_t>(expected.size()), err.end()), expected)
          << r.err;
      EXPECT_EQ(r.out.find("Connecting"), std::string::npos) << "the port never opened: " << r.out;
      EXPECT_EQ(tree(root_ / "device"), device_before);
      EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "out"));
    }
  }
}

TEST_F(SimTools, FaultVariableTakesPrecedenceOverTheFaultFile) {
  put_data({{"factory_config.json", kFactory}});
  fault("no-download-mode");
  // The child inherits this process's environment. The fault file still asks for a failure, so
  // exit code 0 shows that the variable replaces the file's setting rather than adding to it.
  vexlo::test::set_env("VEXLO_SIM_FAULT", "none");
  EXPECT_EQ(run("upload_filesystem.exe", {"--silent"}).exit_code, 0);

  // With the file gone, the variable is the only source of the fault. Its value also shows that
  // several modes can be listed with a comma and a space between them.
  fs::remove(root_ / "device/fault");
  vexlo::test::set_env("VEXLO_SIM_FAULT", "garbage, no-download-mode");
  auto r = run("upload_filesystem.exe", {"--silent"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Failed to connect"), std::string::npos);
}

TEST_F(SimTools, GarbageModeMixesInvalidLinesIntoNormalRuns) {
  put_data({{"factory_config.json", kFactory}, {"current_config.json", kCurrent}});
  fault("garbage");
  struct Case {
    std::string tool;
    std::vector<std::string> args;
    // A line that a normal run prints once. The test looks for it as a complete line, so garbage
    // glued to it or splitting it would be noticed.
    std::string good_line;
  };
  const Case cases[] = {
      {"upload_filesystem.exe", {"--silent"}, "Hash of data verified."},
      {"update_firmware.exe", {"--silent"}, "Hash of data verified."},
      {"extract_config.exe", {"--method", "filesystem", "--output-dir", "fs"}, "Extracted 2 files to fs"},
      {"extract_config.exe", {"--method", "menu", "--output-dir", "menu"}, "> exit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.args.back());
    auto r = run(c.tool, c.args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto out = lines(r.out);
    auto bad = std::count_if(out.begin(), out.end(), [](const std::string& l) { return !valid_utf8(l); });
    // At least two broken lines must be present, and the next check asks for more than three
    // intact ones, so with two bad lines the output needs six or more.
    EXPECT_GE(bad, 2);
    EXPECT_GT(out.size(), static_cast<size_t>(bad) + 3);
    EXPECT_EQ(std::count(out.begin(), out.end(), c.good_line), 1) << r.out;
    // stderr carries garbage too although the run succeeded, so a reader of these tools must not
    // take output there as a sign of failure.
    EXPECT_FALSE(valid_utf8(r.err));
  }
  // Garbage may appear in the console output only; the extracted files must match the uploaded
  // ones exactly.
  EXPECT_EQ(tree(root_ / "elsewhere" / "fs"),
            (Tree{{"factory_config.json", kFactory}, {"current_config.json", kCurrent}}));
  EXPECT_EQ(tree(root_ / "elsewhere" / "menu").size(), 2u);
}

TEST_F(SimTools, SlowModeStreamsOutputWhileItRuns) {
  // No data/ files are needed: the update runs without --overwrite-config, and SetUp has already
  // placed the firmware image.
  fault("slow");
  auto started = std::chrono::steady_clock::now();
  auto r = run("update_firmware.exe", {"--silent"});
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_GE(took, std::chrono::seconds(3));
  // Lines arrive as they are printed; a tool that buffered its output would deliver it
  // all at exit.
  EXPECT_GE(r.streamed_for, std::chrono::seconds(2));
  EXPECT_NE(r.out.find("Hash of data verified."), std::string::npos);
}

}  // namespace
