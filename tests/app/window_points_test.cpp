// The points the window scripts click (tests/smoke/points.txt), checked against what a
// headless frame at 960 x 720 and 100 % draws in the state each row names: a control that
// moves fails here, with where it went, before a window script clicks beside it on a busy
// machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/dist_fixture.h"
#include "imgui_internal.h"

namespace vexlo::test {
namespace {

struct Point {
  std::string name;
  ImVec2 at;
  std::string state;
  std::string what;
};

std::vector<Point> read_points() {
  std::ifstream in(VEXLO_POINTS_FILE);
  EXPECT_TRUE(in) << "cannot read " << VEXLO_POINTS_FILE;
  std::vector<Point> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Point p;
    fields >> p.name >> p.at.x >> p.at.y >> p.state >> std::ws;
    std::getline(fields, p.what);
    EXPECT_FALSE(p.what.empty()) << "a row without what is there: " << line;
    out.push_back(p);
  }
  return out;
}

using testing::visible;

std::string rect_text(const ImRect& r) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "(%.0f, %.0f)-(%.0f, %.0f)", r.Min.x, r.Min.y, r.Max.x, r.Max.y);
  return buf;
}

class WindowPoints : public DistFixture {
 public:
  void TestBody() override {}

 protected:
  // Puts the window into `state`, as the scripts get it there.
  void enter(const std::string& state) {
    for (const char* tool : {"update_firmware.exe", "upload_filesystem.exe", "extract_config.exe"}) install(tool);
    if (state == "firmware" || state == "log_menu") {
      app.tab = Tab::Firmware;
      if (state == "log_menu") app.log.append_line("Drop ignored: the Firmware tab takes no dropped files.");
    } else if (state == "filesystem") {
      // A source with its factory document enables "▶  Upload filesystem".
      write_bytes(dir() / "source" / "factory_config.json", "{}\n");
      app.filesystem.upload_source_dir = dir() / "source";
      app.tab = Tab::Filesystem;
    } else if (state == "config" || state == "config_loaded" || state == "close_asked") {
      app.tab = Tab::ConfigEditor;
      if (state == "config_loaded") {
        app.config_editor.replace(ConfigDoc::Factory, "{\"factory\": \"dropped\"}\r\n");
        app.config_editor.replace(ConfigDoc::Current, "{\"current\": \"dropped\"}\n");
      }
    } else if (state == "running" || state == "progress" || state == "closing" || state == "stop_asked") {
      // A tool that waits, silent or after saying how far it is, as the Stop scripts' tools do.
      const char* plan = state == "running" ? "sleep:30000" : "out:working(10%) sleep:30000";
#ifdef _WIN32
      _putenv_s("VEXLO_CHILD_PLAN", plan);
#else
      setenv("VEXLO_CHILD_PLAN", plan, 1);
#endif
      fs::copy_file(VEXLO_RUNNER_CHILD, dir() / "update_firmware.exe", fs::copy_options::overwrite_existing);
      frame();
      ASSERT_TRUE(click("\u25B6  Run update_firmware.exe"));
      frame();
      ASSERT_TRUE(app.runner.running);
      if (state != "running") {
        for (int i = 0; i < 2000 && app.job.progress != 10; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          frame();
        }
        ASSERT_EQ(app.job.progress, 10);
      }
      // The hung-tool script closes the window first: it waits for the tool, and says so.
      if (state == "closing") {
        app.closing = true;
        frame();
      }
      if (state == "stop_asked") {
        ASSERT_TRUE(click("\u25A0  Stop"));
      }
    } else {
      FAIL() << "no such state: " << state;
    }
    for (int i = 0; i < 3; ++i) frame();
    if (state == "log_menu") {
      // The right button over the log opens its menu.
      h.move_mouse(ImVec2(400, 300));
      frame();
      h.mouse_button(1, true);
      frame();
      h.mouse_button(1, false);
      for (int i = 0; i < 3; ++i) frame();
    }
    if (state == "close_asked") {
      // An edit typed into the document, then the window is asked to close.
      h.click(ImVec2(400, 200), [&](ui::Frame& f) { app.update(f); });
      h.type("{}");
      for (int i = 0; i < 2; ++i) frame();
      ASSERT_NE(app.config_editor.factory.text, "");
      ASSERT_FALSE(app.may_close_now());
      for (int i = 0; i < 3; ++i) frame();
    }
  }

