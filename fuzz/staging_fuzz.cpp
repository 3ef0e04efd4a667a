// libFuzzer target for staging: on a random tree in a temporary folder, stage_source_dir
// deletes exactly the JSON files directly in data/ and copies exactly the regular files
// directly in the source, and nothing outside data/ changes: not the files beside it, not
// its sub-folders, not the files its links point to, not the source.
//
// The tree: dist/data and source, each with up to eight entries of random names and kinds
// (files, read-only files, folders with a JSON file inside, links to files and folders
// outside, dangling links, link loops, named pipes), dist/beside.json, and an outside folder
// that the links point into. Sometimes the source is data/ itself, or a link to it, which
// leaves data/ as it is.
//
// Staging is all or nothing: data/ ends exactly as it should or, when staging stops with an
// error, exactly as it was, never a mix; and the error must be one the tree explains (a
// folder where a file is to be copied).
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "staging/staging.h"

namespace fs = std::filesystem;

namespace {

// What one path is, links not followed.
struct Node {
  char kind = '?';      // f file, d folder, l link, p pipe
  std::string content;  // a file's bytes, or a link's target
  unsigned mode = 0;
  bool operator==(const Node&) const = default;
};

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::optional<Node> node_at(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  Node node;
  node.mode = st.st_mode & 07777;
  if (S_ISREG(st.st_mode)) {
    node.kind = 'f';
    node.content = read_all(path);
  } else if (S_ISDIR(st.st_mode)) {
    node.kind = 'd';
  } else if (S_ISLNK(st.st_mode)) {
    node.kind = 'l';
    node.content = fs::read_symlink(path).string();
    node.mode = 0;
  } else {
    node.kind = 'p';
  }
  return node;
}

// Every path under `root` (relative), links not followed.
std::map<std::string, Node> snapshot(const fs::path& root) {
  std::map<std::string, Node> nodes;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    nodes[it->path().lexically_relative(root).string()] = *node_at(it->path());
  return nodes;
}

// The file a path names with links followed, if it is a regular one.
std::optional<std::string> regular_content(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return read_all(path);
}

bool json_by_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "json";
}

const char* const kNames[] = {"factory_config.json",
                              "current_config.json",
                              "a.json",
                              "A.JSON",
                              ".json",
                              "b.json.txt",
                              "noext",
                              ".hidden",
                              "x.js",
                              "c.json"};

std::string entry_name(FuzzedDataProvider& input) {
  if (input.ConsumeBool()) return kNames[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)];
  std::string name;
  for (char c : input.ConsumeRandomLengthString(12))
    if (c != '/' && c != '\0') name += c;
  if (name.empty() || name == "." || name == "..") name = "n";
  return name;
}

void populate(FuzzedDataProvider& input, const fs::path& dir, const fs::path& outside) {
  const int count = input.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < count; ++i) {
    const fs::path path = dir / entry_name(input);
    std::error_code ec;
    if (fs::symlink_status(path, ec).type() != fs::file_type::not_found) continue;
    switch (input.ConsumeIntegralInRange(0, 8)) {
      case 0:
      case 1: std::ofstream(path, std::ios::binary) << input.ConsumeRandomLengthString(64); break;
      case 2:
        std::ofstream(path, std::ios::binary) << "read-only";
        ::chmod(path.c_str(), 0444);
        break;
      case 3:
        fs::create_directory(path);
        std::ofstream(path / "inner.json") << "{}";
        break;
      case 4: fs::create_symlink(outside / (input.ConsumeBool() ? "target.json" : "target.txt"), path); break;
      case 5: fs::create_directory_symlink(outside / "folder", path); break;
      case 6: fs::create_symlink(outside / "missing", path); break;
      case 7:
        fs::create_symlink(path.filename(), path);  // a link to itself
        break;
      case 8: ::mkfifo(path.c_str(), 0644); break;
    }
  }
}

[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "staging: %s\n", what.c_str());
  std::abort();
}

