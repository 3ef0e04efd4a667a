// The Firmware and Filesystem tabs through real frames: what they draw, when their buttons
// are enabled, and what exactly reaches the tool they start.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/dist_fixture.h"
#include "platform/file_ops.h"
#include "platform/local_time.h"
#include "platform/path_text.h"

namespace vexlo::test {
namespace {

// Labels exactly as the window draws them, since find and click look items up by their text. A
// change of wording, dash or ellipsis in the window has to be made here too, or the lookup returns
// null.
constexpr const char* kRunFirmware = "\u25B6  Run update_firmware.exe";
constexpr const char* kUpload = "\u25B6  Upload filesystem";
constexpr const char* kExtract = "\u25B6  Extract filesystem";
constexpr const char* kOverwrite = "Also rebuild and flash filesystem (--overwrite-config)";
constexpr const char* kAdvice =
    "Drop vexlo-tool.exe into an unpacked vexlo_fw_vX.Y.Z/ directory so the CLI .exes are siblings.";
constexpr const char* kDescription =
    "Flashes bin/firmware.bin (bundled in this dist package) to the connected Vexlo device via update_firmware.exe.";
constexpr const char* kImageMissing = "bin/firmware.bin not found";
constexpr const char* kMissingFactory = "Source dir is missing factory_config.json";

// The tests lean on two things here: missing parent folders are made on the way, as for
// bin/firmware.bin in a new distribution, and the bytes land unchanged, so "\r\n" can be compared
// as written.
void write(const fs::path& path, const std::string& bytes) { test::write_bytes(path, bytes); }
std::string read(const fs::path& path) { return test::read_bytes(path); }

// The test process's own working directory, in the form the recorder's "cwd" lines are compared
// with.
std::string cwd_text() { return path_display(fs::current_path()); }

class DeviceTabs : public DistFixture {
 protected:
  // Draws frames, as the window would, until `label` is drawn.
  void frames_until(const std::string& label) {
    frame();
    DistFixture::frames_until([&] { return find(label) != nullptr; }, std::chrono::seconds(30));
    ASSERT_NE(find(label), nullptr) << "\"" << label << "\" not drawn within 30 s";
  }
  const testing::DrawnItem* find_prefix(const std::string& prefix) const {
    for (const auto& item : h.items())
      if (item.label.rfind(prefix, 0) == 0) return &item;
    return nullptr;
  }
};

TEST_F(DeviceTabs, FirmwareToolMissingThenCopiedIn) {
  frame();
  const std::string missing =
      "update_firmware.exe not found alongside this binary (" + path_display(dir() / "update_firmware.exe") + ").";
  // The whole list is compared, so this fixes the order as well: the image's message comes before
  // the tool's.
  EXPECT_EQ(texts_in(ui::kRed), (std::vector<std::string>{kImageMissing, missing}));
  ASSERT_NE(find(kAdvice), nullptr);
  // One pixel of slack allows for rounding where two lines touch.
  EXPECT_GT(find(kAdvice)->min.y, find(missing.c_str())->max.y - 1) << "the advice is the next line";
  EXPECT_FALSE(enabled(kRunFirmware)) << "no tool, though nothing runs";

  install("update_firmware.exe");
  frame();
  EXPECT_EQ(texts_in(ui::kRed), std::vector<std::string>{kImageMissing});
  EXPECT_EQ(find(kAdvice), nullptr);
  EXPECT_TRUE(enabled(kRunFirmware)) << "noticed at the next frame, without a restart; no image is no matter";
}

// What will be flashed: the distribution's name, and bin/firmware.bin's size, time and hash
// under the description; the whole hash under the pointer, and on the clipboard at a click.
TEST_F(DeviceTabs, FirmwareImageLineUnderTheDescription) {
  const fs::path dist = dir() / "vexlo_fw_v1.4.2";
  app.dist_dir = [dist] { return dist; };
  write(dist / "bin" / "firmware.bin", "abc");
  fs::copy_file(kRecorder, dist / "update_firmware.exe");
  const std::string hashed = "SHA-256: ba7816bf\u2026f20015ad";
  const std::string full = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  frame();
  ASSERT_NE(find("SHA-256: computing\u2026"), nullptr) << "the first frame does not wait for the hash";
  ASSERT_TRUE(h.last_frame().repaint_after) << "the hash is taken in by a frame that comes by itself";
  frames_until(hashed);

  const auto stamp = files::file_stamp(dist / "bin" / "firmware.bin").value();
  const std::string line =
      "bin/firmware.bin: 3 bytes, modified " + local_minute_text(stamp.modified_ns / 1'000'000'000);
  const std::vector<std::string> order = {kDescription, "Distribution: vexlo_fw_v1.4.2", line, hashed, kOverwrite};
  for (std::size_t i = 1; i < order.size(); ++i) {
    ASSERT_NE(find(order[i]), nullptr) << order[i];
    EXPECT_GE(find(order[i])->min.y, find(order[i - 1])->max.y - 1) << order[i] << " comes below " << order[i - 1];
  }
  EXPECT_TRUE(texts_in(ui::kRed).empty());

  h.move_mouse(find(hashed)->center());
  frame();
  EXPECT_NE(find(full + "\nClick to copy."), nullptr) << "the whole hash under the pointer";
  ASSERT_TRUE(click(hashed));
  EXPECT_EQ(h.clipboard, full);
  EXPECT_NE(find(full + "\nCopied."), nullptr);
  h.move_mouse(ImVec2(1, 1));
  frame();
  h.move_mouse(find(hashed)->center());
  frame();
  EXPECT_NE(find(full + "\nClick to copy."), nullptr) << "\"Copied\" lasts while the pointer stays";

  // A folder not named like a distribution has no name to show.
  app.dist_dir = [d = dir()] { return d; };
  write(dir() / "bin" / "firmware.bin", "");
  frames_until("SHA-256: e3b0c442\u20267852b855");
  EXPECT_EQ(find("Distribution: vexlo_fw_v1.4.2"), nullptr);
  for (const auto& label : h.labels()) EXPECT_NE(label.rfind("Distribution", 0), 0u) << label;
}

TEST_F(DeviceTabs, FirmwareImageReadAgainWhenItChangesAndTheRunButtonIgnoresIt) {
  install("update_firmware.exe");
  const fs::path image = dir() / "bin" / "firmware.bin";
  frame();
  EXPECT_EQ(texts_in(ui::kRed), std::vector<std::string>{kImageMissing});
  EXPECT_TRUE(enabled(kRunFirmware)) << "the tool decides what a missing image means";

  // Taken while the image is missing and compared exactly with each later state: hashing, hashed,
  // and gone again. The room for the image's lines must therefore be the same height in all of
  // them, or the button would slip from under the pointer.
  const float run_at = find(kRunFirmware)->min.y;
  write(image, "abc");
  frame();
  EXPECT_EQ(find(kRunFirmware)->min.y, run_at) << "the button stays put while the hash is worked out";
  frames_until("SHA-256: ba7816bf\u2026f20015ad");
  EXPECT_TRUE(texts_in(ui::kRed).empty());
  EXPECT_EQ(find(kRunFirmware)->min.y, run_at) << "nor moves when it is shown";
  // Twenty more frames over an unchanged file. The count of 1 is the reading of "abc"; neither the
  // earlier frame without a file nor these frames may add to it.
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_EQ(app.firmware.image.readings_started(), 1u) << "not hashed on every frame";

  write(image, std::string(1'000'000, 'a'));
  // Moves the time on by five seconds so that the new stamp differs from the old one even where
  // the file system keeps coarse times.
  fs::last_write_time(image, fs::last_write_time(image) + std::chrono::seconds(5));
  frames_until("SHA-256: cdc76e5c\u2026c7112cd0");
  // Sizes are in decimal units: 1,000,000 bytes is 1.0 MB. Only the prefix is checked because the
  // time follows it.
  ASSERT_NE(find_prefix("bin/firmware.bin: 1.0 MB (1,000,000 bytes), modified "), nullptr);

  fs::remove(image);
  frame();
  EXPECT_EQ(texts_in(ui::kRed), std::vector<std::string>{kImageMissing});
  EXPECT_EQ(find(kRunFirmware)->min.y, run_at) << "nor when the file goes, as it does while being replaced";
  // Makes a folder at the image's own path: something is there, so the message is no longer "not
  // found", but it cannot be hashed as a file.
  fs::create_directories(image);
  frame();
  EXPECT_EQ(texts_in(ui::kRed), std::vector<std::string>{"bin/firmware.bin is not a file"});
  EXPECT_TRUE(enabled(kRunFirmware));
}

// A copy of the same size and time put in place (`cp` and `touch -r`, a rebuilt image with a
// fixed time stamp) is noticed, also by a window that waits for input: the tab asks to be
// looked at once a second, and the look says a frame is due only when the file changed.
TEST_F(DeviceTabs, FirmwareImageReplacedBySameSizeAndTimeIsShownWhileIdle) {
  const fs::path image = dir() / "bin" / "firmware.bin";
  write(image, "abc");
  const auto time = std::chrono::floor<std::chrono::seconds>(fs::last_write_time(image)) - std::chrono::seconds(10);
  fs::last_write_time(image, time);
  frame();
  frames_until("SHA-256: ba7816bf\u2026f20015ad");
  EXPECT_EQ(h.last_frame().look_after, ImageWatch::kIdentityEvery);
  EXPECT_FALSE(app.look_while_idle()) << "nothing changed: no frame";

  const fs::path copy = dir() / "bin" / "firmware.copy";
  write(copy, "xyz");
  fs::last_write_time(copy, time);
  fs::rename(copy, image);
  EXPECT_TRUE(app.look_while_idle()) << "replaced: a frame is due";
  frames_until("SHA-256: 3608bca1\u20266c3c9282");
  EXPECT_FALSE(app.look_while_idle());

  // Written over in place with its time set back.
  write(image, "uvw");
  fs::last_write_time(image, time);
  EXPECT_TRUE(app.look_while_idle());
  frames_until("SHA-256: e32dd9bb\u2026f05d54c8");

  // Other tabs show nothing of it and ask for no look.
  app.tab = Tab::Filesystem;
  frame();
  EXPECT_EQ(h.last_frame().look_after, std::nullopt);
  write(image, "abc");
  fs::last_write_time(image, time);
  EXPECT_FALSE(app.look_while_idle());
}

TEST_F(DeviceTabs, FirmwareArgumentsFollowTheCheckBoxAndTheWorkingDirectoryIsInherited) {
  install("update_firmware.exe");
  frame();
  EXPECT_FALSE(find(kOverwrite)->checked);
  ASSERT_TRUE(click(kRunFirmware));
  EXPECT_TRUE(app.runner.running) << "started in the click's frame";
  ASSERT_TRUE(h.last_frame().repaint_after);
  EXPECT_LE(h.last_frame().repaint_after->count(), 50) << "the click's frame asks for the frames that drain the job";
  run_until_idle();

  ASSERT_TRUE(click(kOverwrite));
  EXPECT_TRUE(app.firmware_overwrite_config);
  // Without the backup first: its order is a test of its own.
  ASSERT_TRUE(click("Back up the device's files first"));
  EXPECT_FALSE(app.firmware.backup_first);
  ASSERT_TRUE(click(kRunFirmware));
  run_until_idle();

  const auto runs = calls("update_firmware.exe");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"--silent"}));
  EXPECT_EQ(runs[1].args, (std::vector<std::string>{"--silent", "--overwrite-config"}));
  EXPECT_EQ(runs[0].cwd, cwd_text());
  EXPECT_NE(app.log.text().find("--- update_firmware.exe exited with code 0 ---\n"), std::string::npos);
}

