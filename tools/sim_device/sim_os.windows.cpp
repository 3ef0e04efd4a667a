#include "sim_device/sim_os.h"

#include <windows.h>
#include <shellapi.h>

namespace vexlo::sim {

namespace {

std::string to_utf8(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  s.resize(static_cast<size_t>(n - 1));
  return s;
}

}  // namespace

std::optional<std::filesystem::path> own_executable_path() {
  // Long paths: grow the buffer until the name fits.
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::nullopt;
    if (n < buf.size()) {
      buf.resize(n);
      return std::filesystem::path(buf);
    }
    if (buf.size() >= 32768) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  // argv went through the ANSI code page, which mangles paths outside it; the wide
  // command line is the real one.
  int wargc = 0;
  LPWSTR* wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
  std::vector<std::string> args;
  if (wargv == nullptr) {
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
  }
  for (int i = 1; i < wargc; ++i) args.push_back(to_utf8(wargv[i]));
  LocalFree(wargv);
  return args;
}

std::string_view serial_port_name() { return "COM3"; }

void sleep_ms(int ms) { Sleep(static_cast<DWORD>(ms)); }

}  // namespace vexlo::sim
