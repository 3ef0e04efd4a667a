// vexlo-jsoncheck FILE...: the Config Editor's JSON check for scripts. One line per file,
// "<path>\tValid", "<path>\tInvalid: <message>" or "<path>\tError: <read error>"; exit 0
// when every file is valid, 1 when any is not or cannot be read, 2 without arguments.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/json_check.h"
#include "platform/file_ops.h"
#include "platform/os_error.h"
#include "platform/path_text.h"
#include "platform/utf8.h"

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#endif

namespace {

namespace fs = std::filesystem;

// UTF-8 with LF line ends on every system. A Windows console gets UTF-16 instead, since
// it shows UTF-8 bytes in its own code page.
void write_out(const std::string& text) {
#ifdef _WIN32
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode)) {
    const std::u16string units = vexlo::utf8_to_utf16(text);
    DWORD written = 0;
    WriteConsoleW(out, units.data(), static_cast<DWORD>(units.size()), &written, nullptr);
    return;
  }
#endif
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// "Valid", "Invalid: ..." or "Error: ..."; `ok` is cleared unless the file is valid.
std::string verdict(const fs::path& path, bool& ok) {
  const vexlo::Result<std::string> content = vexlo::files::read_file(path);
  if (!content.ok()) {
    ok = false;
    return "Error: " + vexlo::OsError{{}, content.error().code, content.error().message}.text();
  }
  const std::string& text = content.value();
  if (!vexlo::is_valid_utf8(text)) {
    ok = false;
    return "Error: stream did not contain valid UTF-8";
  }
  const vexlo::ValidationResult result = vexlo::validate_json(text);
  if (result.kind == vexlo::ValidationResult::Valid) return "Valid";
  ok = false;
  return "Invalid: " + result.message;
}

int run(const std::vector<fs::path>& paths) {
  if (paths.empty()) {
    std::fputs("usage: vexlo-jsoncheck FILE...\n", stderr);
    return 2;
  }
  bool ok = true;
  for (const fs::path& path : paths) {
    // The path as given, not made absolute; shown lossily when it is not valid Unicode.
    write_out(vexlo::path_display(path) + '\t' + verdict(path, ok) + '\n');
  }
  std::fflush(stdout);
  return ok ? 0 : 1;
}

}  // namespace

#ifdef _WIN32
// The wide entry point, so that a path outside the ANSI code page reaches us intact.
int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);  // "\n", not "\r\n", as on every other system
  return run(std::vector<fs::path>(argv + 1, argv + argc));
}
#else
int main(int argc, char** argv) { return run(std::vector<fs::path>(argv + 1, argv + argc)); }
#endif
