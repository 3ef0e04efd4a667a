#include "staging/staging_work.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/path_text.h"
#include "runner/job_runner.h"

namespace vexlo {

void choose_upload_source(FilesystemModel& state, std::filesystem::path dir) {
  state.upload_source_dir = std::move(dir);
  state.upload_error.reset();
}

void upload_filesystem(FilesystemModel& state, JobRunner& runner, const std::filesystem::path& tool,
                       const std::filesystem::path& data, const std::filesystem::path& dist) {
  if (state.upload_source_dir) upload_filesystem(state, *state.upload_source_dir, runner, tool, data, dist);
}

void upload_filesystem(FilesystemModel& state, const std::filesystem::path& source, JobRunner& runner,
                       const std::filesystem::path& tool, const std::filesystem::path& data,
                       const std::filesystem::path& dist) {
  if (state.staging || runner.running) return;
  state.staged_source = source;
  auto job = std::make_shared<StagingJob>();
  job->tool = tool;
  job->dist = dist;
  state.upload_error.reset();
  StagingJob* at = job.get();
  job->work.start([at, source, data] { at->error = stage_source_dir(source, data, &at->progress); });
  state.staging = std::move(job);
}

bool finish_staging(FilesystemModel& state, JobRunner& runner, bool start_tool) {
  if (!state.staging) return false;
  if (!state.staging->work.done()) return true;
  const std::shared_ptr<StagingJob> job = std::move(state.staging);
  state.staging.reset();
  job->work.wait();
  if (job->error) {
    state.upload_error = "Failed to stage data/: " + job->error->text();
    return false;
  }
  if (start_tool) runner.start(job->tool, {"--silent"}, job->dist);
  return false;
}

namespace {

// 20002 as "20 002": thousands apart, as people read a count.
std::string grouped(std::size_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

}  // namespace

std::string staging_status(const StagingJob& job) {
  const std::size_t total = job.progress.total.load();
  if (total == 0) return "Staging data/\u2026";
  return "Staging data/: " + grouped(job.progress.copied.load()) + " of " + grouped(total) +
         (total == 1 ? " file" : " files");
}

void extract_filesystem(const FilesystemModel& state, JobRunner& runner, const std::filesystem::path& tool,
                        const std::filesystem::path& dist) {
  extract_filesystem(state.extract_output_dir, runner, tool, dist);
}

void extract_filesystem(const std::optional<std::filesystem::path>& output_dir, JobRunner& runner,
                        const std::filesystem::path& tool, const std::filesystem::path& dist) {
  std::vector<std::string> args{"--method", "filesystem"};
  if (output_dir) {
    args.emplace_back("--output-dir");
    args.push_back(path_display(*output_dir));
  }
  runner.start(tool, std::move(args), dist);
}

}  // namespace vexlo
