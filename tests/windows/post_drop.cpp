// Drops files on the window titled "Vexlo Tool" as Explorer does: a WM_DROPFILES whose
// HDROP is a global memory block of the receiving process. Such a block can only be made
// inside that process, so drop_payload.dll (beside this program) is loaded there with a
// remote thread, and makes and posts it from a request left in a named file mapping.
//   post_drop X Y PATH...
// X and Y are the drop point in the window's client pixels. A PATH is UTF-8 text in which
// %XX stands for the byte XX, so that any name survives the command line. Exits 0 once the
// drop was posted; 1 with a line on standard error when it could not be.
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "drop_request.h"

namespace {

using vexlo::test::DropRequest;

int fail(const char* what, DWORD error = 0) {
  if (error) std::fprintf(stderr, "post_drop: %s (error %lu)\n", what, error);
  else std::fprintf(stderr, "post_drop: %s\n", what);
  return 1;
}

std::wstring path_argument(const wchar_t* arg) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, arg, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, arg, -1, utf8.data(), size, nullptr, nullptr);
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size() && utf8[i]; ++i) {
    if (utf8[i] == '%' && i + 2 < utf8.size() && std::isxdigit(static_cast<unsigned char>(utf8[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(utf8[i + 2]))) {
      bytes.push_back(static_cast<char>(std::strtol(utf8.substr(i + 1, 2).c_str(), nullptr, 16)));
      i += 2;
    } else {
      bytes.push_back(utf8[i]);
    }
  }
  std::wstring wide(bytes.size(), L'\0');
  wide.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()),
                                                           wide.data(), static_cast<int>(wide.size()))));
  return wide;
}

struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h) CloseHandle(h);
  }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: post_drop X Y PATH...\n");
    return 2;
  }
  HWND window = FindWindowW(nullptr, L"Vexlo Tool");
  if (!window) return fail("no window titled Vexlo Tool");
  // The system delivers drops only to a window that asked for them (DragAcceptFiles);
  // posting one by hand would pass that by, so the window's own state is read first.
  if (!(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES))
    return fail("the window does not accept dropped files (no WS_EX_ACCEPTFILES)");
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);

  wchar_t name[64];
  vexlo::test::drop_request_name(pid, name);
  Handle mapping;
  mapping.h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DropRequest), name);
  if (!mapping.h) return fail("cannot create the request", GetLastError());
  auto* request =
      static_cast<DropRequest*>(MapViewOfFile(mapping.h, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(DropRequest)));
  if (!request) return fail("cannot map the request", GetLastError());
  request->x = _wtoi(argv[1]);
  request->y = _wtoi(argv[2]);
  request->status = vexlo::test::kNotRun;
  std::size_t at = 0;
  for (int i = 3; i < argc; ++i) {
    const std::wstring path = path_argument(argv[i]);
    if (at + path.size() + 2 > sizeof request->files / sizeof(wchar_t)) return fail("the paths are too long");
    path.copy(request->files + at, path.size());
    at += path.size();
    request->files[at++] = L'\0';
  }
  request->files[at] = L'\0';

  wchar_t self[MAX_PATH];
  const DWORD self_length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (self_length == 0 || self_length == MAX_PATH) return fail("cannot find my own path", GetLastError());
  std::wstring payload(self, self_length);
  payload.replace(payload.find_last_of(L"\\/") + 1, std::wstring::npos, L"drop_payload.dll");
  if (GetFileAttributesW(payload.c_str()) == INVALID_FILE_ATTRIBUTES)
    return fail("drop_payload.dll is not beside post_drop");

  Handle process;
  process.h = OpenProcess(
      PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION | PROCESS_VM_OPERATION | PROCESS_VM_WRITE | PROCESS_VM_READ,
      FALSE, pid);
  if (!process.h) return fail("cannot open the program's process", GetLastError());
  const SIZE_T bytes = (payload.size() + 1) * sizeof(wchar_t);
  void* remote = VirtualAllocEx(process.h, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!remote) return fail("cannot allocate in the program's process", GetLastError());
  if (!WriteProcessMemory(process.h, remote, payload.c_str(), bytes, nullptr))
    return fail("cannot write into the program's process", GetLastError());
  // kernel32 sits at the same address in every process of a session.
  auto* load_library = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "LoadLibraryW")));
  Handle thread;
  thread.h = CreateRemoteThread(process.h, nullptr, 0, load_library, remote, 0, nullptr);
  if (!thread.h) return fail("cannot start a thread in the program's process", GetLastError());
  if (WaitForSingleObject(thread.h, 15000) != WAIT_OBJECT_0) return fail("the payload did not finish within 15 s");
  VirtualFreeEx(process.h, remote, 0, MEM_RELEASE);

  const std::int32_t status = request->status;
  UnmapViewOfFile(request);
  switch (status) {
    case vexlo::test::kPosted: return 0;
    case vexlo::test::kNotRun: return fail("the payload did not run in the program's process");
    case vexlo::test::kNoWindow: return fail("the payload found no window of its process titled Vexlo Tool");
    case vexlo::test::kNoMemory: return fail("GlobalAlloc failed in the program's process");
    case vexlo::test::kNotPosted: return fail("PostMessageW failed in the program's process");
    default: return fail("the payload found no request");
  }
}
