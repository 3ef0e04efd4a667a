// Files dropped on the window: where a drop lands is read off the places the last frame
// drew, and what it does is what the matching button does.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/dist_fixture.h"
#include "app/file_drop.h"
#include "platform/file_ops.h"
#include "platform/path_text.h"

namespace vexlo::test {
namespace {

constexpr const char* kUpload = "\u25B6  Upload filesystem";
constexpr const char* kExtract = "\u25B6  Extract filesystem";

// A newline ends a line and does not open another: "a\nb\n" gives two entries, and an empty log
// gives none. For a last line without its newline, find returns npos, substr takes the rest, and
// setting start to the text's size ends the loop.
std::vector<std::string> log_lines(const LogText& log) {
  std::vector<std::string> out;
  const std::string text(log.text());
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

// Aims drops by geometry. Both middle_of overloads read the last drawn frame, so a test has to
// call frame() after changing the tab or anything that moves the layout, and before asking for a
// point.
class FileDrop : public DistFixture {
 protected:
  // The middle of where the last frame drew `zone`.
  ImVec2 middle_of(ui::DropZone zone) const {
    for (const auto& z : h.last_frame().drop_zones)
      if (z.zone == zone) return ImVec2((z.min.x + z.max.x) / 2, (z.min.y + z.max.y) / 2);
    // A non-fatal failure, because the fatal assertions need a function that returns void. The
    // test goes on with a point that stands for "nowhere".
    ADD_FAILURE() << "the last frame drew no such place";
    return ImVec2(-1, -1);
  }
  ImVec2 middle_of(std::string_view label) const {
    const auto* item = find(label);
    EXPECT_NE(item, nullptr) << "\"" << label << "\" is not drawn";
    return item ? item->center() : ImVec2(-1, -1);
  }
  // As the window shell does: the drop lands on what the last frame drew at `at`; then a frame.
  void drop_at(ImVec2 at, const std::vector<fs::path>& paths) {
    drop_files(app, ui::drop_zone_at(h.last_frame().drop_zones, at), paths);
    frame();
    // A dropped document is read on the Config Editor's worker, so the caller can check the loaded
    // text only after this wait. With no work pending it ends at once. No frame follows it: a test
    // that looks for something drawn from the result calls frame() itself.
    finish_file_work();
  }
  fs::path folder(const std::string& name) {
    fs::create_directories(dir() / name);
    return dir() / name;
  }
  // The default content is for tests in which only the file's name or existence matters.
  fs::path file(const std::string& name, const std::string& bytes = "{}") {
    write_bytes(dir() / name, bytes);
    return dir() / name;
  }
};

TEST_F(FileDrop, AFolderOnTheUploadGroupIsPickedAsBrowseWouldPickIt) {
  app.tab = Tab::Filesystem;
  install("upload_filesystem.exe");
  // Planted by hand so that the drop has an earlier failure to clear.
  app.filesystem.upload_error = "Failed to stage data/: earlier";
  frame();
  const fs::path source = folder("dropped source");
  // The button sits inside the upload group, so its middle counts as a drop on the group.
  drop_at(middle_of("Browse source dir..."), {source});
  EXPECT_EQ(app.filesystem.upload_source_dir, source);
  EXPECT_FALSE(app.filesystem.upload_error) << "a new source clears the last staging failure, as a pick does";
  EXPECT_NE(find(path_display(source)), nullptr);
  // The dropped folder is still empty. It is accepted as the source all the same; the missing
  // document only keeps the upload disabled.
  EXPECT_EQ(texts_in(ui::kRed)[0], "Source dir is missing factory_config.json");
  EXPECT_FALSE(enabled(kUpload));
  EXPECT_FALSE(app.filesystem.extract_output_dir);

  // The document arrives after the drop, and only a frame is drawn in between. The upload that
  // then works shows that the folder's content is looked at again and not remembered from the
  // moment of the drop.
  write_bytes(source / "factory_config.json", "{\"dropped\": true}");
  frame();
  ASSERT_TRUE(click(kUpload));
  run_until_idle();
  EXPECT_EQ(read_bytes(dir() / "data" / "factory_config.json"), "{\"dropped\": true}");
  EXPECT_EQ(calls("upload_filesystem.exe").size(), 1u);
  EXPECT_EQ(app.log.text().find("Drop"), std::string::npos) << "a drop that did its work says nothing:\n"
                                                            << app.log.text();
}

TEST_F(FileDrop, AFolderOnTheExtractGroupBecomesTheOutputFolder) {
  app.tab = Tab::Filesystem;
  install("extract_config.exe");
  frame();
  // A space and non-ASCII letters in the name: the path must still reach the tool as one argument
  // with its letters intact, which the recorded arguments below confirm.
  const fs::path out = folder("out \u00e9t\u00e9");
  drop_at(middle_of(ui::DropZone::ExtractOutput), {out});
  EXPECT_EQ(app.filesystem.extract_output_dir, out);
  EXPECT_FALSE(app.filesystem.upload_source_dir);
  ASSERT_TRUE(click(kExtract));
  run_until_idle();
  const auto runs = calls("extract_config.exe");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"--method", "filesystem", "--output-dir", path_display(out)}));
}

