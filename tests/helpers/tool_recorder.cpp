// Stands in for a sibling tool in the UI tests. Installed under a tool's name, it appends
// what it was started with to "<its own path>.calls": a line "cwd <dir>", one line
// "arg <text>" per argument, then "end". It prints one line and exits with 0.
// When started with "--output-dir DIR" and a folder "<its own path>.files" exists, it
// copies that folder's files into DIR, as an extraction would.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/exe_path.h"
#include "platform/utf8.h"

namespace fs = std::filesystem;

namespace {

std::string utf8(const fs::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

int run(const fs::path& self, const std::vector<std::string>& args) {
  {
    std::ofstream calls(fs::path(self.native() + fs::path(".calls").native()), std::ios::binary | std::ios::app);
    calls << "cwd " << utf8(fs::current_path()) << "\n";
    for (const std::string& arg : args) calls << "arg " << arg << "\n";
    calls << "end\n";
  }
  std::printf("%s: recorded %zu argument(s)\n", utf8(self.filename()).c_str(), args.size());
  const fs::path files(self.native() + fs::path(".files").native());
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "--output-dir" || !fs::is_directory(files)) continue;
    const fs::path out = fs::u8path(args[i + 1]);
    for (const auto& entry : fs::directory_iterator(files))
      fs::copy_file(entry.path(), out / entry.path().filename(), fs::copy_options::overwrite_existing);
  }
  return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::wstring w(argv[i]);
    args.push_back(vexlo::utf16_to_utf8_lossy(std::u16string(w.begin(), w.end())));
  }
  return run(vexlo::current_exe_path().value(), args);
}
#else
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return run(vexlo::current_exe_path().value(), args);
}
#endif
