// The verdict band over the log when a job ends, through the whole window: its words and
// colours for each ending with the simulated device, the note on a board that was not
// swapped, "Same again" for every action (the same flags, the source staged again, the
// same documents written again), Enter's rules, and that nothing above the log moves when
// the band comes or goes.
#include <regex>

#include "app/dist_fixture.h"
#include "imgui_internal.h"
#include "platform/path_text.h"
#include "support/scratch_dir.h"

namespace vexlo::test {
namespace {

constexpr const char* kRun = "\u25B6  Run update_firmware.exe";
constexpr const char* kOverwrite = "Also rebuild and flash filesystem (--overwrite-config)";
constexpr const char* kBackup = "Back up the device's files first";
constexpr const char* kUpload = "\u25B6  Upload filesystem";
constexpr const char* kExtract = "\u25B6  Extract filesystem";
constexpr const char* kEditorExtract = "\u27F3  Extract from device";
constexpr const char* kEditorUpload = "\u25B6  Validate and Upload";
constexpr const char* kMacA = "24:0a:c4:00:00:0a";
constexpr const char* kMacB = "24:0a:c4:00:00:0b";
#ifdef _WIN32
constexpr const char* kPort = "COM3";
#else
constexpr const char* kPort = "/dev/ttyUSB0";
#endif

class Verdicts : public DistFixture {
 protected:
  // The band's word: the text drawn at least twice the body size.
  const testing::DrawnItem* title() const {
    const testing::DrawnItem* found = nullptr;
    for (const auto& item : h.items())
      if (item.kind == item_hooks::Kind::Text && item.font_size >= 2 * h.fonts().body->FontSize) {
        EXPECT_EQ(found, nullptr) << "two large texts: " << found->label << ", " << item.label;
        found = &item;
      }
    return found;
  }
  std::string title_text() const { return title() ? title()->label : std::string("(no band)"); }
  bool band_shown() const { return shown(kSameAgainButton); }
  void press(ImGuiKey key) {
    h.chord(key, false, false, [&](ui::Frame& f) { app.update(f); });
  }
  // Frames until the job that is running, or the file work before it, has ended; at most a minute.
  void finish() { run_until_idle(); }
};

// The simulated device's tools, a firmware image, and a file system to upload.
class SimVerdicts : public Verdicts {
 protected:
  SimVerdicts() {
    install_simulated_device("{\"name\": \"bench\"}\n");
    frame();
  }
  void fault(const char* mode) {
    if (*mode) write_bytes(dir() / "device" / "fault", std::string(mode) + "\n");
    else fs::remove(dir() / "device" / "fault");
  }
  void flash() {
    ASSERT_TRUE(click(kRun));
    finish();
  }
};

TEST_F(SimVerdicts, EachEndingHasItsWordsAndColourUntilTheNextJobOrDismiss) {
  struct Case {
    const char* name;
    const char* fault;
    bool stop;
    const char* title;
    ImU32 fill;
    std::string details;  // a regular expression
  };
  const std::string identity =
      std::string("   Port: ") + kPort + "   Chip: ESP32-D0WD-V3 \\(revision v3\\.1\\)   MAC: 24:0a:c4:00:00:0a";
  const Case cases[] = {
      {"passed", "", false, "Passed: flashed and verified", ui::kGreen, "\\d+\\.\\d s" + identity},
      // An unknown fault mode is a bad setting: every tool exits with 2 before it connects.
      {"failed", "no-such-mode", false, "Failed: update_firmware.exe exited with code 2", ui::kRed, "\\d+\\.\\d s"},
      {"stopped", "slow", true, "Stopped", ui::kRed, "\\d+\\.\\d s(   Port: .*)?"},
  };
  board(kMacA);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fault(c.fault);
    const std::size_t log_before = app.log.text().size();
    ASSERT_TRUE(click(kRun));
    EXPECT_FALSE(band_shown()) << "the band of the run before goes when the next job starts";
    EXPECT_FALSE(app.band_drawn);
    if (c.stop) {
      frames_until([&] { return app.log.text().find("Serial port", log_before) != std::string::npos; },
                   std::chrono::seconds(30));
      ASSERT_TRUE(click("\u25A0  Stop"));
      for (int i = 0; i < 3; ++i) frame();  // the question opens, measured hidden first
      ASSERT_TRUE(click("Stop")) << "the flash asks first";
    }
    finish();
    for (int i = 0; i < 3; ++i) frame();  // it stays
    EXPECT_EQ(title_text(), c.title) << app.log.text();
    ASSERT_NE(title(), nullptr);
    EXPECT_EQ(title()->color, kVerdictText);
    ASSERT_TRUE(app.band_drawn);
    EXPECT_EQ(app.band_drawn->fill, c.fill);
    EXPECT_GE(title()->min.y, app.band_drawn->min.y);
    EXPECT_LE(title()->max.y, app.band_drawn->max.y);
    // The details under the word: the band's other texts, field after field.
    std::string details;
    for (const auto& item : h.items())
      if (item.kind == item_hooks::Kind::Text && item.color == kVerdictText && &item != title() &&
          item.label != kSameBoardNote)
        details += (details.empty() ? "" : "   ") + item.label;
    EXPECT_TRUE(std::regex_match(details, std::regex(c.details))) << details;
    EXPECT_EQ(find(kSameBoardNote), nullptr) << "no run passed before on this board";
    // Over the log's own rows, under "Log:", full width.
    ASSERT_NE(find("Log:"), nullptr);
    EXPECT_GE(app.band_drawn->min.y, find("Log:")->max.y);
    EXPECT_LE(app.band_drawn->max.y, app.log_view.text_min().y);
    EXPECT_GT(app.band_drawn->max.x - app.band_drawn->min.x, 900.0f);
  }
  ASSERT_TRUE(click("Dismiss"));
  frame();
  EXPECT_FALSE(band_shown());
  EXPECT_EQ(title(), nullptr);
  EXPECT_FALSE(app.band_drawn);
}

// The note compares the board with the last run that passed before this start: a swap clears
// it, a failure in between does not count, and the backup a flash begins with is the same
// start, not a board that passed before.
TEST_F(SimVerdicts, SameBoardNoteAfterNoSwapOnlyAgainstTheLastPassedRunOfAnotherStart) {
  board(kMacA);
  flash();
  EXPECT_EQ(title_text(), "Passed: flashed and verified");
  EXPECT_FALSE(shown(kSameBoardNote)) << "the first run";
  flash();
  EXPECT_TRUE(shown(kSameBoardNote)) << "the board was not swapped";
  board(kMacB);
  flash();
  EXPECT_FALSE(shown(kSameBoardNote)) << "swapped";
  fault("no-such-mode");
  flash();
  EXPECT_EQ(title_text(), "Failed: update_firmware.exe exited with code 2");
  fault("");
  flash();
  EXPECT_TRUE(shown(kSameBoardNote)) << "the failure before names no board; B passed before it";

  // Flash and rebuild on B, without a backup: it gives the device a file system to back up.
  ASSERT_TRUE(click(kOverwrite));
  ASSERT_TRUE(click(kBackup));
  ASSERT_FALSE(app.firmware.backup_first);
  flash();
  EXPECT_TRUE(shown(kSameBoardNote));
  // Board A with the backup first: the backup passes on A, then the flash on A; the run
  // before this start was B's.
  board(kMacA);
  ASSERT_TRUE(click(kBackup));
  flash();
  ASSERT_GE(app.runs.runs.size(), 2u);
  EXPECT_EQ(app.runs.runs[app.runs.runs.size() - 2]->record.action, RunAction::ExtractFileSystem);
  EXPECT_EQ(app.runs.runs.back()->record.device.mac, kMacA);
  EXPECT_EQ(title_text(), "Passed: flashed and verified");
  EXPECT_FALSE(shown(kSameBoardNote)) << "the backup on A is not another start";
  // Same again is the backup and the flash once more; now A passed before.
  ASSERT_TRUE(click(kSameAgainButton));
  finish();
  EXPECT_EQ(app.runs.runs[app.runs.runs.size() - 2]->record.action, RunAction::ExtractFileSystem);
  EXPECT_EQ(app.runs.runs.back()->record.action, RunAction::FlashAndRebuild);
  EXPECT_TRUE(shown(kSameBoardNote));
}

// The recording helper stands in for the tools: what each start was given.
class RecordedVerdicts : public Verdicts {
 protected:
  RecordedVerdicts() {
    for (const char* tool : {"update_firmware.exe", "upload_filesystem.exe", "extract_config.exe"}) install(tool);
    frame();
  }
  void again() {
    ASSERT_TRUE(click(kSameAgainButton));
    finish();
  }
};

TEST_F(RecordedVerdicts, SameAgainFlashesWithTheFlagsOfTheRunNotTheBoxesNow) {
  ASSERT_TRUE(click(kOverwrite));
  ASSERT_TRUE(click(kBackup));  // off: the flash at once
  ASSERT_TRUE(click(kRun));
  finish();
  EXPECT_EQ(title_text(), "Passed: flashed");
  ASSERT_TRUE(click(kOverwrite));  // off now
  again();
  const std::vector<std::string> flags{"--silent", "--overwrite-config"};
  ASSERT_EQ(calls("update_firmware.exe").size(), 2u);
  EXPECT_EQ(calls("update_firmware.exe")[1].args, flags);

  // With the backup first: Same again backs up again (into a folder of its own time) and flashes.
  ASSERT_TRUE(click(kOverwrite));
  ASSERT_TRUE(click(kBackup));
  ASSERT_TRUE(app.firmware.backup_first);
  ASSERT_TRUE(click(kRun));
  finish();
  ASSERT_EQ(calls("extract_config.exe").size(), 1u);
  ASSERT_EQ(calls("update_firmware.exe").size(), 3u);
  next_second();
  ASSERT_TRUE(click(kBackup));  // off now
  again();
  ASSERT_EQ(calls("extract_config.exe").size(), 2u) << "the backup again";
  EXPECT_EQ(calls("extract_config.exe")[1].args[1], "filesystem");
  EXPECT_NE(calls("extract_config.exe")[1].args, calls("extract_config.exe")[0].args) << "a new backup folder";
  ASSERT_EQ(calls("update_firmware.exe").size(), 4u);
  EXPECT_EQ(calls("update_firmware.exe")[3].args, flags);
}

TEST_F(RecordedVerdicts, SameAgainStagesTheSameSourceFolderAgain) {
  const fs::path first = dir() / "source one", second = dir() / "source two";
  write_bytes(first / "factory_config.json", "{\"n\": 1}\n");
  write_bytes(second / "factory_config.json", "{\"n\": 2}\n");
  choose_upload_source(app.filesystem, first);
  ASSERT_TRUE(click("Filesystem"));
  ASSERT_TRUE(click(kUpload));
  finish();
  EXPECT_EQ(title_text(), "Passed: uploaded");
  EXPECT_EQ(read_bytes(dir() / "data" / "factory_config.json"), "{\"n\": 1}\n");
  // The folder's file changed since, and another folder is chosen in the tab.
  write_bytes(first / "factory_config.json", "{\"n\": 3}\n");
  choose_upload_source(app.filesystem, second);
  again();
  EXPECT_EQ(calls("upload_filesystem.exe").size(), 2u);
  EXPECT_EQ(read_bytes(dir() / "data" / "factory_config.json"), "{\"n\": 3}\n") << "the first folder, staged again";

  // Its rule is the button's for that folder: without factory_config.json, disabled.
  fs::remove(first / "factory_config.json");
  frame();
  EXPECT_FALSE(enabled(kSameAgainButton));
  EXPECT_TRUE(enabled(kUpload)) << "the tab's own source is fine";
}

TEST_F(RecordedVerdicts, SameAgainExtractsIntoTheSameFolderAndReadsConfigsIntoANewOne) {
  const fs::path out = dir() / "out one";
  fs::create_directories(out);
  app.filesystem.extract_output_dir = out;
  ASSERT_TRUE(click("Filesystem"));
  ASSERT_TRUE(click(kExtract));
  finish();
  EXPECT_EQ(title_text(), "Passed: files read from the device");
  app.filesystem.extract_output_dir = dir() / "out two";
  again();
  ASSERT_EQ(calls("extract_config.exe").size(), 2u);
  EXPECT_EQ(calls("extract_config.exe")[1].args,
            (std::vector<std::string>{"--method", "filesystem", "--output-dir", path_display(out)}));

  ASSERT_TRUE(click("Config Editor"));
  ASSERT_TRUE(click(kEditorExtract));
  finish();
  frame();
  EXPECT_EQ(title_text(), "Passed: configs read from the device");
  next_second();
  again();
  frame();
  ASSERT_EQ(calls("extract_config.exe").size(), 4u);
  const std::vector<std::string> read_again = calls("extract_config.exe")[3].args;
  ASSERT_EQ(read_again.size(), 4u);
  EXPECT_EQ(read_again[1], "menu");
  EXPECT_NE(read_again[3], calls("extract_config.exe")[2].args[3]) << "each read into a folder of its own time";
}

TEST_F(RecordedVerdicts, SameAgainWritesTheSameDocumentsAgain) {
  ASSERT_TRUE(click("Config Editor"));
  app.config_editor.replace(ConfigDoc::Factory, "{\"f\": 1}\n");
  app.config_editor.replace(ConfigDoc::Current, "{\"c\": 1}\n");
  ASSERT_TRUE(click(kEditorUpload));
  finish();
  EXPECT_EQ(title_text(), "Passed: uploaded");
  // Edited since, and current_config.json left out in the tab: Same again sends what was sent.
  app.config_editor.factory.text = "{\"f\": 2}\n";
  ASSERT_TRUE(click("Include current_config.json"));
  ASSERT_FALSE(app.config_editor.include_current);
  write_bytes(dir() / "data" / "factory_config.json", "changed on disk\n");
  again();
  EXPECT_EQ(calls("upload_filesystem.exe").size(), 2u);
  EXPECT_EQ(read_bytes(dir() / "data" / "factory_config.json"), "{\"f\": 1}\n");
  EXPECT_EQ(read_bytes(dir() / "data" / "current_config.json"), "{\"c\": 1}\n");
  EXPECT_EQ(app.config_editor.factory.text, "{\"f\": 2}\n") << "the editor keeps its edit";
  EXPECT_TRUE(app.config_editor.has_unsent_edits(ConfigDoc::Factory));
}

// Same again is enabled exactly when the button it repeats is: not while a job runs, not
// without the tool.
TEST_F(RecordedVerdicts, SameAgainIsEnabledAsTheButtonItRepeats) {
  ASSERT_TRUE(click(kRun));
  finish();
  EXPECT_TRUE(enabled(kSameAgainButton));
  fs::remove(dir() / "update_firmware.exe");
  frame();
  EXPECT_FALSE(enabled(kRun));
  EXPECT_FALSE(enabled(kSameAgainButton));
  press(ImGuiKey_Enter);
  EXPECT_FALSE(app.runner.running) << "Enter presses nothing disabled";
  install("update_firmware.exe");
  frame();
  EXPECT_TRUE(enabled(kSameAgainButton));
  // A staging in progress keeps every action that starts a tool disabled, this one too.
  write_bytes(dir() / "source" / "factory_config.json", "{}\n");
  choose_upload_source(app.filesystem, dir() / "source");
  upload_filesystem(app.filesystem, app.runner, dir() / "upload_filesystem.exe", dir() / "data", dir());
  frame();
  if (app.busy()) {
    EXPECT_FALSE(shown(kSameAgainButton)) << "a job starting ends the band";
  }
  finish();
}

TEST_F(RecordedVerdicts, EnterPressesSameAgainOnlyWhenNothingElseTakesIt) {
  ASSERT_TRUE(click(kRun));
  finish();
  ASSERT_TRUE(band_shown());
  // After a click the mouse is the pointer's: no focus frame, Enter is the band's.
  press(ImGuiKey_Enter);
  EXPECT_TRUE(app.runner.running);
  finish();
  EXPECT_EQ(calls("update_firmware.exe").size(), 2u);

  // The log's menu open: Enter is not Same again's.
  const ImVec2 in_log((app.log_view.text_min().x + app.log_view.text_max().x) / 2, app.log_view.text_max().y - 4);
  h.move_mouse(in_log);
  frame();
  h.mouse_button(1, true);
  frame();
  h.mouse_button(1, false);
  frame();
  ASSERT_TRUE(ImGui::IsPopupOpen(0u, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
  press(ImGuiKey_Enter);
  EXPECT_FALSE(app.runner.running) << "a popup is open";
  press(ImGuiKey_Escape);
  frame();

  // A control with the focus frame takes Enter itself: "Dismiss" is pressed, not Same again.
  for (int i = 0; i < 40 && !(find("Dismiss") && GImGui->NavId == find("Dismiss")->id); ++i) press(ImGuiKey_Tab);
  ASSERT_TRUE(find("Dismiss") && GImGui->NavId == find("Dismiss")->id);
  press(ImGuiKey_Enter);
  EXPECT_FALSE(app.runner.running);
  EXPECT_FALSE(band_shown());
  EXPECT_EQ(calls("update_firmware.exe").size(), 2u);

  // A text field with the keyboard keeps Enter: the editor takes it as a line break.
  ASSERT_TRUE(click(kRun));
  finish();
  ASSERT_TRUE(click("Config Editor"));
  ASSERT_TRUE(band_shown());
  h.click(ImVec2(400, 200), [&](ui::Frame& f) { app.update(f); });
  ASSERT_NE(GImGui->ActiveId, 0u) << "the document field has the keyboard";
  press(ImGuiKey_Enter);
  EXPECT_FALSE(app.runner.running);
  EXPECT_EQ(app.config_editor.factory.text, "\n");
  EXPECT_EQ(calls("update_firmware.exe").size(), 3u);
}

// The band takes its room from the log: nothing drawn above the log's pane or in the status
// bar moves when it comes or goes, on any tab, at the smallest window and a large one at
// 200 %, and it never lies over the tab.
TEST(VerdictBand, NothingAboveTheLogMovesWhenItComesOrGoes) {
  struct Size {
    ImVec2 display;
    float scale;
  };
  for (const Size size : {Size{ImVec2(720, 540), 1.0f}, Size{ImVec2(960, 720), 1.0f}, Size{ImVec2(1600, 1200), 2.0f}}) {
    for (Tab tab : {Tab::Firmware, Tab::Filesystem, Tab::ConfigEditor, Tab::Runs}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(size.display.x)) + ", tab " + std::to_string(static_cast<int>(tab)));
      testing::UiHarness h(size.display, size.scale);
      ToolApp app;
      ScratchDir dist;
      app.dist_dir = [d = dist.path()] { return d; };
      for (const char* tool : {"update_firmware.exe", "upload_filesystem.exe", "extract_config.exe"})
        fs::copy_file(kRecorder, dist.path() / tool);
      // Every tab as full as it gets: a source chosen, documents in the editor, the BOOT hint.
      write_bytes(dist.path() / "source" / "factory_config.json", "{}\n");
      app.filesystem.upload_source_dir = dist.path() / "source";
      app.config_editor.replace(ConfigDoc::Factory, "{\"factory\": 1}\n");
      app.config_editor.replace(ConfigDoc::Current, "{\"current\": 1}\n");
      const auto draw = [&](ui::Frame& f) { app.update(f); };
      h.frame(draw);
      ASSERT_TRUE(h.click_item(kRun, draw));
      app.tab = tab;
      eventually([&] { return !app.busy(); }, std::chrono::seconds(30),
                 [&] {
                   std::this_thread::sleep_for(std::chrono::milliseconds(5));
                   h.frame(draw);
                 });
      ASSERT_FALSE(app.busy());
      app.job.show_boot_hint = true;
      // The tallest band: the longest word, which wraps at the smallest window, and the note.
      ASSERT_TRUE(app.verdict);
      app.verdict->result = RunResult::Failed;
      app.verdict->title = "Failed: update_firmware.exe exited with code 2";
      app.verdict->details += "   Port: /dev/ttyUSB0   Chip: ESP32-D0WD-V3 (revision v3.1)   MAC: 24:0a:c4:5e:11:a3";
      app.verdict->same_board = true;
      for (int i = 0; i < 4; ++i) h.frame(draw);
      ASSERT_TRUE(app.band_drawn);
      const ImGuiWindow* central = nullptr;
      for (const ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).find("central") != std::string_view::npos) central = w;
      ASSERT_NE(central, nullptr);
      const bool scrolls = central->ScrollbarY;
      const testing::DrawnItem* head = h.find("Log:");
      ASSERT_NE(head, nullptr);
      // The pane: from the line above "Log:" to the bottom of the log view.
      const float pane_top = head->min.y - ImGui::GetStyle().ItemSpacing.y - 1;
      const float pane_bottom = app.log_view.text_max().y + ui::pt(4);
      EXPECT_GE(app.band_drawn->min.y, pane_top) << "the band lies over the log's pane only";
      EXPECT_LE(app.band_drawn->max.y, app.log_view.text_min().y);
      EXPECT_GE(app.log_view.visible_rows(), 1) << "the log keeps its last row in sight";
      using Place = std::tuple<ImGuiID, std::string, float, float, float, float, bool>;
      const auto outside_log = [&] {
        std::vector<Place> out;
        for (const auto& item : h.items())
          if (item.max.y <= pane_top + 0.5f || item.min.y >= pane_bottom - 0.5f)
            out.emplace_back(item.id, item.label, item.min.x, item.min.y, item.max.x, item.max.y, item.enabled);
        return out;
      };
      const std::vector<Place> with_band = outside_log();
      EXPECT_GT(with_band.size(), 5u);
      // Everything of the band is in it, nothing cut off.
      for (const char* label : {kSameAgainButton, kSameBoardNote, "Failed: update_firmware.exe exited with code 2"}) {
        const testing::DrawnItem* item = h.find(label);
        ASSERT_NE(item, nullptr) << label;
        EXPECT_GE(item->min.y, app.band_drawn->min.y - 0.5f) << label;
        EXPECT_LE(item->max.y, app.band_drawn->max.y + 0.5f) << label;
      }
      const testing::DrawnItem* dismiss = nullptr;  // the band's, not the hint's
      for (const auto& item : h.items())
        if (item.kind == item_hooks::Kind::Item && item.label == "Dismiss" && item.min.y >= app.band_drawn->min.y)
          dismiss = &item;
      ASSERT_NE(dismiss, nullptr);
      h.click(dismiss->center(), draw);
      for (int i = 0; i < 3; ++i) h.frame(draw);
      ASSERT_FALSE(app.band_drawn);
      ASSERT_TRUE(app.job.show_boot_hint) << "the band's Dismiss, not the hint's";
      EXPECT_EQ(outside_log(), with_band);
      EXPECT_EQ(central->ScrollbarY, scrolls) << "the band makes nothing scroll that did not";
    }
  }
}

}  // namespace
}  // namespace vexlo::test