// The check box stays usable while a job runs; the run button does not.
TEST_F(DeviceTabs, AJobFromOneTabDisablesTheRunButtonsOfAll) {
  // All tools are present and the source below holds factory_config.json, so the running job is
  // the one reason left for the buttons to be disabled.
  for (const char* tool : {"update_firmware.exe", "upload_filesystem.exe", "extract_config.exe"}) install(tool);
  write(dir() / "src" / "factory_config.json", "{}");
  app.filesystem.upload_source_dir = dir() / "src";
  // A real child that has to outlast the frames drawn below; if it ended sooner, the run buttons
  // would be enabled again and the checks would fail.
  app.runner.start(VEXLO_RUNNER_CHILD, {"sleep:1500"}, std::nullopt);
  frame();
  EXPECT_FALSE(enabled(kRunFirmware));
  EXPECT_TRUE(enabled(kOverwrite));
  ASSERT_TRUE(click(kOverwrite));
  EXPECT_TRUE(app.firmware_overwrite_config);
  ASSERT_TRUE(click("Filesystem"));
  EXPECT_FALSE(enabled(kUpload));
  EXPECT_FALSE(enabled(kExtract));
  EXPECT_TRUE(enabled("Browse source dir..."));
  EXPECT_TRUE(enabled("Browse output dir..."));
  run_until_idle();  // a child left running would hold on to what it inherited
}

