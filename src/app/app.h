// The application state record and the per-frame update.
#pragma once

#include "app/log_text.h"
#include "app/log_view.h"
#include "app/ui.h"
#include "runner/job_runner.h"

namespace vexlo {

enum class Tab { Firmware, Filesystem, ConfigEditor };

class ToolApp {
 public:
  ToolApp() = default;  // the runner first: it creates the event channel

  // One frame: take in the runner's events, then draw the whole window.
  void update(ui::Frame& frame);

  // Appends every waiting runner event to the log, by the event table.
  void drain_events();

  JobRunner runner;
  LogText log;
  bool firmware_overwrite_config = false;
  bool show_boot_hint = false;
  Tab tab = Tab::Firmware;
  LogView log_view;  // scroll position and selection of the log pane

 private:
  void draw_tab_bar();
  void draw_status_bar();
  void draw_central();
};

}  // namespace vexlo
