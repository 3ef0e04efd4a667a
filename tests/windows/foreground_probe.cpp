// Takes the foreground with a window of its own ("Foreground probe") and reports which
// window has it, as the system sees it, before and after another program's turn:
//   foreground_probe.exe GO_FILE
// prints "before=<title of the foreground window>" once its window is in front, then
// waits (taking its messages) until GO_FILE exists, and prints "after=<title>". Titles in
// UTF-8. Exits 1 when its window cannot be made.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string foreground_title() {
  HWND front = GetForegroundWindow();
  if (!front) return "";
  wchar_t title[256] = {};
  GetWindowTextW(front, title, 256);
  char out[1024] = {};
  WideCharToMultiByte(CP_UTF8, 0, title, -1, out, sizeof out, nullptr, nullptr);
  return out;
}

void pump(DWORD ms) {
  const DWORD until = GetTickCount() + ms;
  MSG msg;
  while (static_cast<LONG>(until - GetTickCount()) > 0) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  WNDCLASSW cls{};
  cls.lpfnWndProc = DefWindowProcW;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = L"VexloForegroundProbe";
  if (!RegisterClassW(&cls)) return 1;
  HWND hwnd = CreateWindowExW(0, cls.lpszClassName, L"Foreground probe", WS_OVERLAPPEDWINDOW, 0, 0, 1200, 900, nullptr,
                              nullptr, cls.hInstance, nullptr);
  if (!hwnd) return 1;
  ShowWindow(hwnd, SW_SHOW);
  for (int i = 0; i < 100 && GetForegroundWindow() != hwnd; ++i) {
    SetForegroundWindow(hwnd);
    pump(50);
  }
  std::printf("before=%s\n", foreground_title().c_str());
  std::fflush(stdout);
  while (GetFileAttributesA(argv[1]) == INVALID_FILE_ATTRIBUTES) pump(50);
  pump(200);
  std::printf("after=%s\n", foreground_title().c_str());
  std::fflush(stdout);
  DestroyWindow(hwnd);
  return 0;
}
