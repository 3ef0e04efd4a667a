#include <windows.h>

#include "platform/virtual_memory.h"

namespace vexlo::vm {

std::size_t page_size() {
  // Reservations start on the allocation granularity (64 KiB); commits are by page, and a
  // multiple of the granularity serves both.
  static const std::size_t size = [] {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<std::size_t>(info.dwAllocationGranularity);
  }();
  return size;
}

void* reserve(std::size_t bytes) { return VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS); }

bool commit(void* at, std::size_t bytes) { return VirtualAlloc(at, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr; }

void decommit(void* at, std::size_t bytes) { VirtualFree(at, bytes, MEM_DECOMMIT); }

void release(void* base, std::size_t) { VirtualFree(base, 0, MEM_RELEASE); }

std::size_t physical_memory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return static_cast<std::size_t>(status.ullTotalPhys);
}

}  // namespace vexlo::vm
