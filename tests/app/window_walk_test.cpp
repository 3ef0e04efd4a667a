// A seeded random walk of an operator through the whole window: clicks on whatever control
// a frame drew enabled, keys, typing, tab switches, Clear log, Stop and its answers, drops,
// drags, the wheel, window sizes, idle frames and a close, while the real simulated tools run in
// each fault mode (and a stand-in that floods progress updates and long lines). After every
// action the window must still hold together: the log equals a model fed the same runner
// events, every job has one exit line, a flash that was not stopped leaves the device with
// the image, data/ holds only whole files, the documents change only by an edit, and no
// control lies outside the window or over another.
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
#include "firmware/firmware_image.h"
#include "imgui_internal.h"
#include "platform/file_ops.h"
#include "platform/path_text.h"
#include "platform/sha256.h"
#include "support/eventually.h"
#include "support/scratch_dir.h"
#include "support/ui_harness.h"

namespace vexlo::test {
namespace {

namespace fs = std::filesystem;
using testing::describe;
using testing::DrawnItem;
using testing::UiHarness;
using testing::visible;

const fs::path kSimTools[] = {VEXLO_SIM_UPDATE, VEXLO_SIM_UPLOAD, VEXLO_SIM_EXTRACT};
const fs::path kSampleSource = VEXLO_SAMPLE_SOURCE;
const fs::path kFloodTool = VEXLO_RUNNER_CHILD;
constexpr const char* kFaultModes[] = {"", "slow", "no-download-mode", "garbage", "slow,garbage"};
constexpr const char* kTyped[] = {"a",  " ",    "{\"k\": 1}", "\u00E9\u00DF\u20AC\u00FC", "Ger\u00E4t \u56FA\u4EF6",
                                  "\n", "writ", "0x",         "\u00C4\u00D6\u00DC"};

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

  DialogResult pick_folder(const std::string& title, const fs::path&) override {
    ++shown;
    if (pick(4) == 0) return {};
    const fs::path dir = root_ / ("folder " + std::to_string(++made_) + " \u00FCber");
    fs::create_directories(dir);
    // An extraction may write into the folder it is given, and a dropped one may become its
    // folder; no other folder the walk makes may change.
    writable_ = title.find("extract") != std::string::npos || title == "drop";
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
    writable_ = false;
    static const std::string kTexts[] = {"{\n  \"name\": \"vexlo\"\n}\n", "\xEF\xBB\xBF{\"bom\": true}\n",
                                         "{\"tab\": \"a\tb\"}\r\n", "not json at all", ""};
    write(file, kTexts[pick(std::size(kTexts))]);
    if (pick(8) == 0) {  // gone before it is read
      fs::remove(file);
      kept.erase(file);
    }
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
        writable_ = false;
        write(file, "\x89PNG");
        return file;
      }
      default: return root_ / "missing folder";
    }
  }

  int shown = 0;
  // The files the walk made that the window only reads, with their bytes.
  std::map<fs::path, std::string> kept;

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  void write(const fs::path& path, const std::string& bytes) {
    write_bytes(path, bytes);
    offered_(bytes);
    if (writable_) kept.erase(path);
    else kept[path] = bytes;
  }
  std::mt19937_64& rng_;
  fs::path root_;
  std::function<void(const std::string&)> offered_;
  int made_ = 0;
  bool writable_ = false;
};