  void check(const Point& p) {
    SCOPED_TRACE(p.name + " at (" + std::to_string(static_cast<int>(p.at.x)) + ", " +
                 std::to_string(static_cast<int>(p.at.y)) + ") in " + p.state);
    // A point inside a control keeps two pixels from its edges, as a click must land there.
    const auto inside = [&](const ImRect& r) {
      return p.at.x >= r.Min.x + 2 && p.at.x <= r.Max.x - 2 && p.at.y >= r.Min.y + 2 && p.at.y <= r.Max.y - 2;
    };
    const auto control_under = [&]() -> const testing::DrawnItem* {
      const testing::DrawnItem* found = nullptr;  // the one drawn last is on top
      for (const auto& item : h.items())
        if (item.kind == item_hooks::Kind::Item && visible(item).Contains(p.at)) found = &item;
      return found;
    };
    if (p.what == "-") {
      const auto* item = control_under();
      EXPECT_EQ(item, nullptr) << "the point is over \"" << (item ? item->label : "") << "\" "
                               << (item ? rect_text(visible(*item)) : "");
    } else if (p.what == "@log") {
      EXPECT_TRUE(inside(ImRect(app.log_view.text_min(), app.log_view.text_max())))
          << "the log's text is at " << rect_text(ImRect(app.log_view.text_min(), app.log_view.text_max()));
    } else if (p.what == "@editor") {
      // The document field: the first large control without a label (the log is the last).
      const testing::DrawnItem* field = nullptr;
      for (const auto& item : h.items())
        if (!field && item.kind == item_hooks::Kind::Item && item.label.empty() && visible(item).GetWidth() > 300 &&
            visible(item).GetHeight() > 100)
          field = &item;
      ASSERT_NE(field, nullptr) << "no document field is drawn";
      EXPECT_TRUE(field->enabled);
      EXPECT_TRUE(inside(visible(*field))) << "the document field is at " << rect_text(visible(*field));
      EXPECT_EQ(control_under(), field) << "another control is drawn over the document field";
    } else if (p.what.rfind("zone:", 0) == 0) {
      static const std::map<std::string, std::optional<ui::DropZone>> kZones = {
          {"zone:upload", ui::DropZone::UploadSource},
          {"zone:extract", ui::DropZone::ExtractOutput},
          {"zone:editor", ui::DropZone::ConfigEditor},
          {"zone:none", std::nullopt}};
      ASSERT_EQ(kZones.count(p.what), 1u) << "no such zone: " << p.what;
      EXPECT_EQ(ui::drop_zone_at(h.last_frame().drop_zones, p.at), kZones.at(p.what));
    } else {
      const testing::DrawnItem* item = nullptr;
      for (const auto& candidate : h.items())
        if (candidate.kind == item_hooks::Kind::Item && candidate.label == p.what) item = &candidate;
      ASSERT_NE(item, nullptr) << "\"" << p.what << "\" is not drawn";
      EXPECT_TRUE(item->enabled) << "\"" << p.what << "\" is disabled";
      EXPECT_TRUE(inside(visible(*item))) << "\"" << p.what << "\" is at " << rect_text(visible(*item));
      EXPECT_EQ(control_under(), item) << "another control is drawn over it";
    }
  }
};

std::vector<std::string> states() {
  std::vector<std::string> out;
  for (const Point& p : read_points())
    if (std::find(out.begin(), out.end(), p.state) == out.end()) out.push_back(p.state);
  return out;
}

class WindowPointsIn : public WindowPoints, public ::testing::WithParamInterface<std::string> {};

// A window of its own for each state, as each script starts the program afresh.
TEST_P(WindowPointsIn, EveryPointTheScriptsClickIsOnItsControl) {
  enter(GetParam());
  if (HasFatalFailure()) return;
  int checked = 0;
  for (const Point& p : read_points())
    if (p.state == GetParam()) {
      check(p);
      ++checked;
    }
  EXPECT_GT(checked, 0);
  if (app.runner.running) {
    app.runner.stop();
    run_until_idle();
  }
}

INSTANTIATE_TEST_SUITE_P(States, WindowPointsIn, ::testing::ValuesIn(states()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace vexlo::test
