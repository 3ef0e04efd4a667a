#include "app/app.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "app/boot_hint.h"
#include "app/filesystem_tab.h"
#include "app/firmware_tab.h"
#include "app/job_clock.h"
#include "app/port_hint.h"
#include "app/runs_tab.h"
#include "imgui.h"
#include "platform/file_ops.h"
#include "platform/local_time.h"
#include "platform/path_text.h"
#include "ui/item_hooks.h"

namespace vexlo {
namespace {

// Long enough to read a path, short enough not to be mistaken for the state of a job.
constexpr double kNoticeSeconds = 5;

constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_AlwaysUseWindowPadding;
// Rows of the log that the tabs leave it before they give up height or the area scrolls.
constexpr int kLogKeptRows = 6;

float bar_height() {
  // One row of widgets plus the panel's margin, never under 20 points.
  return std::max(ui::pt(20), ImGui::GetFrameHeight() + 2 * ui::pt(2));
}

// A drag held past the log view's edge keeps scrolling even while the mouse rests.
void keep_dragging() {
  if (ImGui::IsItemActive()) ui::frame().request_repaint_after(std::chrono::milliseconds(16));
}

}  // namespace

ToolApp::ToolApp() : dialogs(make_native_dialogs()) {}

std::optional<std::string> stop_warning(std::string_view label) {
  if (label == "update_firmware.exe")
    return std::string(
        "A stop part-way through a write leaves the device without working firmware until "
        "update_firmware.exe has written it again.");
  if (label == "upload_filesystem.exe")
    return std::string(
        "A stop part-way through a write leaves the device with an incomplete file system until "
        "upload_filesystem.exe has written it again.");
  return std::nullopt;
}

void ToolApp::request_stop() {
  if (!runner.running || runner.stopping()) return;
  if (stop_warning(*runner.running)) confirming_stop = true;
  else runner.stop();
}

bool ToolApp::look_while_idle() { return tab == Tab::Firmware && firmware_changed_outside(firmware, dist_dir()); }

void ToolApp::save_log(std::int64_t unix_seconds) {
  auto path =
      services().save_file("Save log", "vexlo-log-" + utc_stamp(unix_seconds) + ".txt", DialogFilter{"Text", "txt"});
  if (!path) return;
  // The one before is written out first: two saves never race for a file.
  if (saving_log) saving_log->work.wait();
  finish_save_log();
  auto job = std::make_unique<SavingLog>();
  job->path = std::move(*path);
  // The text is taken now, on this thread, as the log is at the click; only the writing,
  // which a slow or full disk can make long, goes to the worker.
  job->bytes = files::with_native_line_ends(log_drawn_text(log, 0, log.text().size(), log_view.show_times()));
  SavingLog* at = job.get();
  job->work.start([at] {
    at->error = files::write_file(at->path, at->bytes);
    at->bytes = std::string();  // the copy goes as soon as it is on the disk
  });
  saving_log = std::move(job);
  ui::frame().request_repaint_after(std::chrono::milliseconds(0));
}

void ToolApp::finish_save_log() {
  if (!saving_log) return;
  if (!saving_log->work.done()) {
    ui::frame().request_repaint_after(std::chrono::milliseconds(50));
    return;
  }
  const std::unique_ptr<SavingLog> job = std::move(saving_log);
  job->work.wait();
  if (job->error) {
    log.append_line("Failed to save the log to " + path_display(job->path) + ": " + job->error->text());
    return;
  }
  notice = "Log saved to " + path_display(job->path);
  notice_until.reset();
  ui::frame().request_repaint_after(std::chrono::milliseconds(0));
}

void ToolApp::update(ui::Frame& frame) {
  ui::set_frame(&frame);
  log.set_arrival_time(wall_ms_now());  // what this frame takes in arrived now
  // Asked before the drain: taking the exit line ends the job, and with it what it knew.
  const bool stopping = runner.stopping();
  const int ended = drain_events(runner, log, job, event_tap);
  endings.follow(runner.running.has_value(), ended, job.last_exit_code, taskbar);
  // One job at a time, each started by a frame after the last one's exit line: an upload
  // the editor started is the job whose exit line this is. Taken before anything (file work
  // that has finished, a flash after its backup) may start the next one.
  if (ended > 0) upload_ended(config_editor, job.last_exit_code);
  follow_runs(stopping);
  // A staging on its worker is watched frame by frame; once it has finished its tool starts.
  if (finish_staging(filesystem, runner, !closing)) frame.request_repaint_after(std::chrono::milliseconds(50));
  if (finish_config_file_work(config_editor, runner, !closing))
    frame.request_repaint_after(std::chrono::milliseconds(50));
  finish_save_log();
  if (runner.running) frame.request_repaint_after(std::chrono::milliseconds(50));
  // Lines the drain left for later are taken by the next frame, without waiting for input.
  if (job.more_waiting) frame.request_repaint_after(std::chrono::milliseconds(0));
  take_live_output(runner, job);
  job_clock.follow(runner.running.has_value(), job.lines_taken, job.live_text, clock());
  taskbar.show(runner.running ? job.progress : std::nullopt);
  enter_for_band_ = ui::enter_unclaimed() && !closing;  // before a control in focus takes it
  handle_keyboard();
  if (job_starting()) verdict.reset();

  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos);
  ImGui::SetNextWindowSize(viewport->WorkSize);
  // The focus frame in white (the toolkit's blue would vanish around the blue buttons), in
  // the window and in the questions over it.
  ImGui::PushStyleColor(ImGuiCol_NavHighlight, IM_COL32(255, 255, 255, 255));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::Begin("Vexlo Tool", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar(3);
  // While a close waits for the job, nothing but Stop may start or change anything.
  ImGui::BeginDisabled(closing);
  draw_tab_bar();
  ImGui::EndDisabled();
  draw_status_bar();
  ImGui::BeginDisabled(closing);
  draw_central();
  ImGui::EndDisabled();
  draw_stop_confirmation();
  ImGui::End();
  TabServices tabs = services();
  draw_unsent_question(tabs, config_editor);
  ImGui::PopStyleColor();
  // A job started by this frame's click is a run of the record from its first line on.
  if (runner.running && !runs.following) {
    begin_run(runs, runner, tab == Tab::ConfigEditor, dist_dir(), log, wall_ms_now(), steady_ms_now());
    if (!std::exchange(continues_request_, false)) {
      followed_request_ = request_of(runs.runs.back()->record, runner.started_args, request_tabs());
      request_first_run_ = runs.runs.size() - 1;
    }
  }
  ui::request_popup_frames(popups_open_);
  ui::request_settling_frames(windows_last_frame_);
  // A job started by this frame's click needs the frames that drain it, and file work it
  // started (the extracted files read once the tool has ended, a staging) the frames that
  // see it finish, even when nothing else (input, the toolkit) asks for one.
  if (runner.running || config_editor.file_work || filesystem.staging)
    frame.request_repaint_after(std::chrono::milliseconds(50));
  ui::set_frame(nullptr);
}

void ToolApp::handle_keyboard() {
  // Ctrl+Tab and Ctrl+Shift+Tab go from tab to tab, from inside the editor too.
  const int step = ui::tab_switch_keys();
  if (step != 0 && !closing) {
    constexpr int kTabs = 4;
    tab = static_cast<Tab>((static_cast<int>(tab) + (step < 0 ? kTabs - 1 : 1)) % kTabs);
    ui::clear_active_item();
    focus_tab_label_ = true;
  }
  ui::keyboard_focus();
}

void ToolApp::draw_tab_bar() {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(ui::pt(8), ui::pt(2)));
  ImGui::SetCursorPos(ImVec2(0, 0));
  ImGui::BeginChild("tabs", ImVec2(ImGui::GetWindowWidth(), bar_height()), false, kPanelFlags);
  ImGui::AlignTextToFramePadding();
  struct Entry {
    Tab value;
    const char* label;
  };
  static constexpr Entry kTabs[] = {{Tab::Firmware, "Firmware"},
                                    {Tab::Filesystem, "Filesystem"},
                                    {Tab::ConfigEditor, "Config Editor"},
                                    {Tab::Runs, "Runs"}};
  // Greyed as the other texts of disabled controls are while the window waits to close: a
  // label has no frame of its own whose dimming would show that it cannot be clicked.
  if (closing) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  bool first = true;
  for (const Entry& entry : kTabs) {
    if (!first) ImGui::SameLine();
    first = false;
    if (ui::selectable_label(entry.label, tab == entry.value)) tab = entry.value;
    if (focus_tab_label_ && tab == entry.value) ui::take_keyboard_focus();
  }
  focus_tab_label_ = false;
  if (closing) ImGui::PopStyleColor();
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ui::horizontal_line(ImGui::GetItemRectMax().y);
}