TEST_F(DeviceTabs, UploadMessagesInOrderAndTheButtonsFourConditions) {
  app.tab = Tab::Filesystem;
  frame();
  const std::string tool_missing =
      "upload_filesystem.exe not found at " + path_display(dir() / "upload_filesystem.exe");
  EXPECT_EQ(texts_in(ui::kRed),
            (std::vector<std::string>{tool_missing,
                                      "extract_config.exe not found at " + path_display(dir() / "extract_config.exe")}))
      << "no source yet: only the tool messages";
  ASSERT_NE(find("(no source selected)"), nullptr);
  ASSERT_NE(find("(default: ./extracted_configs/)"), nullptr);
  EXPECT_FALSE(enabled(kUpload));

  const fs::path source = dir() / "source dir";
  fs::create_directories(source);
  dialogs->answer(source);
  ASSERT_TRUE(click("Browse source dir..."));
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, "folder");
  EXPECT_EQ(dialogs->shown[0].title, "Select directory containing factory_config.json");
  EXPECT_EQ(dialogs->shown[0].folder, dir()) << "opened in the distribution's folder";
  EXPECT_NE(find(path_display(source)), nullptr);
  app.filesystem.upload_error = "Failed to stage data/: earlier";
  frame();
  EXPECT_EQ(texts_in(ui::kRed)[0], tool_missing);
  EXPECT_EQ(texts_in(ui::kRed)[1], kMissingFactory);
  EXPECT_EQ(texts_in(ui::kRed)[2], "Failed to stage data/: earlier");

  install("upload_filesystem.exe");
  write(source / "factory_config.json", "{}");
  frame();
  EXPECT_EQ(texts_in(ui::kRed)[0], "Failed to stage data/: earlier");
  EXPECT_TRUE(enabled(kUpload)) << "tool, source, factory_config.json, idle";

  dialogs->cancel();
  ASSERT_TRUE(click("Browse source dir..."));
  EXPECT_EQ(app.filesystem.upload_source_dir, source) << "a cancelled pick changes nothing";
  EXPECT_TRUE(app.filesystem.upload_error) << "not even the message";

  fs::remove_all(source);
  frame();
  EXPECT_EQ(texts_in(ui::kRed)[0], kMissingFactory) << "a source deleted after it was picked";
  EXPECT_FALSE(enabled(kUpload));

  // A folder named factory_config.json passes the presence test.
  fs::create_directories(source / "factory_config.json");
  frame();
  EXPECT_TRUE(enabled(kUpload));
}

