// A program of the engine that ends at its first frame, for first_frame_bench:
// it starts the engine as the saver does (window, display set-up, every
// module, the start pump), draws one empty 3D frame through Sync (camera 0
// only) and shows it (the next Sync presents the scene a Sync drew), then
// writes one line with three monotonic clock readings in
// nanoseconds: main entered, the engine started, the frame presented.
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "bench/monotonic_now.h"
#include "engine/calls/call_layer.h"
#include "engine/core/startup.h"
#include "engine/core/sync.h"

int main() {
  using benchclock::MonotonicNowNs;
  const int64_t entered = MonotonicNowNs();
  engine::SetCommandLine("");
  if (engine::EngineStart() != 1) return 1;
  const int64_t started = MonotonicNowNs();
  engine::SetSyncRate(0);
  engine::Sync();
  engine::Sync();
  const int64_t framed = MonotonicNowNs();
  std::printf("first frame %" PRId64 " %" PRId64 " %" PRId64 "\n", entered, started, framed);
  std::fflush(stdout);
  return 0;
}
