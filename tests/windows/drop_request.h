// What post_drop asks of drop_payload.dll, through a named file mapping that the payload,
// once loaded into the program, opens by its own process id.
#pragma once

#include <cstdint>

namespace vexlo::test {

struct DropRequest {
  std::int32_t x = 0, y = 0;  // the drop point, in the window's client pixels
  // Written by the payload: one of the values below.
  std::int32_t status = 0;
  // The paths, each ended by a NUL, and one more NUL after the last: the list DROPFILES holds.
  wchar_t files[16384] = {};
};

enum DropStatus : std::int32_t {
  kNotRun = 0,
  kPosted = 1,     // WM_DROPFILES is on its way to the window
  kNoRequest = 2,  // the mapping was not there
  kNoWindow = 3,   // the process has no window titled "Vexlo Tool"
  kNoMemory = 4,   // GlobalAlloc failed
  kNotPosted = 5,  // PostMessageW failed
};

// The mapping's name for the process `pid`.
inline void drop_request_name(unsigned long pid, wchar_t (&name)[64]) {
  const wchar_t prefix[] = L"Local\\vexlo_drop_request_";
  int i = 0;
  for (; prefix[i]; ++i) name[i] = prefix[i];
  wchar_t digits[16];
  int n = 0;
  do {
    digits[n++] = static_cast<wchar_t>(L'0' + pid % 10);
    pid /= 10;
  } while (pid);
  while (n) name[i++] = digits[--n];
  name[i] = 0;
}

}  // namespace vexlo::test
