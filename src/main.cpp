// Vexlo Tool: one window that flashes, uploads to and reads back a Vexlo device through
// the command-line tools shipped beside it. Takes no arguments and keeps no state.
#include <cstdio>
#include <memory>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "app/app.h"
#include "platform/exe_path.h"
#include "platform/single_instance.h"
#include "shell/window_shell.h"

namespace {

// The error line stays for scripts. On Windows the program has no console, so whoever
// double-clicked it would see nothing at all: the same text comes in a message box too.
void report_failure(const std::string& what) {
  const std::string line = "Error: " + what;
  std::fprintf(stderr, "%s\n", line.c_str());
#ifdef _WIN32
  std::fflush(stderr);
  const int size = MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, text.data(), size);
  MessageBoxW(nullptr, text.c_str(), L"Vexlo Tool", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
#endif
}

}  // namespace

int main() {
  // One window per distribution folder: a second start brings the first one up instead.
  vexlo::SingleInstance::Claim claim;
  const auto instance = vexlo::SingleInstance::claim(vexlo::exe_dir(), claim);
  if (claim == vexlo::SingleInstance::Claim::Raised) return 0;
  vexlo::WindowOptions options{"Vexlo Tool", "Vexlo Tool"};
  options.instance = instance.get();
  if (auto error = vexlo::run_window(options, [] { return std::make_unique<vexlo::ToolApp>(); })) {
    report_failure(*error);
    return 1;
  }
  return 0;
}