// The groups' rectangles decide, not the tab: the title and the border of a group are in
// it, the gap between the two groups is in neither.
TEST_F(FileDrop, WhereOnTheFilesystemTabTheDropLands) {
  app.tab = Tab::Filesystem;
  frame();
  // Returns copies, so a rectangle from before a drop can be compared with one from after it. The
  // count check does not stop the test, and at() throws on a missing zone where plain indexing
  // would read past the end.
  const auto zones = [&] {
    const auto& drawn = h.last_frame().drop_zones;
    EXPECT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn.at(0).zone, ui::DropZone::UploadSource);
    EXPECT_EQ(drawn.at(1).zone, ui::DropZone::ExtractOutput);
    return std::make_pair(drawn.at(0), drawn.at(1));
  };
  auto [upload, extract] = zones();
  // The later drop between the groups needs a real gap here, or its midpoint would fall inside one
  // of them.
  ASSERT_LT(upload.max.y, extract.min.y);
  EXPECT_LE(upload.min.y, find("Upload filesystem to device")->min.y);
  EXPECT_GE(upload.max.y, find(kUpload)->max.y);

  const fs::path a = folder("a"), b = folder("b");
  drop_at(ImVec2(upload.min.x + 1, upload.min.y + 1), {a});
  EXPECT_EQ(app.filesystem.upload_source_dir, a) << "the group's top left corner";
  // The upload group has grown by its red message: the extract group has moved down.
  const float extract_top_before = extract.min.y;
  // Measured again because the drop has changed the layout; the old rectangle would put the next
  // point away from the group's present corner.
  std::tie(upload, extract) = zones();
  EXPECT_GT(extract.min.y, extract_top_before);
  drop_at(ImVec2(extract.max.x - 1, extract.max.y - 1), {b});
  EXPECT_EQ(app.filesystem.extract_output_dir, b) << "the extract group's bottom right corner";

  std::tie(upload, extract) = zones();
  // Halfway between the groups: with one ending at 200 and the next starting at 210, the point is
  // at 205, in neither. Both misses carry b while the source is a, so a drop taken by mistake
  // would show as a changed source.
  drop_at(ImVec2(upload.min.x + 10, (upload.max.y + extract.min.y) / 2), {b});
  drop_at(middle_of("Filesystem"), {b});  // the heading
  EXPECT_EQ(app.filesystem.upload_source_dir, a);
  // One identical line for each of the two misses; the accepted drops before them logged nothing.
  EXPECT_EQ(log_lines(app.log),
            std::vector<std::string>(2,
                                     "Drop ignored: drop a folder on \"Upload filesystem to device\" or on "
                                     "\"Extract filesystem from device\"."));
}

TEST_F(FileDrop, AJsonFileOnTheConfigEditorLoadsAsLoadFromFileDoes) {
  app.tab = Tab::ConfigEditor;
  frame();
  // "Current" inside the name picks the document, whatever its case. The line ending is CR LF to
  // show that the text is loaded byte for byte.
  const fs::path current = file("My Current Settings.json", "{\"c\": 1}\r\n");
  drop_at(middle_of(ui::DropZone::ConfigEditor), {current});
  EXPECT_EQ(app.config_editor.current.text, "{\"c\": 1}\r\n");
  EXPECT_EQ(app.config_editor.active_doc, ConfigDoc::Current);
  EXPECT_EQ(app.config_editor.status_message, "Loaded current from " + path_display(current));

  // Upper-case extension, a name that names neither document: into the active one.
  const fs::path other = file("SETTINGS.JSON", "[1]");
  // The first drop made the current document active, so this one goes there too. It replaces the
  // text without a question, because text that was loaded and not touched since does not count as
  // an edit.
  drop_at(middle_of("Config editor"), {other});
  EXPECT_EQ(app.config_editor.current.text, "[1]");
  EXPECT_TRUE(app.config_editor.factory.text.empty());
  EXPECT_EQ(app.config_editor.status_message, "Loaded into active view from " + path_display(other));

  // A file that does not read is reported in the tab, as for a file picked in the dialog.
  const fs::path broken = file("factory_broken.json", std::string("{\"\xff\"}"));
  drop_at(middle_of(ui::DropZone::ConfigEditor), {broken});
  EXPECT_EQ(app.config_editor.error_message, "Read failed: stream did not contain valid UTF-8");
  EXPECT_TRUE(app.config_editor.factory.text.empty());
  EXPECT_TRUE(app.log.text().empty()) << app.log.text();
}

