// A seeded random walk of an operator through the whole window: clicks on whatever control
// a frame drew enabled, keys, typing, tab switches, Clear log, Stop and its answers, drops,
// window sizes and idle frames, while the real simulated tools run in each fault mode (and
// a stand-in that floods progress updates and long lines). After every action the window
// must still hold together: the log equals a model fed the same runner events, every job
// has one exit line, a flash that was not stopped leaves the device with the image, data/
// holds only whole files, the documents change only by an edit, and no control lies
// outside the window or over another.
//
// VEXLO_WALK_ACTIONS sets the actions of a walk (300 by default); the disabled WindowWalkLoop walks seed
// after seed for VEXLO_WALK_SECONDS from VEXLO_WALK_SEED on (scripts/fuzz runs it).
// A failure names the seed, the action and the actions before it; VEXLO_WALK_TRACE=1 says
// every action as it starts, for a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/file_drop.h"
#include "imgui_internal.h"
#include "platform/file_ops.h"
#include "platform/path_text.h"
#include "support/eventually.h"
#include "support/scratch_dir.h"
#include "support/ui_harness.h"

namespace vexlo::test {
namespace {

namespace fs = std::filesystem;
using testing::DrawnItem;
using testing::UiHarness;

const fs::path kSimTools[] = {VEXLO_SIM_UPDATE, VEXLO_SIM_UPLOAD, VEXLO_SIM_EXTRACT};
const fs::path kSampleSource = VEXLO_SAMPLE_SOURCE;
const fs::path kFloodTool = VEXLO_RUNNER_CHILD;
constexpr const char* kFaultModes[] = {"", "slow", "no-download-mode", "garbage", "slow,garbage"};
constexpr const char* kTyped[] = {"a", " ", "{\"k\": 1}", "\u00E9\u00DF\u20AC\u00FC", "Ger\u00E4t \u56FA\u4EF6", "\n",
                                  "writ", "0x", "\u00C4\u00D6\u00DC"};

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

// What the log must hold, built from the runner's events as the walk sees them taken, the
// clears the walk made and the lines its drops were answered with.
class LogModel {
 public:
  void clear() {
    text_.clear();
    kinds_.clear();
  }
  void take(const RunnerEvent& event, const LineRun& run) {
    if (!run.text.empty()) {
      // Lines of one stream, each followed by its LF.
      for (std::size_t at = 0; at < run.text.size();) {
        const std::size_t lf = run.text.find('\n', at);
        line(run.stream == OutputStream::Stderr, run.text.substr(at, lf - at));
        at = lf + 1;
      }
      return;
    }
    if (const auto* info = std::get_if<Info>(&event)) lines(info->text, LineKind::Plain);
    if (const auto* out = std::get_if<Stdout>(&event)) lines(out->text, LineKind::Plain);
    if (const auto* err = std::get_if<Stderr>(&event)) {
      for (std::size_t at = 0;;) {
        const std::size_t lf = err->text.find('\n', at);
        line(true, std::string_view(err->text).substr(at, lf == std::string::npos ? lf : lf - at));
        if (lf == std::string::npos) break;
        at = lf + 1;
      }
    }
    if (const auto* exited = std::get_if<Exited>(&event))
      add("--- " + exited->label + " exited with code " + std::to_string(exited->code) + " ---",
          exited->code == 0 ? LineKind::ExitOk : LineKind::ExitFailed);
  }
  void add(std::string_view text, LineKind kind) {
    text_.append(text);
    text_.push_back('\n');
    kinds_.push_back(kind);
  }
  const std::string& text() const { return text_; }
  const std::vector<LineKind>& kinds() const { return kinds_; }

 private:
  void line(bool stderr_line, std::string_view text) {
    if (stderr_line) add(std::string("! ").append(text), LineKind::Stderr);
    else add(text, LineKind::Plain);
  }
  // A text with line feeds in it is as many lines.
  void lines(std::string_view text, LineKind kind) {
    for (std::size_t at = 0;;) {
      const std::size_t lf = text.find('\n', at);
      add(text.substr(at, lf == std::string_view::npos ? lf : lf - at), kind);
      if (lf == std::string_view::npos) break;
      at = lf + 1;
    }
  }
  std::string text_;
  std::vector<LineKind> kinds_;
};

// The native dialogs, answered at random with folders and files made for the answer.
class WalkDialogs : public NativeDialogs {
 public:
  WalkDialogs(std::mt19937_64& rng, fs::path root, std::function<void(const std::string&)> offered)
      : rng_(rng), root_(std::move(root)), offered_(std::move(offered)) {}

