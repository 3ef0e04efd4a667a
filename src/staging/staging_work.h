// The Filesystem tab's work that needs no window: a picked folder staged into data/ on a
// worker of its own and the upload tool started once it has finished, and the extraction's
// start.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/background_work.h"
#include "platform/os_error.h"
#include "staging/staging.h"

namespace vexlo {

class JobRunner;

// A staging at work on a thread of its own, so that the window keeps answering however
// many or large the files; the tool starts once it has finished.
struct StagingJob {
  StagingProgress progress;
  std::optional<OsError> error;  // set before the work is done
  std::filesystem::path tool, dist;
  BackgroundWork work;  // last: gone, and so joined, before what it writes into
};

// What the Filesystem tab knows between frames, and its staging.
struct FilesystemModel {
  std::optional<std::filesystem::path> upload_source_dir;   // last pick of "Browse source dir..."
  std::optional<std::filesystem::path> extract_output_dir;  // last pick of "Browse output dir..."
  std::optional<std::string> upload_error;                  // last staging failure
  std::shared_ptr<StagingJob> staging;                      // the staging in progress
  std::filesystem::path staged_source;                      // the source of the last upload started
};

// "Browse source dir..." answered: the folder becomes the upload source, and an earlier
// staging failure no longer applies.
void choose_upload_source(FilesystemModel& state, std::filesystem::path dir);

// "▶  Upload filesystem": stages the chosen source into `data` on a worker thread, then
// (see finish_staging) starts `tool` in `dist`; on a staging failure, records it and starts
// nothing. Does nothing while a staging is in progress. The second form stages `source`.
void upload_filesystem(FilesystemModel& state, JobRunner& runner, const std::filesystem::path& tool,
                       const std::filesystem::path& data, const std::filesystem::path& dist);
void upload_filesystem(FilesystemModel& state, const std::filesystem::path& source, JobRunner& runner,
                       const std::filesystem::path& tool, const std::filesystem::path& data,
                       const std::filesystem::path& dist);

// "▶  Extract filesystem": starts `tool` in `dist`, into the chosen output folder if any
// (the second form: into `output_dir` if any).
void extract_filesystem(const FilesystemModel& state, JobRunner& runner, const std::filesystem::path& tool,
                        const std::filesystem::path& dist);
void extract_filesystem(const std::optional<std::filesystem::path>& output_dir, JobRunner& runner,
                        const std::filesystem::path& tool, const std::filesystem::path& dist);

// Called on every frame: a staging that has finished starts its tool (unless `start_tool`
// is false: the window is closing), or records its failure. True while a staging is still
// in progress.
bool finish_staging(FilesystemModel& state, JobRunner& runner, bool start_tool = true);

// What the staging in progress has done, for the status bar: "Staging data/: 1 204 of
// 20 002 files" (or "Staging data/…" while the source is still being listed).
std::string staging_status(const StagingJob& job);

}  // namespace vexlo
