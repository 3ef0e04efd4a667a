// Resizes the top-level window titled TITLE of another program, as a drag of its frame
// would: SetWindowPos with the new outer size, position and stacking kept.
//   resize_window TITLE WIDTH HEIGHT
// Exits 0 once the window took the size; 1 with a line on standard error otherwise.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: resize_window TITLE WIDTH HEIGHT\n");
    return 2;
  }
  HWND window = FindWindowW(nullptr, argv[1]);
  if (!window) {
    std::fprintf(stderr, "resize_window: no such window\n");
    return 1;
  }
  if (!SetWindowPos(window, nullptr, 0, 0, _wtoi(argv[2]), _wtoi(argv[3]),
                    SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)) {
    std::fprintf(stderr, "resize_window: SetWindowPos failed (error %lu)\n", GetLastError());
    return 1;
  }
  return 0;
}