  DialogResult pick_folder(const std::string&, const fs::path&) override {
    ++shown;
    if (pick(4) == 0) return {};
    const fs::path dir = root_ / ("folder " + std::to_string(++made_) + " \u00FCber");
    fs::create_directories(dir);
    switch (pick(4)) {
      case 0: break;  // empty: an upload refuses it, an extraction fills it
      case 1: write(dir / "factory_config.json", read_bytes(kSampleSource / "factory_config.json")); break;
      default:
        for (const char* name : {"factory_config.json", "current_config.json"})
          write(dir / name, read_bytes(kSampleSource / name));
        write(dir / "sub" / "notes.txt", "a file in a sub-folder\n");
    }
    return {dir, {}};
  }
  DialogResult open_file(const std::string&, const DialogFilter&, const fs::path&) override {
    ++shown;
    if (pick(4) == 0) return {};
    const fs::path file = root_ / ("file " + std::to_string(++made_) + ".json");
    static const std::string kTexts[] = {"{\n  \"name\": \"vexlo\"\n}\n", "\xEF\xBB\xBF{\"bom\": true}\n",
                                         "{\"tab\": \"a\tb\"}\r\n", "not json at all", ""};
    write(file, kTexts[pick(std::size(kTexts))]);
    if (pick(8) == 0) fs::remove(file);  // gone before it is read
    return {file, {}};
  }
  DialogResult save_file(const std::string&, const std::string& file_name, const DialogFilter&,
                         const fs::path&) override {
    ++shown;
    if (pick(3) == 0) return {};
    return {root_ / ("saved " + std::to_string(++made_) + " " + file_name), {}};
  }

  // A file or folder to drop on the window.
  fs::path drop_path() {
    switch (pick(4)) {
      case 0: return pick_folder("drop", root_).path.value_or(root_);
      case 1: return open_file("drop", {}, root_).path.value_or(root_ / "none.json");
      case 2: {
        const fs::path file = root_ / "picture.png";
        write(file, "\x89PNG");
        return file;
      }
      default: return root_ / "missing folder";
    }
  }

  int shown = 0;

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  void write(const fs::path& path, const std::string& bytes) {
    write_bytes(path, bytes);
    offered_(bytes);
  }
  std::mt19937_64& rng_;
  fs::path root_;
  std::function<void(const std::string&)> offered_;
  int made_ = 0;
};

ImRect visible(const DrawnItem& item) {
  ImRect r(item.min, item.max);
  r.ClipWithFull(ImRect(item.clip_min, item.clip_max));
  return r;
}

std::string describe(const DrawnItem& item) {
  char buf[160];
  std::snprintf(buf, sizeof buf, " at (%.1f, %.1f)-(%.1f, %.1f)", item.min.x, item.min.y, item.max.x, item.max.y);
  return "\"" + item.label + "\"" + buf;
}

class Walk {
 public:
  explicit Walk(std::uint64_t seed)
      : seed_(seed),
        rng_(seed),
        scale_(seed % 2 == 0 ? 1.0f : 1.5f),
        h_(ImVec2(960 * scale_, 720 * scale_), scale_) {
    dist_ = scratch_.path() / "dist";
    fs::create_directories(dist_ / "bin");
    std::string image(96 * 1024, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 131 + seed) % 251);
    image[0] = '\xE9';
    write_bytes(dist_ / "bin" / "firmware.bin", image);
    image_ = image;
    install_tools(std::nullopt);
    for (const char* name : {"factory_config.json", "current_config.json"})
      offered_.insert(read_bytes(kSampleSource / name));
    app_.dist_dir = [d = dist_] { return d; };
    auto dialogs = std::make_unique<WalkDialogs>(rng_, scratch_.path() / "answers",
                                                 [this](const std::string& bytes) { offered_.insert(bytes); });
    dialogs_ = dialogs.get();
    app_.dialogs = std::move(dialogs);
    app_.event_tap = [this](const RunnerEvent& event, const LineRun& run) {
      model_.take(event, run);
      if (const auto* exited = std::get_if<Exited>(&event)) ended(*exited);
    };
  }