void ToolApp::draw_status_bar() {
  const float h = bar_height();
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(ui::pt(8), ui::pt(2)));
  ImGui::SetCursorPos(ImVec2(0, ImGui::GetWindowHeight() - h));
  ImGui::BeginChild("status", ImVec2(ImGui::GetWindowWidth(), h), false, kPanelFlags);
  ImGui::AlignTextToFramePadding();
  // The button keeps its place at the right end of the bar; a status text too long for
  // what is left is cut short before it instead of running under it.
  const char* clear = "Clear log";
  const float button_x =
      ImGui::GetWindowContentRegionMax().x - ImGui::CalcTextSize(clear).x - ImGui::GetStyle().FramePadding.x * 2;
  // "Sound" just before it, as fixed.
  const char* sound = "Sound";
  const float sound_x = button_x - ImGui::GetStyle().ItemSpacing.x - ImGui::GetFrameHeight() -
                        ImGui::GetStyle().ItemInnerSpacing.x - ImGui::CalcTextSize(sound).x;
  const ImVec2 origin = ImGui::GetWindowPos();
  const ImVec2 clip_max(origin.x + sound_x - ImGui::GetStyle().ItemSpacing.x, origin.y + ImGui::GetWindowHeight());
  ImGui::PushClipRect(origin, clip_max, true);
  if (!notice.empty()) {
    // Counted from the first frame that shows it: the toolkit's clock went on while the
    // dialog before it was open.
    if (!notice_until) notice_until = ImGui::GetTime() + kNoticeSeconds;
    const double left = *notice_until - ImGui::GetTime();
    if (left <= 0) notice.clear();
    else  // a frame to take it away again
      ui::frame().request_repaint_after(
          std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(left * 1000) + 1));
  }
  if (filesystem.staging)
    ui::label(closing ? std::string("Closing when staging data/ has finished") : staging_status(*filesystem.staging));
  else if (!runner.running && config_editor.file_work)
    ui::label(closing ? "Closing when " + config_editor.file_work->what + " has finished"
                      : config_editor.file_work->status());
  else if (!runner.running && saving_log) ui::label("Saving the log to " + path_display(saving_log->path) + "\u2026");
  else if (!runner.running) ui::label(!notice.empty() ? notice : std::string("Idle"));
  else if (closing) ui::label("Closing when " + *runner.running + " has finished");
  else ui::label("Running: " + *runner.running);
  const auto now = clock();
  draw_job_clock(job_clock, now);
  if (runner.running) {
    // Stop comes before anything that comes and goes while the tool runs (the progress, the
    // note that it has gone quiet): it never moves away from the pointer that aims at it.
    ImGui::SameLine(0.0f, ui::pt(12));
    // Greyed once asked: the tool is on its way out, the log says so.
    if (ui::button("\u25A0  Stop", !runner.stopping())) request_stop();
  }
  if (runner.running && job.progress) {
    // A slim bar and the figure.
    ImGui::SameLine(0.0f, ui::pt(12));
    const float bar_h = ui::pt(6);
    const ImVec2 at = ImGui::GetCursorPos();
    ImGui::SetCursorPosY(at.y + (ImGui::GetFrameHeight() - bar_h) * 0.5f);
    ImGui::ProgressBar(static_cast<float>(*job.progress) / 100.0f, ImVec2(ui::pt(120), bar_h), "");
    ImGui::SameLine();
    ImGui::SetCursorPosY(at.y);
    ImGui::AlignTextToFramePadding();
    ui::label(std::to_string(*job.progress) + " %");
  }
  if (runner.running) draw_quiet_note(job_clock, now);
  if (runner.running && !notice.empty()) {
    ImGui::SameLine();  // after Stop, so a long path never pushes it out of reach
    ui::weak(notice);
  }
  if (runs.recording) {
    ImGui::SameLine(0.0f, ui::pt(12));
    if (runs.recording->error()) ui::colored_line("Recording failed: " + *runs.recording->error(), ui::kRed);
    else ui::weak("Recording to " + path_display(runs.recording->dir()));
  }
  ImGui::PopClipRect();
  ImGui::SameLine(sound_x);
  ImGui::BeginDisabled(closing);
  ui::checkbox(sound, &endings.sound_on, "The system's sound when a job has passed or failed");
  ImGui::EndDisabled();
  ImGui::SameLine(button_x);
  if (ui::button(clear, !closing)) {
    log.clear();
    runner.release_spare_buffers();  // the memory a burst of output left behind goes too
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ui::horizontal_line(ImGui::GetItemRectMin().y);
}

