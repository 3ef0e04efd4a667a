// The verdict of the job that ended last, in a band over the log that cannot be missed from
// across the bench, and "Same again", which starts that job once more with what it was
// started with: the same flags, the same source folder staged again, the same documents
// written again.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "imgui.h"
#include "runs/run_record.h"

struct ImFont;

namespace vexlo {

struct TabServices;
struct FirmwareTabState;
struct FilesystemTabState;
struct ConfigEditorState;
struct RunsState;

// A job as the operator started it, with its inputs as they were then.
struct JobRequest {
  RunAction action = RunAction::Other;
  // Flash, FlashAndRebuild: the flags, and whether the device's files were backed up first.
  bool overwrite_config = false;
  bool backup_first = false;
  std::filesystem::path source;                     // UploadFileSystem: the folder staged into data/
  std::optional<std::filesystem::path> output_dir;  // ExtractFileSystem: --output-dir, if given
  std::string factory;                              // UploadConfigs: the documents written
  std::optional<std::string> current;               //   (current_config.json left out: none)

  bool operator==(const JobRequest&) const = default;
};

// The tab states a request reads and starts from.
struct RequestTabs {
  FirmwareTabState& firmware;
  FilesystemTabState& filesystem;
  ConfigEditorState& config_editor;
};

// The request of a job that has just begun as `record` says and with `args`, taken from what
// the tabs keep of its start (a backup before a flash is that flash's; an upload the
// Config Editor wrote is its documents'). None for a job that no button starts.
std::optional<JobRequest> request_of(const RunRecord& record, const std::vector<std::string>& args,
                                     const RequestTabs& tabs);

// Whether the button that starts `request` would be enabled now: its own rule, asked of the
// tab it belongs to, for the request's inputs.
bool request_enabled(const JobRequest& request, const TabServices& services);

// Starts `request` as its button does (a staging, a write, a question first where the
// button would ask one), at `unix_seconds` for the folders named after the time.
void start_request(const JobRequest& request, TabServices& services, const RequestTabs& tabs,
                   std::int64_t unix_seconds);

// What the banner says of a run that ended.
struct Verdict {
  RunResult result = RunResult::Passed;
  std::string title;  // "Passed: flashed and verified", "Failed: … exited with code 2", "Stopped"
  // The duration, then the port, chip and MAC as the tool printed them: fields three spaces
  // apart, which the band never breaks inside.
  std::string details;
  bool same_board = false;  // the MAC is the one the last passed run before it reported
  std::optional<JobRequest> again;
};

// "Passed: flashed and verified", "Passed: uploaded", "Failed: update_firmware.exe exited
// with code 2", "Stopped", … for an ended run.
std::string verdict_title(const RunRecord& record);
// "12.3 s   Port: /dev/ttyUSB0   Chip: ESP32-D0WD-V3 (revision v3.1)   MAC: 24:0a:c4:5e:11:a3",
// leaving out what the tool did not print.
std::string verdict_details(const RunRecord& record);
inline constexpr const char* kSameBoardNote = "the same board as the last run";
inline constexpr const char* kSameAgainButton = "\u25B6  Same again (Enter)";

// The verdict of runs.runs[index], which ended. Its board is compared with the last passed
// run among those before `earlier_than` (the runs of the same start, a backup before its
// flash, are not another board's).
Verdict verdict_of(const RunsState& runs, std::size_t index, std::size_t earlier_than, std::optional<JobRequest> again);

// The band's colours: green for passed, red for failed and stopped, and the dark text on them.
ImU32 verdict_fill(RunResult result);
inline constexpr ImU32 kVerdictText = IM_COL32(20, 20, 20, 255);

// The band's height for `verdict` at `width` with all its text wrapped; given less,
// draw_verdict_band keeps the lower row and then the title to one line each, cut with "…".
float verdict_band_height(const Verdict& verdict, float width);

enum class BandAction { None, SameAgain, Dismiss };
// Draws the band over [min, max) (screen), the last thing of its window: the cursor is left
// inside the band (moving it back past what was drawn would count as content and could make
// the window scroll). `same_again_enabled` as request_enabled says;
// `enter` when Enter, pressed in this frame, is the band's (see ui::enter_unclaimed).
BandAction draw_verdict_band(const Verdict& verdict, ImVec2 min, ImVec2 max, bool same_again_enabled, bool enter);

}  // namespace vexlo