TEST_F(DeviceTabs, UploadStagesThenStartsTheToolInTheDistributionFolder) {
  app.tab = Tab::Filesystem;
  install("upload_filesystem.exe");
  const fs::path source = dir() / "pick";
  // The "\r\n" and the space show that staging copies bytes and does not rewrite the JSON.
  write(source / "factory_config.json", "{\"a\": 1}\r\n");
  write(source / "readme.txt", "hello");
  write(source / "sub" / "inner.json", "{}");
  // Staging into an existing data folder: this file must go, notes.txt must stay, and the source's
  // subfolder must not be copied.
  write(dir() / "data" / "current_config.json", "old");
  write(dir() / "data" / "notes.txt", "kept");
  dialogs->answer(source);
  frame();
  ASSERT_TRUE(click("Browse source dir..."));
  ASSERT_TRUE(click(kUpload));
  run_until_idle();

  EXPECT_EQ(read(dir() / "data" / "factory_config.json"), "{\"a\": 1}\r\n");
  EXPECT_EQ(read(dir() / "data" / "readme.txt"), "hello");
  EXPECT_FALSE(fs::exists(dir() / "data" / "current_config.json"));
  EXPECT_FALSE(fs::exists(dir() / "data" / "sub"));
  EXPECT_EQ(read(dir() / "data" / "notes.txt"), "kept");
  const auto runs = calls("upload_filesystem.exe");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"--silent"}));
  EXPECT_EQ(runs[0].cwd, path_display(dir()));
  EXPECT_FALSE(app.filesystem.upload_error);
}