  // Walks `actions` steps; false once a check failed (the failures say what and where).
  bool run(std::uint64_t actions) {
    const auto start = std::chrono::steady_clock::now();
    const auto stop_clock = [&] { seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    for (step_ = 0; step_ < actions; ++step_) {
      act();
      if (!check()) {
        stop_clock();
        return false;
      }
    }
    // Let the last job end (stopping it when it would take long) and check once more.
    finish();
    stop_clock();
    return check();
  }
  double seconds() const { return seconds_; }
  // What the walk got to do, for its summary line.
  std::string summary() const {
    return std::to_string(frames_) + " frames, " + std::to_string(starts_) + " jobs, " + std::to_string(clears_) +
           " clears (" + std::to_string(live_clears_) + " under a live row), " + std::to_string(dialogs_->shown) +
           " dialogs, " + std::to_string(stops_) + " stops asked";
  }
  std::uint64_t steps() const { return step_; }

 private:
  // ----- the tools

  // The simulated tools in a fault mode, or the flood stand-in under one tool's name.
  void install_tools(std::optional<std::size_t> flood) {
    for (std::size_t i = 0; i < std::size(kSimTools); ++i) {
      const fs::path to = dist_ / kSimTools[i].filename();
      fs::copy_file(flood == i ? kFloodTool : kSimTools[i], to, fs::copy_options::overwrite_existing);
    }
    flooded_ = flood ? std::optional<std::string>(kSimTools[*flood].filename().string()) : std::nullopt;
  }
  void configure() {
    if (app_.runner.running) return;
    const std::size_t mode = pick(std::size(kFaultModes));
    fs::create_directories(dist_ / "device");
    if (*kFaultModes[mode]) write_bytes(dist_ / "device" / "fault", kFaultModes[mode]);
    else fs::remove(dist_ / "device" / "fault");
    install_tools(pick(4) == 0 ? std::optional<std::size_t>(pick(std::size(kSimTools))) : std::nullopt);
    note("tools: fault \"" + std::string(kFaultModes[mode]) + "\"" + (flooded_ ? ", flood as " + *flooded_ : ""));
  }

  // ----- input

  void frame() {
    const bool was_running = app_.runner.running.has_value();
    exits_this_frame_ = 0;
    h_.frame([&](ui::Frame& f) { app_.update(f); });
    ++frames_;
    // Clear log empties the log after the frame took in the runner's events, so in a frame
    // that may have pressed it the log is empty exactly when it did.
    if (may_clear_ && app_.log.empty() && !model_.text().empty()) {
      model_.clear();
      ++clears_;
      live_clears_ += app_.job.live_text.empty() ? 0 : 1;
    }
    const bool running = app_.runner.running.has_value();
    if (running && (!was_running || exits_this_frame_ > 0)) started(*app_.runner.running);
    if (running && app_.runner.stopping() && !job_stopped_) {
      job_stopped_ = true;
      ++stops_;
    }
    for (const std::string& text : {app_.config_editor.factory_text, app_.config_editor.current_text})
      offered_.insert(text);
  }
  void frames(int n, std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
    for (int i = 0; i < n; ++i) {
      if (pause.count() > 0) std::this_thread::sleep_for(pause);
      frame();
    }
  }
  // A click at `at` on `item`, the walk's aim.
  void click(ImVec2 at, const DrawnItem* item) {
    h_.move_mouse(at);
    frame();
    may_clear_ = item && item->label == "Clear log";
    h_.mouse_button(0, true);
    frame();
    h_.mouse_button(0, false);
    frame();
    may_clear_ = false;
  }
  bool click_label(const std::string& label) {
    const DrawnItem* item = h_.find(label);
    if (!item || !item->enabled) return false;
    note("click \"" + label + "\"");
    const DrawnItem copy = *item;
    click(copy.center(), &copy);
    return true;
  }
  // Pressed for a frame and released the next, as the harness's chord does.
  void chord(ImGuiKey key, bool ctrl, bool shift, const char* name) {
    note(std::string("key ") + (ctrl ? "Ctrl+" : "") + (shift ? "Shift+" : "") + name);
    // Space and Enter press the control with the focus frame.
    const DrawnItem* clear = h_.find("Clear log");
    may_clear_ = (key == ImGuiKey_Space || key == ImGuiKey_Enter) && clear && clear->id == GImGui->NavId;
    h_.modifiers(ctrl, shift);
    h_.key(key, true);
    frame();
    h_.key(key, false);
    h_.modifiers(false, false);
    frame();
    may_clear_ = false;
  }
  void native(int code, bool ctrl, bool shift, const char* name) {
    note(std::string("key ") + (ctrl ? "Ctrl+" : "") + (shift ? "Shift+" : "") + name);
    h_.modifiers(ctrl, shift);
    h_.native_key(code, true);
    frame();
    h_.native_key(code, false);
    h_.modifiers(false, false);
    frame();
  }
  // ----- one action

  void act() {
    if (!app_.runner.running) device_before_ = read_bytes(dist_ / "device" / "firmware.bin");
    const std::size_t kind = pick(100);
    if (kind < 34) return click_any();
    if (kind < 52) return key_action();
    if (kind < 58) {
      const std::string text = kTyped[pick(std::size(kTyped))];
      note("type \"" + text + "\"");
      h_.type(text);
      return frames(2);
    }
    if (kind < 62) {
      static const char* kTabs[] = {"Firmware", "Filesystem", "Config Editor"};
      click_label(kTabs[pick(3)]);
      return;
    }
    if (kind < 66) {
      click_label("Clear log");
      return;
    }
    if (kind < 72) return stop_action();
    if (kind < 76) return drop();
    if (kind < 80) return resize();
    if (kind < 84) return configure();
    // Frames with no input while the tools go on.
    const int n = 1 + static_cast<int>(pick(12));
    note("idle " + std::to_string(n) + " frames");
    frames(n, std::chrono::milliseconds(15));
  }

  void click_any() {
    std::vector<DrawnItem> targets;
    for (const DrawnItem& item : h_.items()) {
      if (item.kind != item_hooks::Kind::Item || !item.enabled) continue;
      const ImRect v = visible(item);
      if (v.GetWidth() >= 2 && v.GetHeight() >= 2) targets.push_back(item);
    }
    if (targets.empty()) return frames(1);
    const DrawnItem item = targets[pick(targets.size())];
    const ImRect v = visible(item);
    const ImVec2 at(v.Min.x + 1 + static_cast<float>(pick(static_cast<std::size_t>(v.GetWidth() - 1))),
                    v.Min.y + 1 + static_cast<float>(pick(static_cast<std::size_t>(v.GetHeight() - 1))));
    note("click \"" + item.label + "\" (" + std::to_string(static_cast<int>(at.x)) + ", " +
         std::to_string(static_cast<int>(at.y)) + ")");
    click(at, &item);
  }

  void key_action() {
    switch (pick(15)) {
      case 0: return chord(ImGuiKey_Tab, false, false, "Tab");
      case 1: return chord(ImGuiKey_Tab, false, true, "Tab");
      case 2: return chord(ImGuiKey_Enter, false, false, "Enter");
      case 3: return chord(ImGuiKey_Space, false, false, "Space");
      case 4: return chord(ImGuiKey_Escape, false, false, "Escape");
      case 5: return chord(ImGuiKey_Tab, true, pick(2) == 0, "Tab");
      case 6: return native(ui::kKeyF, true, false, "F");
      case 7: return chord(ImGuiKey_A, true, false, "A");
      case 8: return chord(ImGuiKey_C, true, false, "C");
      case 9: return native(ui::kKeyF3, false, pick(2) == 0, "F3");
      case 10: return chord(ImGuiKey_PageUp, false, pick(3) == 0, "PageUp");
      case 11: return chord(ImGuiKey_PageDown, false, pick(3) == 0, "PageDown");
      case 12: return chord(ImGuiKey_Home, pick(2) == 0, pick(3) == 0, "Home");
      case 13: return chord(ImGuiKey_End, pick(2) == 0, pick(3) == 0, "End");
      default: return chord(pick(2) == 0 ? ImGuiKey_UpArrow : ImGuiKey_DownArrow, false, pick(2) == 0, "Arrow");
    }
  }

  void stop_action() {
    if (!click_label("\u25A0  Stop")) return frames(1);
    switch (pick(3)) {
      case 0: click_label("Stop"); break;
      case 1: click_label("Keep running"); break;
      default: chord(ImGuiKey_Escape, false, false, "Escape");
    }
  }

  void drop() {
    const std::vector<ui::DropZoneRect> zones = h_.last_frame().drop_zones;
    std::optional<ui::DropZone> zone;
    if (!zones.empty() && pick(4) != 0) zone = zones[pick(zones.size())].zone;
    std::vector<fs::path> paths{dialogs_->drop_path()};
    if (pick(4) == 0) paths.push_back(dialogs_->drop_path());
    note("drop " + std::to_string(paths.size()) + " on zone " + (zone ? std::to_string(static_cast<int>(*zone)) : "-"));
    const std::size_t before = app_.log.text().size();
    ui::Frame f;
    f.fonts = &h_.fonts();
    ui::set_frame(&f);
    drop_files(app_, zone, paths);
    ui::set_frame(nullptr);
    // A drop the window does not take is answered with one log line of its own.
    const std::string_view added = std::string_view(app_.log.text()).substr(before);
    if (!added.empty()) {
      const std::string_view line = added.substr(0, added.size() - 1);
      EXPECT_EQ(line.rfind("Drop ignored: ", 0), 0u) << where() << std::string(line);
      EXPECT_EQ(line.find('\n'), std::string_view::npos) << where() << "a drop says why in one line";
      model_.add(line, LineKind::Plain);
    }
    frames(2);
  }

  void resize() {
    const float w = 720 + static_cast<float>(pick(881));
    const float hgt = 540 + static_cast<float>(pick(661));
    ImGui::GetIO().DisplaySize = ImVec2(std::round(w * scale_), std::round(hgt * scale_));
    note("window " + std::to_string(static_cast<int>(w)) + "x" + std::to_string(static_cast<int>(hgt)));
    frames(2);
  }

  void finish() {
    test::eventually([&] { return !app_.runner.running; }, std::chrono::seconds(60), [&] {
      // The questions close first, so that nothing waits for an answer.
      if (ImGui::GetTopMostPopupModal() != nullptr) chord(ImGuiKey_Escape, false, false, "Escape");
      frames(1, std::chrono::milliseconds(10));
    });
    EXPECT_FALSE(app_.runner.running) << where() << "the last job never ended";
    frames(2);
  }

  // ----- jobs

  void started(const std::string& label) {
    ++starts_;
    job_running_ = true;
    job_label_ = label;
    job_stopped_ = false;
    job_flooded_ = flooded_ == label;
    note("job " + label + " started");
  }
  void ended(const Exited& exited) {
    ++exits_;
    ++exits_this_frame_;
    job_running_ = false;
    EXPECT_EQ(exited.label, job_label_) << where();
    if (exited.label != "update_firmware.exe" || job_stopped_ || job_flooded_) return;
    // The tool is done with the device once it has exited.
    const std::string device = read_bytes(dist_ / "device" / "firmware.bin");
    if (exited.code == 0) EXPECT_TRUE(device == image_) << where() << "a flash that ended well left another image";
    else EXPECT_TRUE(device == device_before_) << where() << "a flash that failed changed the device";
  }

  // ----- the checks

  bool check() {
    const int failures_before = failures();
    const LogText& log = app_.log;
    EXPECT_TRUE(std::string_view(log.text()) == model_.text()) << where() << "the log differs from its model:\n--- log (tail)\n"
                                             << tail(log.text()) << "\n--- model (tail)\n" << tail(model_.text());
    if (std::string_view(log.text()) == model_.text()) {
      EXPECT_EQ(log.line_count(), model_.kinds().size()) << where();
      for (std::size_t i = 0; i < std::min(log.line_count(), model_.kinds().size()); ++i)
        if (log.kind(i) != model_.kinds()[i]) {
          ADD_FAILURE() << where() << "line " << i << " has another kind: " << log.line(i);
          break;
        }
    }
    EXPECT_EQ(exits_ + (app_.runner.running ? 1 : 0), starts_) << where() << "every job has exactly one exit line";

    // data/ only ever holds whole files the walk put in play.
    std::error_code ec;
    if (fs::is_directory(dist_ / "data", ec) && !app_.runner.running) {
      for (auto it = fs::recursive_directory_iterator(dist_ / "data", ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec)) {
        if (it->is_regular_file(ec)) {
          EXPECT_TRUE(offered_.count(read_bytes(it->path())) > 0)
              << where() << path_display(it->path()) << " holds bytes nobody gave it";
        }
      }
    }
    // The documents change only by an edit the walk made or a job that loaded them.
    check_documents();
    check_layout();
    return failures() == failures_before;
  }

  void check_documents() {
    const std::string now = app_.config_editor.factory_text + '\0' + app_.config_editor.current_text;
    // An extraction that ended loads what it read.
    if (!edit_allowed_ && exits_ == exits_checked_ && now != documents_)
      ADD_FAILURE() << where() << "a document changed without an edit";
    documents_ = now;
    edit_allowed_ = false;
    exits_checked_ = exits_;
  }

  void check_layout() {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    std::vector<const DrawnItem*> shown;
    for (const DrawnItem& item : h_.items()) {
      const ImRect v = visible(item);
      if (v.GetWidth() <= 0 || v.GetHeight() <= 0 || item.kind != item_hooks::Kind::Item) continue;
      shown.push_back(&item);
      EXPECT_TRUE(v.Min.x >= -0.5f && v.Min.y >= -0.5f && v.Max.x <= display.x + 0.5f && v.Max.y <= display.y + 0.5f)
          << where() << describe(item) << " lies outside the " << display.x << "x" << display.y << " window";
    }
    // Controls of one window (one clip rectangle) never overlap; a question or a hover
    // text over the window is a window of its own.
    for (std::size_t i = 0; i < shown.size(); ++i)
      for (std::size_t j = i + 1; j < shown.size(); ++j) {
        const DrawnItem& a = *shown[i];
        const DrawnItem& b = *shown[j];
        if (a.clip_min.x != b.clip_min.x || a.clip_min.y != b.clip_min.y || a.clip_max.x != b.clip_max.x ||
            a.clip_max.y != b.clip_max.y)
          continue;
        ImRect ra = visible(a), rb = visible(b);
        ra.Expand(-0.5f);
        rb.Expand(-0.5f);
        EXPECT_FALSE(ra.Overlaps(rb)) << where() << describe(a) << " and " << describe(b) << " overlap";
      }
  }

  // ----- bookkeeping

  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  void note(std::string what) {
    // Keys, typing, clicks and drops may edit a document; the frames they take are this action.
    edit_allowed_ = edit_allowed_ || what.rfind("key", 0) == 0 || what.rfind("type", 0) == 0 ||
                    what.rfind("click", 0) == 0 || what.rfind("drop", 0) == 0;
    // A crash ends the process before any failure is written: VEXLO_WALK_TRACE=1 says each
    // action as it starts.
    static const bool trace = env_number("VEXLO_WALK_TRACE", 0) != 0;
    if (trace) std::fprintf(stderr, "walk seed %llu #%llu %s\n", static_cast<unsigned long long>(seed_),
                            static_cast<unsigned long long>(step_), what.c_str());
    if (trail_.size() == 40) trail_.erase(trail_.begin());
    trail_.push_back("#" + std::to_string(step_) + " " + what);
  }
  std::string where() const {
    std::string out = "seed " + std::to_string(seed_) + ", action " + std::to_string(step_) + ", frame " +
                      std::to_string(frames_) + "; last actions:\n";
    for (const std::string& line : trail_) out += "  " + line + "\n";
    return out;
  }
  static std::string tail(std::string_view text) {
    return text.size() > 600 ? "\u2026" + std::string(text.substr(text.size() - 600)) : std::string(text);
  }
  static int failures() {
    const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int n = 0;
    for (int i = 0; i < result->total_part_count(); ++i) n += result->GetTestPartResult(i).failed() ? 1 : 0;
    return n;
  }

  std::uint64_t seed_;
  std::mt19937_64 rng_;
  float scale_;
  ScratchDir scratch_;
  fs::path dist_;
  std::string image_;
  UiHarness h_;
  ToolApp app_;
  WalkDialogs* dialogs_ = nullptr;
  LogModel model_;
  std::set<std::string> offered_;
  std::optional<std::string> flooded_;
  std::string documents_ = std::string(1, '\0');
  bool edit_allowed_ = false;
  bool may_clear_ = false;  // this frame's input may press Clear log
  std::uint64_t step_ = 0, frames_ = 0;
  int clears_ = 0, live_clears_ = 0, stops_ = 0;
  int starts_ = 0, exits_ = 0, exits_this_frame_ = 0, exits_checked_ = 0;
  bool job_running_ = false, job_stopped_ = false, job_flooded_ = false;
  std::string job_label_, device_before_;
  std::vector<std::string> trail_;
  double seconds_ = 0;
};

// The stand-in's plan: a flood of progress updates on one line, long lines, more updates.
std::string flood_plan() {
  std::string updates;
  for (int i = 0; i <= 100; ++i) updates += "\\rWriting\\x20at\\x200x" + std::to_string(10000 + i * 40) + "...\\x20(" +
                                            std::to_string(i) + "\\x20%)";
  std::string plan;
  for (int round = 0; round < 3; ++round) plan += "out:" + updates + " sleep:60 ";
  plan += "out:\\n lines:30:9000 err:" + std::string(3000, 'e') + "\\n ";
  for (int round = 0; round < 3; ++round) plan += "out:" + updates + " sleep:60 ";
  return plan + "out:\\nHash\\x20of\\x20data\\x20verified.\\n exit:0";
}

void walk(std::uint64_t seed, std::uint64_t actions) {
  Walk w(seed);
  const bool ok = w.run(actions);
  std::printf("walk seed %llu: %llu actions in %.1f s, %.1f actions/s; %s%s\n", static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(w.steps()), w.seconds(),
              w.seconds() > 0 ? static_cast<double>(w.steps()) / w.seconds() : 0.0, w.summary().c_str(),
              ok ? "" : " (stopped at a failure)");
  std::fflush(stdout);  // a long loop's progress, as it goes
}

// Every tool started sees it; only the stand-in reads it.
void set_flood_plan() {
#ifdef _WIN32
  _putenv_s("VEXLO_CHILD_PLAN", flood_plan().c_str());
#else
  setenv("VEXLO_CHILD_PLAN", flood_plan().c_str(), 1);
#endif
}

class WindowWalk : public ::testing::TestWithParam<std::uint64_t> {
 protected:
  static void SetUpTestSuite() { set_flood_plan(); }
};

TEST_P(WindowWalk, EveryActionLeavesTheWindowWhole) { walk(GetParam(), env_number("VEXLO_WALK_ACTIONS", 300)); }

INSTANTIATE_TEST_SUITE_P(Seeds, WindowWalk, ::testing::Values(1, 2, 3));

// Seed after seed until the time is up; scripts/fuzz runs it.
TEST(WindowWalkLoop, DISABLED_SeedsUntilTheTimeIsUp) {
  set_flood_plan();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(env_number("VEXLO_WALK_SECONDS", 60));
  for (std::uint64_t seed = env_number("VEXLO_WALK_SEED", 1000); std::chrono::steady_clock::now() < until; ++seed) {
    walk(seed, env_number("VEXLO_WALK_ACTIONS", 300));
    // VEXLO_WALK_KEEP_GOING=1 walks on past a failure, to see what else there is.
    if (::testing::Test::HasFailure() && env_number("VEXLO_WALK_KEEP_GOING", 0) == 0) break;
  }
}

}  // namespace
}  // namespace vexlo::test
