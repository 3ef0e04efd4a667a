#include "staging/staging.h"

#include "platform/file_ops.h"
#include "runner/tool_location.h"

namespace vexlo {
namespace {

// The extension is what follows the last dot of the name, but a name whose only dot is its
// first character (".json") has none. Compared exactly: "A.JSON" is not a JSON file here.
bool has_json_extension(const std::filesystem::path& path) {
  const auto name = path.filename().native();
  const auto dot = name.rfind('.');
  if (dot == decltype(name)::npos || dot == 0) return false;
  const auto ext = name.substr(dot + 1);
  return ext.size() == 4 && ext[0] == 'j' && ext[1] == 's' && ext[2] == 'o' && ext[3] == 'n';
}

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

std::filesystem::path data_dir() { return exe_dir() / "data"; }

std::optional<OsError> stage_source_dir(const std::filesystem::path& source, const std::filesystem::path& data) {
  if (auto error = files::create_directories(data)) return error;
  // data/ picked as its own source: deleting its JSON files first would lose them, and
  // copying its files onto themselves does nothing. It is uploaded as it is.
  if (files::same_folder(source, data)) return std::nullopt;
  auto error = for_each_entry(data, [](const std::filesystem::path& entry) -> std::optional<OsError> {
    if (has_json_extension(entry) && files::is_regular_file(entry)) return files::remove_file(entry);
    return std::nullopt;
  });
  if (error) return error;
  return for_each_entry(source, [&](const std::filesystem::path& entry) -> std::optional<OsError> {
    if (files::is_regular_file(entry)) return files::copy_file(entry, data / entry.filename());
    return std::nullopt;
  });
}

std::optional<OsError> stage_source_dir(const std::filesystem::path& source) {
  return stage_source_dir(source, data_dir());
}

}  // namespace vexlo