// Staging runs on a worker: the window keeps drawing and says how far it has come, every
// action that starts a tool stays disabled as during a job, and the tool starts only once
// data/ is complete.
TEST_F(DeviceTabs, StagingRunsOnAWorkerAndTheToolStartsOnceItHasFinished) {
#ifdef _WIN32
  constexpr int kFiles = 1500;  // every file costs Wine a round trip to its server
#else
  constexpr int kFiles = 5000;
#endif
  app.tab = Tab::Filesystem;
  install("upload_filesystem.exe");
  install("extract_config.exe");
  const fs::path source = dir() / "pick";
  write(source / "factory_config.json", "{}");
  for (int n = 0; n < kFiles - 1; ++n) {
    // Built by appending: GCC 12 warns wrongly (-Wrestrict) about "f" + std::to_string(n).
    std::string name = "f";
    name += std::to_string(n);
    name += ".bin";
    write(source / name, std::string(512, 'x'));
  }
  dialogs->answer(source);
  frame();
  ASSERT_TRUE(click("Browse source dir..."));
  ASSERT_TRUE(click(kUpload));
  ASSERT_TRUE(app.filesystem.staging) << "staging finished within the click: too few files to see it at work";
  frame();
  std::string total = std::to_string(kFiles / 1000);  // "5 000": thousands apart
  total += ' ';
  total += std::to_string(kFiles % 1000 + 1000).substr(1);
  bool status_shown = false;
  for (const std::string& label : h.labels())
    if (label.rfind("Staging data/", 0) == 0) {
      status_shown = true;
      EXPECT_TRUE(label == "Staging data/\u2026" || label.find(" of " + total + " files") != std::string::npos)
          << label;
    }
  EXPECT_TRUE(status_shown) << "the status bar says nothing of the staging";
  if (app.filesystem.staging) {
    EXPECT_FALSE(enabled(kUpload));
    EXPECT_FALSE(enabled("\u25B6  Extract filesystem"));
    EXPECT_FALSE(app.runner.running) << "the tool started before staging had finished";
    EXPECT_TRUE(calls("upload_filesystem.exe").empty());
    // A second click meanwhile starts nothing more.
    upload_filesystem(app.filesystem, app.runner, dir() / "upload_filesystem.exe", dir() / "data", dir());
  }
  run_until_idle();
  EXPECT_FALSE(app.filesystem.upload_error);
  EXPECT_EQ(calls("upload_filesystem.exe").size(), 1u);
  EXPECT_EQ(static_cast<int>(std::distance(fs::directory_iterator(dir() / "data"), fs::directory_iterator())), kFiles);
  EXPECT_TRUE(enabled(kUpload));
}