// The edits of the document a dropped file would replace are asked about first; while the
// question is open, nothing more is dropped.
TEST_F(FileDrop, ADropOverUnsentEditsAsksFirst) {
  app.tab = Tab::ConfigEditor;
  // Text set directly, without a load, counts as an edit that was not uploaded.
  app.config_editor.factory.text = "{\"edited\": true}";
  frame();
  const fs::path factory = file("factory_config.json", "{\"new\": 1}");
  // Taken while no question is open and used for both drops, so the second is refused for the open
  // question and not for landing elsewhere.
  const ImVec2 at = middle_of(ui::DropZone::ConfigEditor);
  drop_at(at, {factory});
  EXPECT_EQ(app.config_editor.factory.text, "{\"edited\": true}");
  frame();
  ASSERT_NE(find("factory_config.json has edits that were not uploaded. Replace them?"), nullptr);

  drop_at(at, {file("current_config.json")});
  EXPECT_EQ(log_lines(app.log),
            std::vector<std::string>{"Drop ignored: a question is open in the window; answer it first."});
  EXPECT_TRUE(app.config_editor.current.text.empty());

  // The answer starts the load of the file from the first drop, again on the worker, hence the
  // wait before the checks.
  ASSERT_TRUE(click("Replace"));
  finish_file_work();
  EXPECT_EQ(app.config_editor.factory.text, "{\"new\": 1}");
  EXPECT_EQ(app.config_editor.status_message, "Loaded factory from " + path_display(factory));
}

