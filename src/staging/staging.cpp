#include "staging/staging.h"

#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "platform/path_text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace vexlo {
namespace {

OsError no_space(const std::filesystem::path& data) {
#ifdef _WIN32
  return os_error(ERROR_DISK_FULL, path_display(data));
#else
  return os_error(ENOSPC, path_display(data));
#endif
}

// One staging, done in steps that can each be taken back: the copies land under temporary
// names first, then every name that changes is moved aside (to a temporary name) and the
// copies take their places; only once all of that worked is what was moved aside deleted.
// Anything that fails before then puts every name back.
class Transaction {
 public:
  explicit Transaction(std::filesystem::path data) : data_(std::move(data)) {}
  ~Transaction() {
    if (!committed_) roll_back();
  }

  std::optional<OsError> copy_in(const std::filesystem::path& from) {
    Result<std::filesystem::path> temp = files::copy_to_temporary(from, data_);
    if (!temp.ok()) return std::move(temp).error();
    copies_.push_back({std::move(temp).value(), data_ / from.filename()});
    return std::nullopt;
  }

  // Moves what is at `name` (a file, a link, anything but a folder) aside.
  std::optional<OsError> move_aside(const std::filesystem::path& target) {
    auto aside = files::temporary_path(data_);
    if (auto error = files::rename_entry(target, aside)) return error;
    moved_.push_back({target, std::move(aside)});
    return std::nullopt;
  }

  std::optional<OsError> put_copies_in_place() {
    for (Copy& copy : copies_) {
      if (files::entry_kind(copy.target) != files::EntryKind::Missing)
        if (auto error = move_aside(copy.target)) return error;
      if (auto error = files::rename_entry(copy.temp, copy.target)) return error;
      copy.placed = true;
    }
    return std::nullopt;
  }

  // Deletes what was moved aside. A file that cannot go now (held by another program) is
  // an error: it still has a temporary name, which the next staging or write removes.
  std::optional<OsError> commit() {
    committed_ = true;
    std::optional<OsError> first;
    for (const Moved& moved : moved_)
      if (auto error = files::remove_file_if_present(moved.aside); error && !first) first = std::move(error);
    return first;
  }

 private:
  void roll_back() {
    for (auto it = copies_.rbegin(); it != copies_.rend(); ++it)
      if (it->placed) files::rename_entry(it->target, it->temp);
    for (auto it = moved_.rbegin(); it != moved_.rend(); ++it) files::rename_entry(it->aside, it->target);
    for (const Copy& copy : copies_) files::remove_file_if_present(copy.temp);
  }

  struct Copy {
    std::filesystem::path temp, target;
    bool placed = false;
  };
  struct Moved {
    std::filesystem::path target, aside;
  };
  std::filesystem::path data_;
  std::vector<Copy> copies_;
  std::vector<Moved> moved_;
  bool committed_ = false;
};

}  // namespace

std::optional<OsError> stage_source_dir(const std::filesystem::path& source, const std::filesystem::path& data,
                                        StagingProgress* progress) {
  if (auto error = files::create_directories(data)) return error;
  // What an earlier run left behind when it was killed must not reach the device.
  if (auto error = files::remove_temporaries(data)) return error;
  // data/ picked as its own source: deleting its JSON files first would lose them, and
  // copying its files onto themselves does nothing. It is uploaded as it is.
  if (files::same_folder(source, data)) return std::nullopt;

  // Everything that can be known before the first change is checked first.
  std::vector<std::filesystem::path> doomed, sources;
  auto error = files::for_each_entry(data, [&](const std::filesystem::path& entry) -> std::optional<OsError> {
    if (has_json_extension(entry, LetterCase::Exact) && files::is_regular_file(entry)) doomed.push_back(entry);
    return std::nullopt;
  });
  if (error) return error;
  std::uint64_t needed = 0;
  error = files::for_each_entry(source, [&](const std::filesystem::path& entry) -> std::optional<OsError> {
    const Result<files::FileStamp> stamp = files::file_stamp(entry);
    if (!stamp.ok() || stamp.value().kind != files::FileStamp::Kind::File) return std::nullopt;
    const std::filesystem::path target = data / entry.filename();
    if (files::entry_kind(target) == files::EntryKind::Folder)
      return OsError{
          {}, 0, path_display(target) + " is a folder where the file " + path_display(entry) + " is to be copied"};
    // Whole blocks, as the file system gives them out.
    needed += (stamp.value().size + 4095) / 4096 * 4096 + 4096;
    sources.push_back(entry);
    return std::nullopt;
  });
  if (error) return error;
  // The old files stay until every copy is in place, so the copies need room of their own.
  if (const auto free = files::free_space(data); free && *free < needed) return no_space(data);

  if (progress) progress->total = sources.size();
  Transaction staging(data);
  for (const auto& from : sources) {
    if ((error = staging.copy_in(from))) return error;
    if (progress) ++progress->copied;
  }
  if ((error = files::flush_to_disk(data))) return error;
  for (const auto& file : doomed)
    if ((error = staging.move_aside(file))) return error;
  if ((error = staging.put_copies_in_place())) return error;
  return staging.commit();
}

}  // namespace vexlo