TEST_F(DeviceTabs, StagingFailureIsShownAndNothingStarts) {
  app.tab = Tab::Filesystem;
  install("upload_filesystem.exe");
  const fs::path source = dir() / "pick";
  write(source / "factory_config.json", "{}");
  write(dir() / "data", "a file where the folder should be");
  dialogs->answer(source);
  frame();
  ASSERT_TRUE(click("Browse source dir..."));
  ASSERT_TRUE(click(kUpload));
  run_until_idle();
  ASSERT_TRUE(app.filesystem.upload_error);
  const std::string& message = *app.filesystem.upload_error;
  EXPECT_EQ(message, "Failed to stage data/: " + path_display(dir() / "data") + " is a file where a folder is needed");
  frame();
  EXPECT_NE(find(message), nullptr);
  EXPECT_FALSE(app.runner.running);
  EXPECT_TRUE(app.log.text().empty()) << "nothing is written to the log";
  EXPECT_TRUE(calls("upload_filesystem.exe").empty());

  dialogs->answer(source);  // picking again, even the same folder, clears the message
  ASSERT_TRUE(click("Browse source dir..."));
  EXPECT_FALSE(app.filesystem.upload_error);
}

TEST_F(DeviceTabs, ExtractArgumentsWithAndWithoutAnOutputFolder) {
  app.tab = Tab::Filesystem;
  install("extract_config.exe");
  frame();
  EXPECT_EQ(texts_in(ui::kRed).size(), 1u) << "only the upload tool is missing";
  ASSERT_TRUE(click(kExtract));
  run_until_idle();

  const fs::path out = dir() / "out dir \u00e9t\u00e9 \u65e5\u672c";
  fs::create_directories(out);
  dialogs->cancel();
  ASSERT_TRUE(click("Browse output dir..."));
  EXPECT_FALSE(app.filesystem.extract_output_dir);
  dialogs->answer(out);
  ASSERT_TRUE(click("Browse output dir..."));
  EXPECT_EQ(dialogs->shown.back().title, "Select directory to write extracted files into");
  EXPECT_EQ(dialogs->shown.back().folder, dir());
  EXPECT_FALSE(app.filesystem.upload_source_dir) << "the upload section is untouched";
  EXPECT_NE(find(path_display(out)), nullptr);
  ASSERT_TRUE(click(kExtract));
  run_until_idle();

  const auto runs = calls("extract_config.exe");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"--method", "filesystem"}));
  EXPECT_EQ(runs[1].args, (std::vector<std::string>{"--method", "filesystem", "--output-dir", path_display(out)}));
  EXPECT_EQ(runs[0].cwd, path_display(dir()));
  EXPECT_EQ(runs[1].cwd, path_display(dir()));
}

// A folder with a tool's name counts as the tool: the button is enabled and the start
// fails in the runner, which says so in the log.
TEST_F(DeviceTabs, FolderNamedLikeAToolFailsToSpawnInTheLog) {
  app.tab = Tab::Filesystem;
  fs::create_directories(dir() / "extract_config.exe");
  frame();
  EXPECT_EQ(texts_in(ui::kRed).size(), 1u) << "only the upload tool is missing";
  ASSERT_TRUE(click(kExtract));
  // If the failed start has already ended the job, this waits for nothing but still draws one last
  // frame.
  run_until_idle();
  const std::string log(app.log.text());
  EXPECT_NE(log.find("! FAILED to spawn " + path_display(dir() / "extract_config.exe") + ": "), std::string::npos)
      << log;
  EXPECT_NE(log.find("--- extract_config.exe exited with code -1 ---\n"), std::string::npos) << log;
}