void ToolApp::draw_stop_confirmation() {
  constexpr const char* kPopup = "##confirm_stop";
  // The job may end by itself while the question is open: then there is nothing to ask.
  const std::optional<std::string> warning =
      runner.running && !runner.stopping() ? stop_warning(*runner.running) : std::nullopt;
  if (!warning) confirming_stop = false;
  if (confirming_stop && !ImGui::IsPopupOpen(kPopup)) ImGui::OpenPopup(kPopup);
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(ui::pt(420), 0));
  if (!ImGui::BeginPopupModal(kPopup, nullptr,
                              ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                  ImGuiWindowFlags_NoSavedSettings))
    return;
  if (!confirming_stop) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  ui::heading("Stop " + *runner.running + "?");
  ui::space(4);
  ui::label_wrapped(*warning);
  ui::space(8);
  const bool stop = ui::button("Stop");
  ImGui::SameLine();
  // The safe answer has the focus (Enter after the Enter that asked keeps the tool running),
  // and Escape gives it too.
  bool keep = ui::button("Keep running");
  ui::default_answer();
  keep = keep || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  if (stop) runner.stop();
  if (stop || keep) {
    confirming_stop = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void ToolApp::follow_runs(bool stopping) {
  const RunEntry* ended = take_run_lines(runs, log, stopping, steady_ms_now());
  if (!ended) return;
  verdict = verdict_of(runs, runs.runs.size() - 1, request_first_run_, followed_request_);
  TabServices tabs = services();
  const bool after_backup = firmware.flash_after_backup;
  continue_after_backup(tabs, firmware, ended->record, closing);
  continues_request_ = after_backup && runner.running;
  // What it said about the backup went into the channel after this frame's drain, and with
  // no job left running nothing else would ask for the frame that shows it.
  if (after_backup) ui::frame().request_repaint_after(std::chrono::milliseconds(0));
}

bool ToolApp::job_starting() const {
  return runner.running || filesystem.staging ||
         (config_editor.file_work && config_editor.file_work->kind == ConfigFileWork::Kind::Write);
}

void ToolApp::draw_verdict(const LogView& view, float pane_top, float height) {
  // Over the top of the view's own rows; where the view has not that much to give, up over
  // its find bar and the "Log:" line, never over the tab above.
  const float bottom = view.frame_top();
  const float top = std::max(pane_top, bottom - height);
  const ImVec2 min(ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMin().x, top);
  const ImVec2 max(ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x, bottom);
  TabServices tabs = services();
  const bool enabled = verdict->again && request_enabled(*verdict->again, tabs);
  band_drawn = BandDrawn{min, max, verdict_fill(verdict->result)};
  switch (draw_verdict_band(*verdict, min, max, enabled, enter_for_band_)) {
    case BandAction::SameAgain: {
      const JobRequest again = *verdict->again;
      start_request(again, tabs, request_tabs(), unix_now());
      if (job_starting()) verdict.reset();
      break;
    }
    case BandAction::Dismiss: verdict.reset(); break;
    case BandAction::None: break;
  }
}

void ToolApp::draw_log_pane(ImFont* mono) {
  const float pane_top = ImGui::GetCursorScreenPos().y;
  const float log_head_top = ImGui::GetCursorPosY();
  ImGui::Separator();
  // On the Runs tab a chosen run's own log takes the pane's place.
  const RunEntry* shown = tab == Tab::Runs && runs.open_run && *runs.open_run < runs.runs.size()
                              ? runs.runs[*runs.open_run].get()
                              : nullptr;
  if (shown)
    ui::label(std::string("Log of ") + action_name(shown->record.action) + ", " + start_text(shown->record) + ":");
  else ui::label("Log:");
  const float head = ImGui::GetCursorPosY() - log_head_top;
  // Only the config editor's and the runs table's heights depend on it (a first frame, or a new scale).
  if (head != log_head_height_ && (tab == Tab::ConfigEditor || tab == Tab::Runs))
    ui::frame().request_repaint_after(std::chrono::milliseconds(0));
  log_head_height_ = head;
  band_drawn.reset();
  // A click above may have started the next job in this very frame.
  if (job_starting()) verdict.reset();
  const float band = verdict ? verdict_band_height(*verdict, ImGui::GetContentRegionAvail().x) : 0.0f;
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ui::pt(4), ui::pt(2)));
  if (shown) {
    // Another run's log is another text: the view starts afresh on it, or it would take the
    // rows it counted for the log it showed before (both of the same generation) for its own.
    if (open_view_log_ != &shown->log) runs.open_view = LogView();
    open_view_log_ = &shown->log;
    runs.open_view.draw("##run_log", shown->log, mono, {}, band);
    keep_dragging();
    runs.open_view.take_save_request();  // the whole log's menu entry; a run's log is in the record folder
    if (auto refusal = runs.open_view.take_copy_refusal()) {
      notice = std::move(*refusal);
      notice_until.reset();
    }
  } else {
    log_view.draw("##log", log, mono, job.live_text, band);
    keep_dragging();
    if (auto refusal = log_view.take_copy_refusal()) {
      notice = std::move(*refusal);
      notice_until.reset();
    }
    if (log_view.take_save_request()) save_log(unix_now());
  }
  ImGui::PopStyleVar();
  if (verdict) draw_verdict(shown ? runs.open_view : log_view, pane_top, band);
}