class Walk {
 public:
  explicit Walk(std::uint64_t seed)
      : seed_(seed), rng_(seed), scale_(seed % 2 == 0 ? 1.0f : 1.5f), h_(ImVec2(960 * scale_, 720 * scale_), scale_) {
    dist_ = scratch_.path() / "dist";
    fs::create_directories(dist_ / "bin");
    std::string image(96 * 1024, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 131 + seed) % 251);
    image[0] = '\xE9';
    write_bytes(dist_ / "bin" / "firmware.bin", image);
    image_ = image;
    image_written();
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
    const auto stop_clock = [&] {
      seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (step_ = 0; step_ < actions; ++step_) {
      act();
      settle();
      if (!check()) {
        stop_clock();
        return false;
      }
      if (closed_) break;  // the window is gone: nothing more to do in it
    }
    // Let the last job end (stopping it when it would take long) and check once more.
    finish();
    stop_clock();
    return check();
  }
  double seconds() const { return seconds_; }
  // What the walk got to do, for its summary line.
  std::string summary() const {
    return std::string(closed_ ? "closed, " : "") + std::to_string(frames_) + " frames, " + std::to_string(starts_) +
           " jobs, " + std::to_string(clears_) + " clears (" + std::to_string(live_clears_) + " under a live row), " +
           std::to_string(dialogs_->shown) + " dialogs, " + std::to_string(stops_) + " stops asked";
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
    // The window learns of tools that came or went on a frame it draws for another reason
    // (only the image is looked at while idle).
    input();
    const std::size_t mode = pick(std::size(kFaultModes));
    fs::create_directories(dist_ / "device");
    if (*kFaultModes[mode]) write_bytes(dist_ / "device" / "fault", kFaultModes[mode]);
    else fs::remove(dist_ / "device" / "fault");
    install_tools(pick(4) == 0 ? std::optional<std::size_t>(pick(std::size(kSimTools))) : std::nullopt);
    std::string what =
        "tools: fault \"" + std::string(kFaultModes[mode]) + "\"" + (flooded_ ? ", flood as " + *flooded_ : "");
    // A tool that is not there cannot start.
    if (pick(8) == 0) {
      const fs::path gone = dist_ / kSimTools[pick(std::size(kSimTools))].filename();
      fs::remove(gone);
      what += ", no " + gone.filename().string();
    }
    // A rebuilt image of the same size, at times with the old file's times.
    if (pick(6) == 0) {
      const fs::path bin = dist_ / "bin" / "firmware.bin";
      const auto written = fs::last_write_time(bin);
      image_[1 + pick(image_.size() - 1)] ^= static_cast<char>(1 + pick(255));
      write_bytes(bin, image_);
      if (pick(2) == 0) fs::last_write_time(bin, written);
      image_written();
      what += ", a new image";
    }
    note(what);
  }

  void image_written() {
    const auto digest = sha256_file(dist_ / "bin" / "firmware.bin");
    ASSERT_TRUE(digest.ok());
    image_hash_ = "SHA-256: " + short_hash(sha256_hex(digest.value()));
    image_written_ = std::chrono::steady_clock::now();
  }

  // ----- input

  // What a frame showed, as far as the checks see it: every control and text, the log, the
  // progress row and how far a question's dimmed background has come.
  std::string picture() const {
    std::string out;
    char buf[96];
    for (const DrawnItem& item : h_.items()) {
      std::snprintf(buf, sizeof buf, "|%d %.0f %.0f %.0f %.0f %d%d%d %08x:", static_cast<int>(item.kind), item.min.x,
                    item.min.y, item.max.x, item.max.y, item.enabled, item.checked, item.selected,
                    static_cast<unsigned>(item.color));
      out.append(buf).append(item.label);
    }
    // The toolkit dims the window only behind a question or its window list.
    const bool dimmed = ImGui::GetTopMostPopupModal() != nullptr ||
                        (GImGui->NavWindowingTargetAnim != nullptr && GImGui->NavWindowingTargetAnim->Active);
    std::snprintf(buf, sizeof buf, "|log %zu dim %.3f|", app_.log.text().size(),
                  dimmed ? static_cast<double>(GImGui->DimBgRatio) : 0.0);
    return out.append(buf).append(app_.job.live_text);
  }
  // The first part of two pictures that differs, in each.
  static std::string difference(const std::string& before, const std::string& after) {
    std::size_t at = 0;
    while (at < before.size() && at < after.size() && before[at] == after[at]) ++at;
    const std::size_t from = before.rfind('|', at) == std::string::npos ? 0 : before.rfind('|', at);
    return "was \"" + before.substr(from, 120) + "\", now \"" + after.substr(from, 120) + "\"";
  }
  // The walk gives the window input for its next frame.
  void input() { input_frame_ = frames_; }