// Each refused drop: one log line that says why, and no state changed.
TEST_F(FileDrop, EverythingElseIsRefusedWithOneLine) {
  // A folder whose name ends in .json, so that the extension alone cannot make it pass as a
  // document.
  const fs::path dir_json = folder("looks like.json");
  const fs::path notes = file("notes.txt", "hi");
  const fs::path json = file("factory_config.json");
  // Never created, so the path names nothing.
  const fs::path gone = dir() / "gone";
  const fs::path source = folder("source");
  // The line is given without the "Drop ignored: " that every refusal starts with; the loop below
  // puts it in front.
  struct Case {
    Tab tab;
    std::optional<ui::DropZone> zone;  // none: over the log
    std::vector<fs::path> paths;
    std::string line;
  };
  const std::string q = "\"";
  // Some cases break two rules to pin down which is reported. The pair for the Config Editor
  // includes a current_config.json that does not exist, yet the message is about the count, so the
  // number of items is judged before the paths are.
  const Case cases[] = {
      {Tab::Firmware,
       std::nullopt,
       {json},
       "the Firmware tab takes no dropped files. Folders go on the Filesystem tab, .json files on the Config Editor."},
      {Tab::Filesystem,
       ui::DropZone::UploadSource,
       {json},
       q + path_display(json) + q + " is a file; the upload source is a folder, the one holding factory_config.json."},
      {Tab::Filesystem,
       ui::DropZone::ExtractOutput,
       {notes},
       q + path_display(notes) + q + " is a file; extracted files go into a folder."},
      {Tab::Filesystem,
       ui::DropZone::UploadSource,
       {source, dir_json},
       "2 items were dropped, and \"Upload filesystem to device\" takes one folder."},
      {Tab::Filesystem,
       ui::DropZone::ExtractOutput,
       {gone},
       q + path_display(gone) + q + " is not a file or folder on this computer."},
      {Tab::Filesystem,
       ui::DropZone::UploadSource,
       {fs::path("http://example.com/config.json")},
       "\"http://example.com/config.json\" is not a file or folder on this computer."},
      {Tab::ConfigEditor,
       ui::DropZone::ConfigEditor,
       {notes},
       q + path_display(notes) + q + " is not a .json file, which is all the Config Editor loads."},
      {Tab::ConfigEditor,
       ui::DropZone::ConfigEditor,
       {dir_json},
       q + path_display(dir_json) + q + " is a folder; the Config Editor loads a .json file."},
      {Tab::ConfigEditor,
       ui::DropZone::ConfigEditor,
       {json, dir() / "current_config.json"},
       "2 items were dropped, and the Config Editor takes one .json file at a time."},
      {Tab::ConfigEditor, std::nullopt, {json}, "drop the .json file on the Config Editor, above the log."},
      {Tab::ConfigEditor, ui::DropZone::ConfigEditor, {}, "the drop named no file or folder."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Only the log is cleared between cases. The rest of the state is carried over, so a drop that
    // wrongly took effect fails its own case and may fail later ones too.
    app.log.clear();
    app.tab = c.tab;
    frame();
    // The "Log:" label is drawn on every tab and lies outside the drop zones, so it serves the
    // cases without one.
    drop_at(c.zone ? middle_of(*c.zone) : middle_of("Log:"), c.paths);
    EXPECT_EQ(log_lines(app.log), std::vector<std::string>{"Drop ignored: " + c.line});
    EXPECT_FALSE(app.filesystem.upload_source_dir);
    EXPECT_FALSE(app.filesystem.extract_output_dir);
    EXPECT_EQ(app.config_editor.status_message, "(not loaded)");
    EXPECT_FALSE(app.config_editor.error_message);
  }
}

// A job running changes nothing for the folders and the file a drop brings (the buttons that
// bring them stay enabled too); a close waiting for the job takes nothing.
TEST_F(FileDrop, DuringAJobAndWhileClosing) {
  app.tab = Tab::Filesystem;
  frame();
  const ImVec2 at = middle_of(ui::DropZone::UploadSource);
  // The child has to outlast both drops: the expected line below dereferences running, which has a
  // value only while a job is in progress.
  app.runner.start(VEXLO_RUNNER_CHILD, {"sleep:1500"}, std::nullopt);
  const fs::path source = folder("source");
  drop_at(at, {source});
  EXPECT_EQ(app.filesystem.upload_source_dir, source);

  // Set directly, without a close request, and cleared again before the wait for the job's end.
  app.closing = true;
  drop_at(at, {folder("other")});
  EXPECT_EQ(app.filesystem.upload_source_dir, source);
  // Only the last line is compared, since the job may have written lines of its own before it.
  const auto lines = log_lines(app.log);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Drop ignored: the window closes once " + *app.runner.running + " has finished.");
  app.closing = false;
  run_until_idle();
}

// Only what is in view takes a drop: the part of a place that its scroll area hides does not.
TEST(DropZones, OnlyTheVisiblePartOfAPlaceCounts) {
  testing::UiHarness h;
  h.frame([](ui::Frame&) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::BeginChild("scroll", ImVec2(300, 100));
    // 250 points tall in a scroll area of 100, so the lower 150 are hidden. The zone marked next
    // takes the rectangle of this item, not that of the area around it.
    ImGui::Dummy(ImVec2(200, 250));
    ui::mark_drop_zone(ui::DropZone::UploadSource);
    ImGui::EndChild();
    // Lies directly below the scroll area, at a height the first item would still cover if it were
    // not cut. A point here therefore tells whether the hidden part was left out.
    ImGui::Dummy(ImVec2(50, 50));
    ui::mark_drop_zone(ui::DropZone::ExtractOutput);
    ImGui::End();
  });
  const auto& zones = h.last_frame().drop_zones;
  ASSERT_EQ(zones.size(), 2u);
  const float child_bottom = zones[0].max.y;
  // 100 points of scroll area, with up to 10 allowed for the window's padding above it.
  EXPECT_LE(child_bottom, 110.0f) << "cut at the scroll area's edge, 100 points down";
  EXPECT_EQ(ui::drop_zone_at(zones, ImVec2(10, 50)), ui::DropZone::UploadSource);
  EXPECT_EQ(ui::drop_zone_at(zones, ImVec2(10, zones[1].min.y + 5)), ui::DropZone::ExtractOutput);
  // Inside the scroll area, which is 300 wide, but beyond the item's 200.
  EXPECT_EQ(ui::drop_zone_at(zones, ImVec2(250, 50)), std::nullopt) << "right of the dummy";
  EXPECT_EQ(ui::drop_zone_at(zones, ImVec2(10, zones[1].max.y + 5)), std::nullopt);
}

}  // namespace
}  // namespace vexlo::test