std::string describe(const std::optional<Node>& node) {
  if (!node) return "absent";
  return std::string(1, node->kind) + " [" + node->content + "]";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path base = [] {
    char pattern[] = "/tmp/vexlo-staging-fuzz.XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    return fs::path(pattern);
  }();
  const fs::path root = base / "case";
  fs::remove_all(root);
  const fs::path dist = root / "dist", data_path = dist / "data", outside = root / "outside";
  fs::create_directories(data_path);
  fs::create_directories(root / "source");
  fs::create_directories(outside / "folder");
  std::ofstream(outside / "target.json") << "outside json";
  std::ofstream(outside / "target.txt") << "outside text";
  std::ofstream(outside / "folder" / "f.json") << "in outside folder";
  std::ofstream(dist / "beside.json") << "beside data";

  FuzzedDataProvider input(data, size);
  populate(input, data_path, outside);
  populate(input, root / "source", outside);
  fs::path source = root / "source";
  switch (input.ConsumeIntegralInRange(0, 9)) {
    case 0: source = data_path; break;
    case 1:
      source = root / "source_link";
      fs::create_directory_symlink(data_path, source);
      break;
    default: break;
  }

  // What should happen, worked out from the tree before staging.
  const std::map<std::string, Node> before = snapshot(root);
  // data/ as its own source is left as it is.
  const bool source_is_data = fs::equivalent(source, data_path);
  std::map<std::string, std::optional<Node>> expected_data;  // name in data/ -> how it ends
  for (const auto& entry : fs::directory_iterator(data_path)) {
    const std::string name = entry.path().filename().string();
    expected_data[name] = node_at(entry.path());
    if (!source_is_data && json_by_extension(name) && regular_content(entry.path())) expected_data[name] = std::nullopt;
  }
  for (const auto& entry : fs::directory_iterator(source)) {
    if (source_is_data) break;
    const std::string name = entry.path().filename().string();
    if (auto content = regular_content(entry.path())) {
      const std::optional<Node> now = expected_data[name];
      expected_data[name] = Node{'f', *content, now && now->kind == 'f' ? now->mode : 0};
    }
  }

  const std::optional<vexlo::OsError> error = vexlo::stage_source_dir(source, data_path);

  const std::map<std::string, Node> after = snapshot(root);
  const std::string data_prefix = "dist/data/";
  for (const auto& [path, node] : before) {
    const bool in_data = path.rfind(data_prefix, 0) == 0 && path.find('/', data_prefix.size()) == std::string::npos;
    if (in_data) continue;
    auto it = after.find(path);
    if (it == after.end() || !(it->second == node))
      finding("outside data/, " + path + " changed: was " + describe(node) + ", now " +
              describe(it == after.end() ? std::nullopt : std::optional<Node>(it->second)));
  }
  for (const auto& [path, node] : after)
    if (!before.count(path) && path.rfind(data_prefix, 0) != 0) finding("outside data/, " + path + " appeared");

  // A copied file's mode is the system's business (umask, an existing file's own).
  auto same = [](const std::optional<Node>& a, const std::optional<Node>& b) {
    if (!a || !b) return !a && !b;
    return a->kind == b->kind && a->content == b->content && (a->kind != 'd' || a->mode == b->mode);
  };
  std::map<std::string, std::optional<Node>> data_before, data_after;
  for (const auto& [path, node] : before)
    if (path.rfind(data_prefix, 0) == 0 && path.find('/', data_prefix.size()) == std::string::npos)
      data_before[path.substr(data_prefix.size())] = node;
  for (const auto& entry : fs::directory_iterator(data_path))
    data_after[entry.path().filename().string()] = node_at(entry.path());
  auto matches = [&](const std::map<std::string, std::optional<Node>>& want) {
    for (const auto& [name, node] : want)
      if (!same(node, data_after.count(name) ? data_after.at(name) : std::nullopt)) return name;
    for (const auto& [name, node] : data_after)
      if (!want.count(name) && node) return name;
    return std::string();
  };
  if (!error) {
    const std::string wrong = matches(expected_data);
    if (!wrong.empty())
      finding("data/" + wrong + " is " + describe(data_after.count(wrong) ? data_after.at(wrong) : std::nullopt) +
              ", expected " + describe(expected_data.count(wrong) ? expected_data.at(wrong) : std::nullopt));
  } else {
    const std::string wrong = matches(data_before);
    if (!wrong.empty())
      finding("staging failed (" + error->text() + ") but data/" + wrong + " is " +
              describe(data_after.count(wrong) ? data_after.at(wrong) : std::nullopt) + ", was " +
              describe(data_before.count(wrong) ? data_before.at(wrong) : std::nullopt));
  }

  if (error) {
    // The one failure a tree of ours explains: a folder in data/ under the name of a file
    // to be copied.
    bool explained = false;
    for (const auto& entry : fs::directory_iterator(source)) {
      std::error_code ec;
      if (regular_content(entry.path()) &&
          fs::is_directory(fs::symlink_status(data_path / entry.path().filename(), ec)))
        explained = true;
    }
    if (!explained) finding("an error no entry explains: " + error->text());
  }
  return 0;
}
