// The monotonic clock in nanoseconds: the programs of first_frame_bench and
// the benchmark read the same clock, so their readings compare.
#pragma once

#include <time.h>

#include <cstdint>

namespace benchclock {
inline int64_t MonotonicNowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}
}  // namespace benchclock