  void frame() {
    const bool was_running = app_.runner.running.has_value();
    exits_this_frame_ = 0;
    // The shell draws the frame of an input and three more, then sleeps until the frame
    // asks for one, or until a look it asked for finds a change: a frame beyond those that
    // shows something new would stay unseen until the operator moves the pointer.
    const bool unasked = frames_ + 1 > input_frame_ + 4 && !asked_frame_ && !(asked_look_ && app_.look_while_idle());
    h_.frame([&](ui::Frame& f) { app_.update(f); });
    ++frames_;
    std::string now = picture();
    if (unasked && now != picture_)
      ADD_FAILURE() << where() << "frame " << frames_
                    << " shows a change that the window would draw only on the next input: "
                    << difference(picture_, now);
    picture_ = std::move(now);
    asked_frame_ = h_.last_frame().repaint_after.has_value();
    asked_look_ = h_.last_frame().look_after.has_value();
    // What the shell does after each frame: "Close anyway" closes the window, or has it wait
    // for a running job, which closes it once the job has ended.
    if (app_.close_confirmed()) close_now();
    if (app_.closing && !app_.runner.running) closed_ = true;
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
    for (const std::string& text : {app_.config_editor.factory.text, app_.config_editor.current.text})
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
    input();
    h_.move_mouse(at);
    frame();
    may_clear_ = item && item->label == "Clear log";
    input();
    h_.mouse_button(0, true);
    frame();
    input();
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
    input();
    h_.modifiers(ctrl, shift);
    h_.key(key, true);
    frame();
    input();
    h_.key(key, false);
    h_.modifiers(false, false);
    frame();
    may_clear_ = false;
  }
  void native(int code, bool ctrl, bool shift, const char* name) {
    note(std::string("key ") + (ctrl ? "Ctrl+" : "") + (shift ? "Shift+" : "") + name);
    input();
    h_.modifiers(ctrl, shift);
    h_.native_key(code, true);
    frame();
    input();
    h_.native_key(code, false);
    h_.modifiers(false, false);
    frame();
  }
  // The frames the window draws at once after an input, with none of its own: what the
  // input did may land in them (the byte-order mark comes off once the field has the
  // keyboard), so they belong to the action.
  void settle() {
    if (!edit_allowed_) return;
    for (int i = 0; i < 4 && h_.last_frame().repaint_after == std::chrono::milliseconds(0); ++i) frame();
  }