void ToolApp::draw_central() {
  const float bar = bar_height();
  const float height = std::max(0.0f, ImGui::GetWindowHeight() - 2 * bar - 2);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(ui::pt(8), ui::pt(8)));
  ImGui::SetCursorPos(ImVec2(0, bar + 1));
  // What does not fit scrolls (after the config editor gave up what height it could), so that
  // no control ever sits out of reach under the status bar.
  ImGui::BeginChild("central", ImVec2(ImGui::GetWindowWidth(), height), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PopStyleVar();
  const Fonts* fonts = ui::frame().fonts;
  const ImFont* mono = fonts && fonts->mono ? fonts->mono : ImGui::GetFont();
  log_reserve_ = log_head_height_ + log_view.find_bar_height() + kLogKeptRows * mono->FontSize + 2 * ui::pt(2);

  if (job.show_boot_hint) {
    if (draw_boot_hint()) job.show_boot_hint = false;
    ui::space(6);
  }
  if (job.port_hint) {
    if (draw_port_hint(*job.port_hint)) job.port_hint.reset();
    ui::space(6);
  }
  TabServices tabs = services();
  switch (tab) {
    case Tab::Firmware: draw_firmware_tab(tabs, firmware_overwrite_config, firmware); break;
    case Tab::Filesystem: draw_filesystem_tab(tabs, filesystem); break;
    case Tab::ConfigEditor: draw_config_editor_tab(tabs, config_editor, log_reserve_); break;
    case Tab::Runs: draw_runs_tab(tabs, runs, log_reserve_); break;
  }
  if (runs.notice) {
    notice = std::move(*runs.notice);
    runs.notice.reset();
    notice_until.reset();
  }
  draw_log_pane(fonts ? fonts->mono : nullptr);
  ImGui::EndChild();
}

}  // namespace vexlo
