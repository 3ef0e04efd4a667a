// The Config Editor's document work without a window: the loads, the extraction's pick-up
// and the upload's writing of data/ against real files, with real child processes for the
// tools (the recording helper installed under their names).
#include "config/config_documents.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/path_text.h"
#include "runner/job_runner.h"
#include "support/eventually.h"
#include "support/scratch_dir.h"
#include "support/small_volume.h"
#include "support/tool_calls.h"

namespace vexlo::test {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& bytes) { test::write_bytes(path, bytes); }
std::string read(const fs::path& path) { return test::read_bytes(path); }

// A distribution folder of the test's own, a runner and the documents, as the window holds
// them, and the steps its frames take: the file work taken in once finished, a job's exit
// code passed on (upload_ended).
class ConfigModel : public ::testing::Test {
 protected:
  ConfigEditorModel& state() { return model; }
  const fs::path& dir() const { return dist.path(); }

  // Puts the recording helper into the distribution under `name`.
  void install(const std::string& name) {
    fs::copy_file(VEXLO_TOOL_RECORDER, dir() / name, fs::copy_options::overwrite_existing);
  }
  std::vector<ToolCall> calls(const std::string& name) const { return read_tool_calls(dir(), name); }

  // Waits for the file work on the worker (a load, a write, a pick-up) and takes the result
  // in, as the next frame would.
  void finish_file_work() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (finish_config_file_work(model, runner) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(model.file_work) << "the Config Editor's file work did not finish within 30 s";
  }

  // The file work, then the job it started (or the one in progress) to its exit line.
  void run_until_idle() {
    finish_file_work();
    RunnerEvent event;
    const bool idle = eventually([&] { return !runner.running; }, std::chrono::seconds(60),
                                 [&] {
                                   if (runner.receive(event) != TryRecv::Value)
                                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                   else if (const auto* exited = std::get_if<Exited>(&event))
                                     upload_ended(model, exited->code);
                                 });
    ASSERT_TRUE(idle) << "the job did not end within a minute";
  }

  ScratchDir dist;
  JobRunner runner;
  ConfigEditorModel model;
};

// The pick-up reads the files whose names match, case-sensitively, and says what it found.
TEST_F(ConfigModel, PickUpRulesAgainstARealFolder) {
  const fs::path out = dir() / "extracted" / "editor_x";
  write(out / "factory_config_1.json", "{\"f\": 1}");
  write(out / "current_config_.json", "[\r\n]");
  write(out / "factory_config.json", "not picked: no underscore after config");
  write(out / "Factory_config_2.json", "not picked: capital F");
  write(out / "factory_config_3.JSON", "not picked: upper-case extension");
  write(out / "current_config_bad.json", std::string("\xFF\xFE not UTF-8"));
  fs::create_directories(out / "current_config_folder.json");
#ifndef _WIN32
  // A named pipe no one writes to: skipped like the folder, without waiting for a writer.
  ASSERT_EQ(::mkfifo((out / "factory_config_pipe.json").c_str(), 0644), 0);
#endif
  state().pending_extract_dir = out;
  state().factory.validation = ValidationResult::valid();
  state().current.validation = ValidationResult::invalid("x");
  state().active_doc = ConfigDoc::Current;
  state().error_message = "kept";

  pick_up_extraction(state(), runner);
  finish_file_work();
  EXPECT_EQ(state().factory.text, "{\"f\": 1}");
  EXPECT_EQ(state().current.text, "[\r\n]");
  EXPECT_EQ(state().status_message, "Loaded from " + path_display(out) + " (factory current)");
  EXPECT_FALSE(state().pending_extract_dir);
  EXPECT_EQ(state().factory.validation, ValidationResult{});
  EXPECT_EQ(state().current.validation, ValidationResult{});
  EXPECT_EQ(state().active_doc, ConfigDoc::Current) << "the pick-up moves no document";
  EXPECT_EQ(state().error_message, "kept");

  const struct {
    std::vector<std::string> files;
    std::string suffix;
  } cases[] = {
      {{"factory_config_a.json"}, " (factory )"},
      {{"current_config_a.json"}, " (current)"},
      {{"settings.json", "factory_config_a.txt"}, ""},
  };
  for (const auto& c : cases) {
    const fs::path dir2 = dir() / "extracted" / ("case" + std::to_string(&c - cases));
    fs::create_directories(dir2);
    for (const auto& f : c.files) write(dir2 / f, "{}");
    state().pending_extract_dir = dir2;
    pick_up_extraction(state(), runner);
    finish_file_work();
    if (c.suffix.empty())
      EXPECT_EQ(state().status_message, "Extract produced no config files in " + path_display(dir2));
    else EXPECT_EQ(state().status_message, "Loaded from " + path_display(dir2) + c.suffix);
  }

  state().pending_extract_dir = dir() / "never made";
  pick_up_extraction(state(), runner);
  finish_file_work();
  EXPECT_EQ(state().status_message, "Extract produced no config files in " + path_display(dir() / "never made"));
}

