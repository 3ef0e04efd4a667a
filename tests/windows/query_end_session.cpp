// Asks the window titled "Vexlo Tool" whether the session may end, as Windows does at
// logoff, and reads back the reason it gave for refusing. Prints two lines:
//   answer=1|0        what WM_QUERYENDSESSION returned
//   reason=TEXT       the window's shutdown block reason, in UTF-8, or "reason=" for none;
//                     "reason?" where the system cannot tell (Wine 8 has no
//                     ShutdownBlockReasonQuery: calling it ends the caller)
// With the argument "end" it instead tells the window that the session ends all the same
// (WM_ENDSESSION, posted: a sent one would wait for the answer) and prints nothing.
// Exits 1 when there is no such window or it does not answer.
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  HWND window = FindWindowW(nullptr, L"Vexlo Tool");
  if (!window) {
    std::fprintf(stderr, "query_end_session: no window titled Vexlo Tool\n");
    return 1;
  }
  if (argc > 1 && std::string(argv[1]) == "end")
    return PostMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF) ? 0 : 1;
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 10000, &answer)) {
    std::fprintf(stderr, "query_end_session: no answer (error %lu)\n", GetLastError());
    return 1;
  }
  std::printf("answer=%d\n", answer ? 1 : 0);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll && GetProcAddress(ntdll, "wine_get_version")) {
    std::printf("reason?\n");
    return 0;
  }
  DWORD length = 0;
  std::string reason;
  if (ShutdownBlockReasonQuery(window, nullptr, &length) && length > 0) {
    std::wstring wide(length, L'\0');
    if (ShutdownBlockReasonQuery(window, wide.data(), &length)) {
      wide.resize(wcsnlen(wide.c_str(), wide.size()));
      const int size =
          WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
      reason.resize(static_cast<std::size_t>(size));
      WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), reason.data(), size, nullptr,
                          nullptr);
    }
  }
  std::printf("reason=%s\n", reason.c_str());
  return 0;
}
