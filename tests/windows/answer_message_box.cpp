// Waits for a message box titled TITLE of another program, writes its text to standard
// output as UTF-8 and presses its OK button, as an operator would.
//   answer_message_box TITLE SECONDS
// Exits 0 once it pressed OK; 1 with a line on standard error when no such box came.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Found {
  HWND text = nullptr;
};

BOOL CALLBACK find_text(HWND child, LPARAM param) {
  wchar_t cls[32];
  if (GetClassNameW(child, cls, 32) && lstrcmpiW(cls, L"Static") == 0 && GetWindowTextLengthW(child) > 0) {
    reinterpret_cast<Found*>(param)->text = child;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: answer_message_box TITLE SECONDS\n");
    return 2;
  }
  const DWORD deadline = GetTickCount() + static_cast<DWORD>(_wtoi(argv[2])) * 1000;
  HWND box = nullptr;
  // "#32770" is the dialog class every message box has.
  while (!(box = FindWindowW(L"#32770", argv[1]))) {
    if (static_cast<LONG>(GetTickCount() - deadline) > 0) {
      std::fprintf(stderr, "answer_message_box: no message box appeared\n");
      return 1;
    }
    Sleep(50);
  }
  Found found;
  EnumChildWindows(box, find_text, reinterpret_cast<LPARAM>(&found));
  std::wstring text;
  if (found.text) {
    text.resize(static_cast<std::size_t>(GetWindowTextLengthW(found.text)) + 1);
    text.resize(static_cast<std::size_t>(GetWindowTextW(found.text, text.data(), static_cast<int>(text.size()))));
  }
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), size, nullptr, nullptr);
  std::printf("%s\n", utf8.c_str());
  std::fflush(stdout);
  HWND ok = GetDlgItem(box, IDOK);
  if (!ok) {
    std::fprintf(stderr, "answer_message_box: the box has no OK button\n");
    return 1;
  }
  SendMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
  return 0;
}
