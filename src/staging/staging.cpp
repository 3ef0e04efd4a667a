#include "staging/staging.h"

#include "platform/file_ops.h"
#include "platform/path_text.h"

namespace vexlo {
namespace {

// Calls `each` with every entry of `dir` in listing order; the first error of the listing
// or of `each` ends the walk.
template <class F>
std::optional<OsError> for_each_entry(const std::filesystem::path& dir, F each) {
  auto opened = files::DirListing::open(dir);
  if (auto* error = std::get_if<OsError>(&opened)) return std::move(*error);
  auto& listing = std::get<files::DirListing>(opened);
  for (;;) {
    auto next = listing.next();
    if (auto* error = std::get_if<OsError>(&next)) return std::move(*error);
    auto& entry = std::get<std::optional<std::filesystem::path>>(next);
    if (!entry) return std::nullopt;
    if (auto error = each(*entry)) return error;
  }
}

}  // namespace

std::optional<OsError> stage_source_dir(const std::filesystem::path& source, const std::filesystem::path& data) {
  if (auto error = files::create_directories(data)) return error;
  // data/ picked as its own source: deleting its JSON files first would lose them, and
  // copying its files onto themselves does nothing. It is uploaded as it is.
  if (files::same_folder(source, data)) return std::nullopt;
  auto error = for_each_entry(data, [](const std::filesystem::path& entry) -> std::optional<OsError> {
    if (has_json_extension(entry, LetterCase::Exact) && files::is_regular_file(entry)) return files::remove_file(entry);
    return std::nullopt;
  });
  if (error) return error;
  return for_each_entry(source, [&](const std::filesystem::path& entry) -> std::optional<OsError> {
    if (files::is_regular_file(entry)) return files::copy_file(entry, data / entry.filename());
    return std::nullopt;
  });
}

}  // namespace vexlo