TEST_F(ConfigModel, ExtractionFolderThatCannotBeMadeStartsNothing) {
  install("extract_config.exe");
  write(dir() / "extracted", "a file in the way");
  state().status_message = "before";
  start_extraction(state(), runner, dir(), 1741944605);
  ASSERT_TRUE(state().error_message);
  // The file in the way is named, as what it is, not as "File exists" of a folder that is not there.
  EXPECT_EQ(*state().error_message, "Failed to create " + path_display(dir() / "extracted" / "editor_20250314_093005") +
                                        ": " + path_display(dir() / "extracted") +
                                        " is a file where a folder is needed");
  EXPECT_EQ(state().status_message, "before");
  EXPECT_FALSE(state().pending_extract_dir);
  EXPECT_FALSE(runner.running);
}

TEST_F(ConfigModel, LoadRoutesByNameAndKeepsTheBytes) {
  const std::string bytes = "\xEF\xBB\xBF{\r\n\t\"emoji\": \"\xF0\x9F\x98\x80\"  \r\n}\r\n  ";
  const struct {
    const char* name;
    ConfigDoc active_before;
    ConfigDoc target;
    ConfigDoc active_after;
    const char* status;
  } cases[] = {
      {"factory_vs_current.json", ConfigDoc::Current, ConfigDoc::Factory, ConfigDoc::Factory, "Loaded factory from "},
      {"Factory_config_a.JSON", ConfigDoc::Current, ConfigDoc::Factory, ConfigDoc::Factory, "Loaded factory from "},
      {"my-CURRENT.json", ConfigDoc::Factory, ConfigDoc::Current, ConfigDoc::Current, "Loaded current from "},
      {"settings.json", ConfigDoc::Current, ConfigDoc::Current, ConfigDoc::Current, "Loaded into active view from "},
      {"settings.json", ConfigDoc::Factory, ConfigDoc::Factory, ConfigDoc::Factory, "Loaded into active view from "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state() = ConfigEditorModel{};
    state().factory.validation = state().current.validation = ValidationResult::valid();
    state().error_message = "old";
    state().active_doc = c.active_before;
    const fs::path file = dir() / "in dir \u00e9" / c.name;
    write(file, bytes);
    load_config_file(state(), file);
    finish_file_work();
    EXPECT_EQ(state().text(c.target), bytes);
    EXPECT_EQ(state().text(c.target == ConfigDoc::Factory ? ConfigDoc::Current : ConfigDoc::Factory), "");
    EXPECT_EQ(state().validation(c.target), ValidationResult{});
    EXPECT_EQ(state().validation(c.target == ConfigDoc::Factory ? ConfigDoc::Current : ConfigDoc::Factory),
              ValidationResult::valid());
    EXPECT_EQ(state().active_doc, c.active_after);
    EXPECT_EQ(state().status_message, c.status + path_display(file));
    EXPECT_FALSE(state().error_message);
  }
}

TEST_F(ConfigModel, LoadFailuresLeaveTheDocumentsAlone) {
  write(dir() / "latin1_factory.json", "{\"caf\xE9\": 1}");
  write(dir() / "nul_factory.json", std::string("{}\0{}", 5));
  fs::create_directories(dir() / "folder_factory.json");
  struct Case {
    fs::path path;
    std::string message_start;
  };
  std::vector<Case> cases = {
      {dir() / "latin1_factory.json", "Read failed: stream did not contain valid UTF-8"},
      {dir() / "nul_factory.json", "Read failed: the file contains a NUL character"},
      {dir() / "folder_factory.json", "Read failed: "},
      {dir() / "missing_factory.json", "Read failed: "},
  };
#ifndef _WIN32
  // Files whose reading waits: a named pipe no one writes to, and a kernel log (when this
  // system lets us open it). They are refused at once, named, instead of freezing the window.
  ASSERT_EQ(::mkfifo((dir() / "pipe_factory.json").c_str(), 0644), 0);
  cases.push_back({dir() / "pipe_factory.json",
                   "Read failed: " + path_display(dir() / "pipe_factory.json") + ": a named pipe, not a regular file"});
  if (::access("/proc/kmsg", R_OK) == 0) {
    fs::create_symlink("/proc/kmsg", dir() / "kmsg_factory.json");
    cases.push_back({dir() / "kmsg_factory.json", "Read failed: "});
  }
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(path_display(c.path));
    state().factory.text = "kept";
    state().status_message = "status";
    load_config_file(state(), c.path);
    finish_file_work();
    ASSERT_TRUE(state().error_message);
    EXPECT_EQ(state().error_message->rfind(c.message_start, 0), 0u) << *state().error_message;
    EXPECT_EQ(state().factory.text, "kept");
    EXPECT_EQ(state().status_message, "status");
    if (c.path.filename() == "missing_factory.json") {
      EXPECT_NE(state().error_message->find(" (os error "), std::string::npos) << "the system's own error";
    }
  }
}

