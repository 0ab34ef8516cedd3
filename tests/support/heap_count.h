// What the program's heap holds at this moment, for tests that count what
// is kept: the bytes of the live allocations (not what the allocator keeps
// in reserve), from the address sanitizer's allocator where it runs, else
// from the C library's.
#pragma once

#include <malloc.h>

#include <cstddef>

extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace testsupport {

inline size_t HeapBytesInUse() {
  if (&__sanitizer_get_current_allocated_bytes != nullptr) return __sanitizer_get_current_allocated_bytes();
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

}  // namespace testsupport
