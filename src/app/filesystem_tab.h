// The Filesystem tab: staging a picked folder into data/ and uploading it, and reading the
// device's file system back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vexlo {

class JobRunner;
struct TabServices;

struct FilesystemTabState {
  std::optional<std::filesystem::path> upload_source_dir;   // last pick of "Browse source dir..."
  std::optional<std::filesystem::path> extract_output_dir;  // last pick of "Browse output dir..."
  std::optional<std::string> upload_error;                  // last staging failure
};

// "Browse source dir..." answered: the folder becomes the upload source, and an earlier
// staging failure no longer applies.
void choose_upload_source(FilesystemTabState& state, std::filesystem::path dir);

// "▶  Upload filesystem": stages the chosen source into `data` and starts `tool` in `dist`;
// on a staging failure, records it and starts nothing.
void upload_filesystem(FilesystemTabState& state, JobRunner& runner, const std::filesystem::path& tool,
                       const std::filesystem::path& data, const std::filesystem::path& dist);

// "▶  Extract filesystem": starts `tool` in `dist`, into the chosen output folder if any.
void extract_filesystem(const FilesystemTabState& state, JobRunner& runner, const std::filesystem::path& tool,
                        const std::filesystem::path& dist);

void draw_filesystem_tab(TabServices& services, FilesystemTabState& state);

}  // namespace vexlo