  // The window asked to close, as the shell answers: it closes at once, or asks about
  // edits that were not uploaded, or waits for the running job with all but Stop disabled.
  void close_now() {
    if (app_.runner.running) {
      if (!app_.closing) closing_starts_ = starts_;
      app_.closing = true;
    } else {
      closed_ = true;
    }
  }
  void close_action() {
    // A close with nothing to wait for or ask about only ends the walk: rarer.
    if (!app_.runner.running && pick(4) != 0) return frames(1);
    note("close the window");
    input();
    if (app_.may_close_now()) close_now();
    if (!closed_) frames(2);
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
      input();
      h_.type(text);
      return frames(2);
    }
    if (kind < 62) {
      static const char* kTabs[] = {"Firmware", "Filesystem", "Config Editor", "Runs"};
      click_label(kTabs[pick(std::size(kTabs))]);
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
    if (kind < 88) return drag();
    if (kind < 91) return wheel();
    if (pick(30) == 0) return close_action();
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

  // A point anywhere in the window, on a control or not.
  ImVec2 any_point() {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    return ImVec2(static_cast<float>(pick(static_cast<std::size_t>(display.x))),
                  static_cast<float>(pick(static_cast<std::size_t>(display.y))));
  }

  // A press, a pointer that moves over several frames while the tools go on (a selection
  // dragged in the log or an editor, a drag off a control), at times a key pressed on the
  // way, and the release.
  void drag() {
    const ImVec2 from = any_point(), to = any_point();
    note("drag (" + std::to_string(static_cast<int>(from.x)) + ", " + std::to_string(static_cast<int>(from.y)) +
         ") to (" + std::to_string(static_cast<int>(to.x)) + ", " + std::to_string(static_cast<int>(to.y)) + ")");
    const DrawnItem* clear = h_.find("Clear log");
    // Released over Clear log after a press on it, the drag presses it.
    const bool on_clear = clear && ImRect(clear->min, clear->max).Contains(from);
    input();
    h_.move_mouse(from);
    frame();
    input();
    h_.mouse_button(0, true);
    frame();
    const int steps = 2 + static_cast<int>(pick(8));
    for (int i = 1; i <= steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(steps);
      input();
      h_.move_mouse(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
      frames(1, std::chrono::milliseconds(pick(2) == 0 ? 15 : 0));
      if (pick(6) == 0) key_action();
    }
    may_clear_ = on_clear;
    input();
    h_.mouse_button(0, false);
    frame();
    may_clear_ = false;
  }

  void wheel() {
    const ImVec2 at = any_point();
    const float notches = static_cast<float>(static_cast<int>(pick(11)) - 5);
    note("wheel " + std::to_string(static_cast<int>(notches)) + " at (" + std::to_string(static_cast<int>(at.x)) +
         ", " + std::to_string(static_cast<int>(at.y)) + ")");
    input();
    h_.move_mouse(at);
    frame();
    input();
    h_.wheel(notches);
    frames(2);
  }

  // Ctrl+V with one of a few clipboards: a document, one with CRLF and a byte-order mark,
  // and a large one.
  void paste() {
    static const std::string kLarge = [] {
      std::string text = "{\n";
      for (int i = 0; i < 6000; ++i)
        text += "  \"key_" + std::to_string(i) + "\": \"value \u00E9 " + std::to_string(i) + "\",\n";
      return text + "  \"end\": true\n}\n";
    }();
    switch (pick(4)) {
      case 0: h_.clipboard = read_bytes(kSampleSource / "current_config.json"); break;
      case 1: h_.clipboard = "\xEF\xBB\xBF{\r\n  \"a\": 1\r\n}\r\n"; break;
      case 2: h_.clipboard = kLarge; break;
      default: h_.clipboard = "Writing at 0x00010000... (5 %)"; break;
    }
    chord(ImGuiKey_V, true, false, "V");
  }

  void key_action() {
    switch (pick(21)) {
      case 15: return paste();
      case 16: return chord(ImGuiKey_X, true, false, "X");
      case 17: return chord(ImGuiKey_Z, true, pick(2) == 0, "Z");
      case 18: return chord(ImGuiKey_Y, true, false, "Y");
      case 19: return chord(ImGuiKey_Delete, false, false, "Delete");
      case 20: return chord(ImGuiKey_Backspace, pick(3) == 0, false, "Backspace");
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
    input();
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
    input();
    ImGui::GetIO().DisplaySize = ImVec2(std::round(w * scale_), std::round(hgt * scale_));
    note("window " + std::to_string(static_cast<int>(w)) + "x" + std::to_string(static_cast<int>(hgt)));
    frames(2);
  }

  void finish() {
    test::eventually([&] { return !app_.runner.running; }, std::chrono::seconds(60),
                     [&] {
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
    EXPECT_TRUE(std::string_view(log.text()) == model_.text())
        << where() << "the log differs from its model:\n--- log (tail)\n"
        << tail(log.text()) << "\n--- model (tail)\n"
        << tail(model_.text());
    if (std::string_view(log.text()) == model_.text()) {
      EXPECT_EQ(log.line_count(), model_.kinds().size()) << where();
      for (std::size_t i = 0; i < std::min(log.line_count(), model_.kinds().size()); ++i)
        if (log.kind(i) != model_.kinds()[i]) {
          ADD_FAILURE() << where() << "line " << i << " has another kind: " << log.line(i);
          break;
        }
    }
    EXPECT_EQ(exits_ + (app_.runner.running ? 1 : 0), starts_) << where() << "every job has exactly one exit line";
    if (app_.closing) {
      EXPECT_EQ(starts_, closing_starts_) << where() << "a job started while the window waits to close";
    }

    // data/ only ever holds whole files the walk put in play.
    std::error_code ec;
    if (fs::is_directory(dist_ / "data", ec) && !app_.runner.running) {
      for (auto it = fs::recursive_directory_iterator(dist_ / "data", ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec)) {
          EXPECT_TRUE(offered_.count(read_bytes(it->path())) > 0)
              << where() << path_display(it->path()) << " holds bytes nobody gave it";
        }
      }
    }
    // The files the walk gave the window to read keep every byte.
    for (const auto& [path, bytes] : dialogs_->kept)
      EXPECT_TRUE(read_bytes(path) == bytes)
          << where() << path_display(path) << " changed, though the window only reads it";
    check_image_details();
    // The documents change only by an edit the walk made or a job that loaded them.
    check_documents();
    check_layout();
    return failures() == failures_before;
  }

  // The hash shown is of the image in bin/ now, a few seconds at most after it was replaced
  // (the window looks again about once a second, and hashes in the background), and after
  // the tab has been in sight for a while.
  void check_image_details() {
    const auto shown = std::find_if(h_.items().begin(), h_.items().end(), [](const DrawnItem& item) {
      return item.kind == item_hooks::Kind::Item && item.label.rfind("SHA-256: ", 0) == 0;
    });
    if (shown == h_.items().end() || shown->label == image_hash_ ||
        shown->label.find("computing") != std::string::npos) {
      stale_since_.reset();
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!stale_since_) stale_since_ = now;
    else if (now - *stale_since_ > std::chrono::seconds(2) && now - image_written_ > std::chrono::seconds(5))
      ADD_FAILURE() << where() << "the firmware details still show \"" << shown->label << "\", not \"" << image_hash_
                    << "\", 5 s after the image was replaced";
  }

  void check_documents() {
    const std::string now = app_.config_editor.factory.text + '\0' + app_.config_editor.current.text;
    // An extraction that ended loads what it read, and a load clicked earlier lands once its
    // file has been read.
    const bool work_finished = file_work_seen_ && !app_.config_editor.file_work;
    file_work_seen_ = app_.config_editor.file_work != nullptr;
    if (!edit_allowed_ && !work_finished && exits_ == exits_checked_ && now != documents_)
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
      if (v.GetWidth() <= 0 || v.GetHeight() <= 0) continue;
      shown.push_back(&item);
      if (item.kind != item_hooks::Kind::Item) continue;
      EXPECT_TRUE(v.Min.x >= -0.5f && v.Min.y >= -0.5f && v.Max.x <= display.x + 0.5f && v.Max.y <= display.y + 0.5f)
          << where() << describe(item) << " lies outside the " << display.x << "x" << display.y << " window";
    }
    // Controls and texts of one window (one clip rectangle) never overlap; a question or a
    // hover text over the window is a window of its own.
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
    if (trace)
      std::fprintf(stderr, "walk seed %llu #%llu %s\n", static_cast<unsigned long long>(seed_),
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
  std::string image_hash_;                                            // as the firmware details show it
  std::optional<std::chrono::steady_clock::time_point> stale_since_;  // shown so
  std::chrono::steady_clock::time_point image_written_;
  UiHarness h_;
  ToolApp app_;
  WalkDialogs* dialogs_ = nullptr;
  LogModel model_;
  std::set<std::string> offered_;
  std::optional<std::string> flooded_;
  std::string documents_ = std::string(1, '\0');
  bool edit_allowed_ = false;
  bool file_work_seen_ = false;  // the Config Editor's file work was in progress at the last check
  bool may_clear_ = false;
  bool closed_ = false;     // the window would be gone
  int closing_starts_ = 0;  // this frame's input may press Clear log
  std::uint64_t step_ = 0, frames_ = 0;
  std::uint64_t input_frame_ = 0;  // the last frame before input
  bool asked_frame_ = true;        // the last frame asked for another
  bool asked_look_ = false;        // the last frame asked to be looked at while idle
  std::string picture_;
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
  for (int i = 0; i <= 100; ++i)
    updates +=
        "\\rWriting\\x20at\\x200x" + std::to_string(10000 + i * 40) + "...\\x20(" + std::to_string(i) + "\\x20%)";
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
