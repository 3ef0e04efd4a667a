// The application state record and the per-frame update.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ImFont;

#include "app/config_editor_tab.h"
#include "app/filesystem_tab.h"
#include "app/firmware_tab.h"
#include "app/job_clock.h"
#include "app/job_endings.h"
#include "app/runs.h"
#include "app/tab_services.h"
#include "app/verdict.h"
#include "desktop/taskbar.h"
#include "log/log_text.h"
#include "platform/background_work.h"
#include "platform/exe_path.h"
#include "runner/job_runner.h"
#include "runner/job_status.h"
#include "ui/log_view.h"
#include "ui/ui.h"

namespace vexlo {

enum class Tab { Firmware, Filesystem, ConfigEditor, Runs };

// What Stop's confirmation says a stop of `label` part-way through leaves on the device;
// none for a tool that only reads from it, which stops without asking.
std::optional<std::string> stop_warning(std::string_view label);

class ToolApp {
 public:
  ToolApp();  // the runner first: it creates the event channel

  // One frame: take in the runner's events, then draw the whole window.
  void update(ui::Frame& frame);

  // What the tabs are lent of this for a frame.
  TabServices services() {
    return TabServices{runner, log, *dialogs, dist_dir, filesystem.staging || config_editor.file_work};
  }

  // A tool runs, or file work of ours (a staging, a document read or written, a log being
  // saved) is in progress: a close waits for it.
  bool busy() const { return runner.running || filesystem.staging || config_editor.file_work || saving_log; }

  // The status bar's Stop: stops at once, or first asks when the tool writes to the device.
  void request_stop();

  // The window is asked to close: true when it may close now; false while the operator is
  // asked about edits that were not uploaded. close_confirmed() turns true on "Close anyway".
  bool may_close_now() { return vexlo::may_close_now(config_editor); }
  bool close_confirmed() const { return config_editor.close_confirmed; }

  // "Save log…": asks where, then writes the log as drawn (what Select all and Copy give)
  // with this system's line ends on a worker thread, and once it is written says where in
  // the status bar. A failure becomes one log line. A second save while one is being
  // written waits for it.
  void save_log(std::int64_t unix_seconds);

  // Asked by the shell while the window waits for input, when the last frame asked for a
  // look (Frame::look_after): true when something shown changed outside the program, so a
  // frame is due. As cheap as a stat.
  bool look_while_idle();

  // A log being written by "Save log…" on its worker.
  struct SavingLog {
    std::filesystem::path path;
    std::string bytes;
    std::optional<OsError> error;  // set before the work is done
    BackgroundWork work;           // last: gone, and so joined, before what it writes into
  };
  std::unique_ptr<SavingLog> saving_log;

  JobRunner runner;
  LogText log;
  ConfigEditorState config_editor;
  FilesystemTabState filesystem;
  bool firmware_overwrite_config = false;
  FirmwareTabState firmware;
  JobStatus job;       // the progress, the boot hint and the live row
  RunsState runs;      // the record of runs, their logs and the record folder
  JobClock job_clock;  // the running job's time and silence
  // The clock of job_clock; tests set their own.
  std::function<JobClock::Clock::time_point()> clock = [] { return JobClock::Clock::now(); };
  Tab tab = Tab::Firmware;
  LogView log_view;  // scroll position and selection of the log pane
  // A passing word in the status bar ("Log saved to …") and the toolkit time
  // (ImGui::GetTime) at which it goes, set by the first frame that shows it.
  std::string notice;
  std::optional<double> notice_until;
  Taskbar taskbar;
  JobEndings endings;  // the sound and the taskbar's word when a job ends
  // Set by the shell when a close comes during a job: every action is disabled, the status
  // bar says what the close waits for (Stop stays), and the shell closes the window once
  // the job has ended.
  bool closing = false;
  // Stop's confirmation is open.
  bool confirming_stop = false;
  // The band over the log with how the last job ended: until the next job starts or
  // "Dismiss".
  std::optional<Verdict> verdict;
  // Where the band was drawn in the last frame, and in what colour; none while there is none.
  struct BandDrawn {
    ImVec2 min, max;
    ImU32 fill = 0;
  };
  std::optional<BandDrawn> band_drawn;

  // Where the distribution lives: the executable's folder, asked anew on every call.
  // Tests point it at a folder of their own.
  std::function<std::filesystem::path()> dist_dir = [] { return exe_dir(); };
  std::unique_ptr<NativeDialogs> dialogs;
  // Sees every runner event the frame takes in; tests that keep a log of their own set it.
  EventTap event_tap;

  // The height the central area keeps below the selected tab for the separator, "Log:" and
  // the log's least rows (as measured in the last frame).
  float log_reserve() const { return log_reserve_; }

 private:
  void handle_keyboard();
  void draw_tab_bar();
  void draw_status_bar();
  void draw_central();
  void draw_stop_confirmation();
  void follow_runs(bool stopping);
  void draw_log_pane(ImFont* mono);
  // The verdict band over the log view `view` just drew, whose pane began at `pane_top`.
  void draw_verdict(const LogView& view, float pane_top, float height);
  // A job that starts, or the staging or writing before one, ends the last one's verdict.
  bool job_starting() const;
  RequestTabs request_tabs() { return RequestTabs{firmware, filesystem, config_editor}; }
  // A saved log that has been written: says where, or the failure.
  void finish_save_log();

  float log_head_height_ = 0;  // the separator and "Log:", measured
  float log_reserve_ = 0;
  bool focus_tab_label_ = false;            // the tab changed by keys: its label takes the focus
  bool enter_for_band_ = false;             // Enter in this frame is Same again's
  const LogText* open_view_log_ = nullptr;  // the run's log runs.open_view last drew
  // What the followed job was started as, and the first run of that start in runs.runs: a
  // flash after its backup is the same start.
  std::optional<JobRequest> followed_request_;
  std::size_t request_first_run_ = 0;
  bool continues_request_ = false;    // the job this frame started goes on with the last start
  std::vector<ImGuiID> popups_open_;  // at the end of the last frame
  std::vector<ui::WindowPlace> windows_last_frame_;
};

}  // namespace vexlo