TEST_F(DeviceTabs, APickerThatCannotOpenSaysWhyInTheLog) {
  app.tab = Tab::Filesystem;
  frame();
  dialogs->fail(OsError{"Cannot open the folder picker", 0, "no display"});
  ASSERT_TRUE(click("Browse source dir..."));
  EXPECT_FALSE(app.filesystem.upload_source_dir);
  EXPECT_EQ(app.log.text(), "Cannot open the folder picker: no display\n");
}

TEST_F(DeviceTabs, FilesystemLayoutTitlesAndGroups) {
  app.tab = Tab::Filesystem;
  frame();
  const std::vector<std::string> order = {"Filesystem",
                                          "Upload filesystem to device",
                                          "Browse source dir...",
                                          kUpload,
                                          "Extract filesystem from device",
                                          "Browse output dir...",
                                          kExtract,
                                          "Log:"};
  std::vector<std::string> seen;
  for (const std::string& label : h.labels())
    if (std::find(order.begin(), order.end(), label) != order.end() &&
        std::find(seen.begin(), seen.end(), label) == seen.end())
      seen.push_back(label);
  EXPECT_EQ(seen, order);
  const auto* title = find("Upload filesystem to device");
  EXPECT_TRUE(title->strong);
  EXPECT_FLOAT_EQ(title->font_size, 15.0f);
  EXPECT_LT(find("Browse source dir...")->max.x, find("(no source selected)")->min.x) << "one row";
  EXPECT_NEAR(find("Browse source dir...")->center().y, find("(no source selected)")->center().y, 4.0f);
}

// "Save log…" in the log's menu writes the log as drawn (Copy gives the same text), with this system's line ends,
// where the operator says, and the status bar says where for a few seconds; a failure
// becomes one log line.
TEST_F(DeviceTabs, SaveLogFromTheLogsMenu) {
  std::string progress = "\x1b[36mReading at 0x00000000 (0 %)";
  for (int i = 1; i <= 90; ++i)
    progress += "\rReading at 0x" + std::to_string(i * 4096) + " (" + std::to_string(i) + " %)";
  progress += "\x1b[0m\r";
  app.log.append_line("$ tool --silent");
  app.log.append_line(progress);
  app.log.append_line("\x1b[32mok\x1b[0m \u00e9t\u00e9 \U0001F600");
  app.log.append_line("! oops", LineKind::Stderr);
  // A NUL is drawn as U+FFFD, and so saved and copied, the rest of the line after it.
  app.log.append_line(std::string("nul\0byte", 8));
  const std::string drawn =
      "$ tool --silent\nReading at 0x368640 (90 %)\nok \u00e9t\u00e9 \U0001F600\n! oops\nnul\uFFFDbyte\n";
  frame();
  const auto open_menu_and_save = [&] {
    const auto log_label = find("Log:");
    ASSERT_NE(log_label, nullptr);
    const ImVec2 inside(log_label->min.x + 100, log_label->max.y + 30);
    h.move_mouse(inside);
    frame();
    h.mouse_button(1, true);
    frame();
    h.mouse_button(1, false);
    frame();
    frame();
    ASSERT_TRUE(click("Save log\u2026"));
    // Written on a worker: said once it is on the disk, by the frame after that.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (app.saving_log && !app.saving_log->work.done() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(!app.saving_log || app.saving_log->work.done()) << "the log was not written within a minute";
  };

  const fs::path target = dir() / "saved log.txt";
  dialogs->answer(target);
  open_menu_and_save();
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, "save");
  EXPECT_EQ(dialogs->shown[0].folder, dir());
  const std::string& name = dialogs->shown[0].file_name;
  ASSERT_EQ(name.size(), std::string("vexlo-log-20261216_101010.txt").size()) << name;
  EXPECT_EQ(name.rfind("vexlo-log-", 0), 0u);
  EXPECT_EQ(name.substr(name.size() - 4), ".txt");