TEST_F(ConfigModel, UploadChecksInOrderAndStopsAtTheFirstFailure) {
  install("upload_filesystem.exe");
  const fs::path data = dir() / "data";
  const struct {
    const char* name;
    std::string factory, current;
    bool include;
    std::function<void()> arrange;
    std::string message;  // start of error_message; empty: the upload starts
    ConfigDoc active_after;
  } cases[] = {
      {"factory invalid", "{", "{}", true, [] {}, "factory_config.json is not valid JSON \u2014 fix before upload.",
       ConfigDoc::Factory},
      {"current invalid", "{}", "[1,]", true, [] {},
       "current_config.json is not valid JSON \u2014 fix or uncheck \"Include current_config.json\".",
       ConfigDoc::Current},
      {"current invalid but left out", "{}", "[1,]", false, [] {}, "", ConfigDoc::Factory},
      {"data is a file", "{}", "{}", true, [&] { write(data, "file"); },
       "Failed to write factory_config.json: " + path_display(data) + " is a file where a folder is needed",
       ConfigDoc::Factory},
      {"current is a folder", "{}", "{}", true, [&] { fs::create_directories(data / "current_config.json"); },
       "Failed to write current_config.json: ", ConfigDoc::Factory},
      {"stale current is a folder", "{}", "{}", false,
       [&] { fs::create_directories(data / "current_config.json" / "x"); },
       "Failed to remove existing current_config.json: ", ConfigDoc::Factory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data);
    fs::remove(dir() / "upload_filesystem.exe.calls");
    state() = ConfigEditorModel{};
    state().factory.text = c.factory;
    state().current.text = c.current;
    state().include_current = c.include;
    state().active_doc = c.active_after == ConfigDoc::Factory ? ConfigDoc::Current : ConfigDoc::Factory;
    state().error_message = "earlier";
    c.arrange();
    validate_and_upload(state(), runner, dir());
    finish_file_work();
    if (c.message.empty()) {
      EXPECT_FALSE(state().error_message);
      ASSERT_TRUE(runner.running);
      run_until_idle();
      EXPECT_EQ(calls("upload_filesystem.exe").size(), 1u);
      continue;
    }
    ASSERT_TRUE(state().error_message);
    EXPECT_EQ(state().error_message->rfind(c.message, 0), 0u) << *state().error_message;
    if (c.message.back() == ' ') {
      EXPECT_NE(state().error_message->find(" (os error "), std::string::npos);
    }
    EXPECT_FALSE(runner.running);
    if (c.message.rfind("factory", 0) == 0 || c.message.rfind("current", 0) == 0) {
      EXPECT_EQ(state().active_doc, c.active_after);
      EXPECT_FALSE(fs::exists(data)) << "nothing written";
    }
  }
  EXPECT_EQ(state().factory.validation, ValidationResult::valid());
}

