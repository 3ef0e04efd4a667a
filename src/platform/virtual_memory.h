// Address space reserved up front and backed by memory only as it is committed, so that a
// buffer can grow in place without ever holding twice its size.
#pragma once

#include <cstddef>

namespace vexlo::vm {

// The granularity of reserve and commit.
std::size_t page_size();
// Reserves `bytes` (a multiple of page_size()) of address space; nullptr when there is none.
void* reserve(std::size_t bytes);
// Backs [at, at + bytes) of a reservation with zeroed, writable memory; false when the
// system has none to give.
bool commit(void* at, std::size_t bytes);
// Gives the memory of [at, at + bytes) (whole pages of a reservation) back; the range is
// not read again unless committed anew.
void decommit(void* at, std::size_t bytes);
// Gives a whole reservation back.
void release(void* base, std::size_t bytes);
// The machine's physical memory in bytes; 0 when the system does not say.
std::size_t physical_memory();

}  // namespace vexlo::vm
