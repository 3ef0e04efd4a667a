/*
 * Checks for paths, copies files by way of a temporary, and sweeps leftover temporaries out of a
 * folder. A copy is made in the target's own folder first and takes the target's name only as the
 * last step. The sweep goes by name and entry kind alone, so the pattern matched here decides what
 * gets deleted.
 */
#include "platform/file_ops.h"

#include <system_error>

#include "platform/path_text.h"

namespace vexlo::files {

bool path_exists(const std::filesystem::path& path) {
  std::error_code error;
  // A path that cannot be examined counts as absent.
  return std::filesystem::exists(path_for_system(path), error) && !error;  // long paths too
}

namespace {

// `name` from `at` on is `word` (ASCII, exactly); `at` moves past it.
template <class Text>
bool take(const Text& name, std::size_t& at, std::string_view word) {
  // `at` never passes the end, so this unsigned subtraction cannot wrap.
  if (name.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (name[at + i] != static_cast<typename Text::value_type>(word[i])) return false;
  at += word.size();
  return true;
}

template <class Text>
bool take_digits(const Text& name, std::size_t& at) {
  const std::size_t from = at;
  while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
  // At least one digit is required.
  return at > from;
}

}  // namespace

bool is_temporary_name(const std::filesystem::path& name) {
  const std::filesystem::path file = name.filename();
  const auto& text = file.native();
  std::size_t at = 0;
  if (!take(text, at, ".vexlo-")) return false;
  // A failed take leaves `at` unmoved, so the second word is tried from the same place.
  if (!take(text, at, "tmp-") && !take(text, at, "copy-")) return false;
  // ".vexlo-tmp-12-3.tmp" matches; ".vexlo-tmp-12.tmp" lacks the second number and does not.
  return take_digits(text, at) && take(text, at, "-") && take_digits(text, at) && take(text, at, ".tmp") &&
         at == text.size();
}

std::optional<OsError> remove_temporaries(const std::filesystem::path& dir) {
  Result<DirListing> opened = DirListing::open(dir);
  if (!opened.ok()) {
    // A missing folder has nothing to sweep, which is success.
    if (entry_kind(dir) == EntryKind::Missing) return std::nullopt;
    return std::move(opened).error();
  }
  DirListing& listing = opened.value();
  for (;;) {
    Result<std::optional<std::filesystem::path>> next = listing.next();
    if (!next.ok()) return std::move(next).error();
    const std::optional<std::filesystem::path>& entry = next.value();
    if (!entry) return std::nullopt;
    if (is_temporary_name(*entry) && entry_kind(*entry) == EntryKind::Other)
      if (auto error = remove_file_if_present(*entry)) return error;
  }
}

std::optional<OsError> copy_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  Result<std::filesystem::path> temp = copy_to_temporary(from, to.parent_path());
  if (!temp.ok()) return std::move(temp).error();
  const std::filesystem::path& made = temp.value();
  auto error = flush_to_disk(to.parent_path());
  // After a failed flush the replace is skipped, and `to` keeps its old content.
  if (!error) error = replace_with(made, to);
  if (error) {
    // The removal's own result is ignored, so the caller gets the first error.
    remove_file_if_present(made);
    return error;
  }
  return std::nullopt;
}

}  // namespace vexlo::files