#ifdef _WIN32
  std::string crlf;
  for (const char c : drawn) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(read(target), crlf);
#else
  EXPECT_EQ(read(target), drawn);
#endif
  // The frame after the dialog has the time it was open in its step; the word stays on.
  const std::string saved = "Log saved to " + path_display(target);
  ImGui::GetIO().DeltaTime = 30.0f;
  frame();
  ImGui::GetIO().DeltaTime = 1.0f / 60;
  frame();
  EXPECT_NE(find(saved.c_str()), nullptr);
  EXPECT_EQ(find("Idle"), nullptr);
  ASSERT_TRUE(h.last_frame().repaint_after) << "a frame is asked for to take the word away";
  EXPECT_LE(h.last_frame().repaint_after->count(), 5000);
  ImGui::GetIO().DeltaTime = 6.0f;
  frame();
  ImGui::GetIO().DeltaTime = 1.0f / 60;
  frame();
  EXPECT_EQ(find(saved.c_str()), nullptr) << "gone after a few seconds";
  EXPECT_NE(find("Idle"), nullptr);

  // What Select all and Copy give is what was saved.
  const auto draw = [&](ui::Frame& f) { app.update(f); };
  const ImVec2 in_log(find("Log:")->min.x + 100, find("Log:")->max.y + 30);
  h.click(in_log, draw);
  h.chord(ImGuiKey_A, true, false, draw);
  h.chord(ImGuiKey_C, true, false, draw);
  EXPECT_EQ(h.clipboard, files::with_native_line_ends(drawn)) << "with this system's line ends";

  const std::string before(app.log.text());
  dialogs->answer(dir() / "no such folder" / "log.txt");
  open_menu_and_save();
  frame();
  const std::string added(app.log.text().substr(before.size()));
  EXPECT_EQ(added.rfind("Failed to save the log to " + path_display(dir() / "no such folder" / "log.txt") + ": ", 0),
            0u)
      << added;
  EXPECT_NE(added.find(" (os error "), std::string::npos);
  EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << "one line";
}

// A selection larger than the clipboard takes is not copied: the status bar says so and
// points to "Save log…" (an X server's largest request is 16 MB).
TEST_F(DeviceTabs, SelectionTooLargeForTheClipboardIsNamedInTheStatusBar) {
  frame();
  const std::string line(99, 'x');
  for (int i = 0; i < 170'000; ++i) app.log.append_line(line);  // 17 MB with the line feeds
  h.clipboard_limit = 16'777'184;
  h.clipboard = "copied before";
  frame();
  const auto draw = [&](ui::Frame& f) { app.update(f); };
  const ImVec2 in_log(find("Log:")->min.x + 100, find("Log:")->max.y + 30);
  h.click(in_log, draw);
  h.chord(ImGuiKey_A, true, false, draw);
  h.chord(ImGuiKey_C, true, false, draw);
  frame();
  EXPECT_EQ(h.clipboard, "copied before") << "the clipboard is left as it was";
  // What would go onto the clipboard: on Windows with CR LF line ends.
  const std::size_t copied = files::with_native_line_ends(app.log.text()).size();
  const char* shown = copied == app.log.text().size() ? "17.0 MB" : "17.2 MB";
  EXPECT_NE(find(std::string("The selection (") + shown + ") is too large for the clipboard: use Save log\u2026"),
            nullptr);

  // Within the limit it is copied.
  h.clipboard_limit = copied;
  h.chord(ImGuiKey_C, true, false, draw);
  EXPECT_EQ(h.clipboard.size(), copied);
}

}  // namespace
}  // namespace vexlo::test
