// The whole window, drawn headless, over a distribution folder of the test's own: the
// sibling tools are a recording helper copied in under their names, the dialogs answer
// from a script, and jobs are real child processes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/scripted_dialogs.h"
#include "support/eventually.h"
#include "support/scratch_dir.h"
#include "support/tool_calls.h"
#include "support/ui_harness.h"

namespace vexlo::test {

namespace fs = std::filesystem;

inline const fs::path kRecorder = VEXLO_TOOL_RECORDER;

// Holds the Config Editor's worker before its work until released (at the latest when it
// goes), so that a test sees the window while the work is in progress.
class HeldWorker {
 public:
  explicit HeldWorker(ConfigEditorState& state) : future_(promise_.get_future().share()) {
    state.worker_gate = [future = future_] { future.wait(); };
  }
  ~HeldWorker() { release(); }
  void release() {
    if (!released_) promise_.set_value();
    released_ = true;
  }

 private:
  std::promise<void> promise_;
  std::shared_future<void> future_;
  bool released_ = false;
};

class DistFixture : public ::testing::Test {
 protected:
  DistFixture() {
    app.dist_dir = [d = dist.path()] { return d; };
    auto scripted = std::make_unique<ScriptedDialogs>();
    dialogs = scripted.get();
    app.dialogs = std::move(scripted);
  }

  const fs::path& dir() const { return dist.path(); }

  // Puts the recording helper into the distribution under `name`.
  void install(const std::string& name) {
    fs::copy_file(kRecorder, dir() / name, fs::copy_options::overwrite_existing);
  }

#if defined(VEXLO_SIM_UPDATE) && defined(VEXLO_SIM_UPLOAD) && defined(VEXLO_SIM_EXTRACT)
  // The simulated device's three tools, a firmware image, and `factory_json` as the file
  // system's one document to upload.
  void install_simulated_device(const std::string& factory_json) {
    for (const fs::path& tool : {fs::path(VEXLO_SIM_UPDATE), fs::path(VEXLO_SIM_UPLOAD), fs::path(VEXLO_SIM_EXTRACT)})
      fs::copy_file(tool, dir() / tool.filename());
    std::string image(8192, '\x5A');
    image[0] = '\xE9';
    write_bytes(dir() / "bin" / "firmware.bin", image);
    write_bytes(dir() / "data" / "factory_config.json", factory_json);
  }
  // The board on the simulated device's port: the MAC it reports.
  void board(const char* mac) { write_bytes(dir() / "device" / "mac", std::string(mac) + "\n"); }
#endif

  // Every start of the tool installed as `name`, in order.
  std::vector<ToolCall> calls(const std::string& name) const { return read_tool_calls(dir(), name); }

  void frame() {
    h.frame([&](ui::Frame& f) { app.update(f); });
  }
  bool click(std::string_view label) {
    return h.click_item(label, [&](ui::Frame& f) { app.update(f); });
  }
  const testing::DrawnItem* find(std::string_view label) const { return h.find(label); }
  bool shown(std::string_view label) const { return h.find(label) != nullptr; }
  bool enabled(std::string_view label) const {
    const auto* item = h.find(label);
    EXPECT_NE(item, nullptr) << "\"" << label << "\" is not drawn";
    return item && item->enabled;
  }
  // The labels of the last frame drawn in `color`, in order.
  std::vector<std::string> texts_in(ImU32 color) const {
    std::vector<std::string> out;
    for (const auto& item : h.items())
      if (item.kind == item_hooks::Kind::Text && item.color == color) out.push_back(item.label);
    return out;
  }

  // Waits until the clock is in a later second than now. An extraction names its folder
  // after the second it starts in, and the simulated tool its files after the second it
  // runs in: without this, a second extraction right after a first can land in the same
  // folder beside the first one's files, and which of them is picked up is up to the
  // order the file system lists them in.
  static void next_second() {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    while (floor<seconds>(system_clock::now()) == now) std::this_thread::sleep_for(milliseconds(20));
  }

  // Draws frames a few milliseconds apart, as the window would, until `condition` holds;
  // false when it still does not after `limit`.
  template <class Condition>
  bool frames_until(Condition&& condition, std::chrono::steady_clock::duration limit) {
    return eventually(condition, limit, [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      frame();
    });
  }

  // Draws frames until file work of ours (a staging) has finished and the job it started,
  // or the one in progress, has ended and its exit line is in the log.
  void run_until_idle() {
    frames_until([&] { return !app.busy(); }, std::chrono::seconds(60));
    ASSERT_FALSE(app.busy()) << "the job did not end within a minute; log:\n" << app.log.text();
    frame();
  }

  // Waits for the Config Editor's file work (a load, a write, a pick-up) on its worker and
  // takes the result in, as the next frame would.
  void finish_file_work() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (finish_config_file_work(app.config_editor, app.runner) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(app.config_editor.file_work) << "the Config Editor's file work did not finish within 30 s";
  }

  testing::UiHarness h;
  ToolApp app;
  ScratchDir dist;
  ScriptedDialogs* dialogs = nullptr;
};

}  // namespace vexlo::test