// What reaches data/ is the documents' bytes exactly; a stale current_config.json goes,
// read-only or not, when it is left out; other staged files stay.
TEST_F(ConfigModel, UploadWritesExactBytesAndStartsTheTool) {
  install("upload_filesystem.exe");
  const fs::path data = dir() / "data";
  write(data / "notes.txt", "staged earlier");
  state().factory.text = "{\r\n\t\"a\": \"\xF0\x9F\x98\x80\"\r\n}  ";
  state().current.text = "[\n  1\n]\n\n";
  validate_and_upload(state(), runner, dir());
  run_until_idle();
  EXPECT_EQ(read(data / "factory_config.json"), state().factory.text);
  EXPECT_EQ(read(data / "current_config.json"), state().current.text);
  EXPECT_EQ(read(data / "notes.txt"), "staged earlier");

  fs::permissions(data / "current_config.json", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  state().include_current = false;
  state().current.text = "not JSON at all";
  validate_and_upload(state(), runner, dir());
  run_until_idle();
  EXPECT_FALSE(fs::exists(data / "current_config.json"));
  EXPECT_FALSE(state().error_message);

  const auto runs = calls("upload_filesystem.exe");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].args, (std::vector<std::string>{"--silent"}));
  EXPECT_EQ(runs[1].cwd, path_display(dir()));
}

// A full disk while the documents are written: the old files in data/ keep every byte,
// the message names the file, no temporary file stays and the tool is not started.
TEST_F(ConfigModel, AFullDiskKeepsTheOldDocumentsWhole) {
#ifdef _WIN32
  GTEST_SKIP() << "no small volume to fill on Windows: the disk-full case runs on Linux";
#else
  install("upload_filesystem.exe");
  const fs::path data = dir() / "data";
  SmallVolume volume(data, "size=64k,mode=0755");
  if (!volume.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (" << volume.why() << "): needs root";
  const std::string old_factory = "{\"serial\": \"A-1\", \"calibration\": [1, 2, 3]}";
  write(data / "factory_config.json", old_factory);
  write(data / "current_config.json", "{\"old\": true}");
  const struct {
    const char* name;
    std::string factory, current;
    std::string message;
  } cases[] = {
      {"factory too big", "[" + std::string(200000, ' ') + "]", "[]",
       "Failed to write factory_config.json: No space left on device (os error 28)"},
      {"current too big", "{}", "[" + std::string(200000, ' ') + "]",
       "Failed to write current_config.json: No space left on device (os error 28)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state().factory.text = c.factory;
    state().current.text = c.current;
    validate_and_upload(state(), runner, dir());
    finish_file_work();
    ASSERT_TRUE(state().error_message);
    EXPECT_EQ(*state().error_message, c.message);
    EXPECT_FALSE(runner.running);
    EXPECT_EQ(read(data / "current_config.json"), "{\"old\": true}");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"current_config.json", "factory_config.json"}));
  }
  EXPECT_EQ(read(data / "factory_config.json"), "{}") << "the first document written whole in the second case";
  EXPECT_TRUE(calls("upload_filesystem.exe").empty());
#endif
}

// The documents replace what is at their names in data/ and nothing beyond it: a link there
// to a file elsewhere is replaced, the file it points to is left alone. What a killed
// staging or write left behind under our temporary names goes before the upload packs it.
TEST_F(ConfigModel, UploadReplacesLinksAndLeavesNoTemporaryFileBehind) {
  install("upload_filesystem.exe");
  const fs::path data = dir() / "data";
  const fs::path outside = dir() / "outside" / "settings.json";
  write(outside, "{\"outside\": true}");
  write(data / ".vexlo-copy-4242-7.tmp", std::string(100000, 'x'));  // an older version's, after kill -9
  write(data / ".vexlo-tmp-4242-0.tmp", "half a document");
  write(data / ".vexlo-tmp-notes.txt", "the operator's: not one of our names");
  std::error_code linked;
  fs::create_symlink(outside, data / "factory_config.json", linked);
  if (linked) GTEST_SKIP() << "this system makes no file links here: " << linked.message();
  state().factory.text = "{\"new\": 1}";
  state().current.text = "[]";
  validate_and_upload(state(), runner, dir());
  run_until_idle();
  EXPECT_FALSE(state().error_message) << *state().error_message;
  EXPECT_EQ(read(outside), "{\"outside\": true}") << "written through the link";
  EXPECT_FALSE(fs::is_symlink(data / "factory_config.json"));
  EXPECT_EQ(read(data / "factory_config.json"), "{\"new\": 1}");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(data)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".vexlo-tmp-notes.txt", "current_config.json", "factory_config.json"}));
  EXPECT_EQ(calls("upload_filesystem.exe").size(), 1u);
}

}  // namespace
}  // namespace vexlo::test
