// Loaded into the running program by post_drop: posts the program's window the
// WM_DROPFILES that the shell would post for files dropped from Explorer. The HDROP is a
// global memory block of this process, as the receiver's DragQueryFileW requires: a block
// made in the test's own process would mean nothing here.
//
// All the work is done while loading, and the payload then refuses to stay (DllMain
// answers FALSE), so that the next request loads it afresh; the outcome goes back
// through the request's status.
#include <windows.h>
#include <shlobj.h>  // DROPFILES

#include <cstring>

#include "drop_request.h"

namespace {

using vexlo::test::DropRequest;

std::int32_t post_drop(const DropRequest& request) {
  // Found by the title the system keeps, never by asking the window (GetWindowTextW
  // would send it WM_GETTEXT): its thread may be waiting for the loader lock, which is
  // held while this runs.
  HWND window = nullptr;
  for (;;) {
    window = FindWindowExW(nullptr, window, nullptr, L"Vexlo Tool");
    if (!window) return vexlo::test::kNoWindow;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == GetCurrentProcessId()) break;
  }

  std::size_t chars = 0;  // the list with its closing NUL
  while (chars + 1 < sizeof request.files / sizeof(wchar_t) && (request.files[chars] || request.files[chars + 1]))
    ++chars;
  chars += 2;
  const std::size_t bytes = sizeof(DROPFILES) + chars * sizeof(wchar_t);
  // As the shell makes it: moveable, zeroed; the receiver's DragFinish frees it.
  HGLOBAL block = GlobalAlloc(GHND, bytes);
  if (!block) return vexlo::test::kNoMemory;
  auto* drop = static_cast<DROPFILES*>(GlobalLock(block));
  drop->pFiles = sizeof(DROPFILES);
  drop->pt.x = request.x;
  drop->pt.y = request.y;
  drop->fNC = FALSE;  // the point is in the client area
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), request.files, chars * sizeof(wchar_t));
  GlobalUnlock(block);
  if (!PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0)) {
    GlobalFree(block);
    return vexlo::test::kNotPosted;
  }
  return vexlo::test::kPosted;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t name[64];
  vexlo::test::drop_request_name(GetCurrentProcessId(), name);
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name);
  if (!mapping) return FALSE;
  auto* request =
      static_cast<DropRequest*>(MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(DropRequest)));
  if (request) {
    request->status = post_drop(*request);
    UnmapViewOfFile(request);
  }
  CloseHandle(mapping);
  return FALSE;
}
