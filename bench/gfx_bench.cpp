// The cost of one dot as the saver draws it: lock the back buffer, write one
// pixel, unlock, present. It must not grow with the surface size.
#include <benchmark/benchmark.h>

#include "bench/bench_setup.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"

namespace gfx = platform::gfx;
namespace win = platform::window;

namespace {

// Shared body of the three dot benchmarks, which take the surface width and height from their
// Args. With present false the loop stops at the unlock, so the first two benchmarks differ, at
// one size, by what Present costs.
void Dot(benchmark::State& state, bool present, gfx::Format format) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  benchsetup::Screen screen(benchsetup::PopupWindow(w, h), benchsetup::FrameParameters(format, true));
  if (screen.device == nullptr) {
    state.SkipWithError("no device");
    return;
  }
  // The store below picks its width from this, so any further format passed in must have 2 or 4
  // bytes a pixel.
  const int bytes = format == gfx::D3DFMT_R5G6B5 ? 2 : 4;
  uint32_t i = 0;
  for (auto _ : state) {
    gfx::LockedRect lr;
    screen.backBuffer->LockRect(&lr, nullptr, 0);
    // Scatters the dots without a random generator: at 640 x 480, i = 1 gives x = 7919 % 640 = 239
    // and y = 104729 % 480 = 89. The unsigned products may wrap; the remainder still keeps the dot
    // on the surface.
    const int x = static_cast<int>((i * 7919u) % static_cast<uint32_t>(w));
    const int y = static_cast<int>((i * 104729u) % static_cast<uint32_t>(h));
    // The pitch counts bytes, so the offset is added before the cast to a pixel type.
    uint8_t* p = static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * bytes;
    if (bytes == 4) {
      *reinterpret_cast<uint32_t*>(p) = 0xFF000000u | i;
    } else {
      *reinterpret_cast<uint16_t*>(p) = static_cast<uint16_t>(i);
    }
    screen.backBuffer->UnlockRect();
    if (present) screen.device->Present(nullptr, nullptr, 0, nullptr);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DotLockWriteUnlock(benchmark::State& state) { Dot(state, false, gfx::D3DFMT_X8R8G8B8); }
void BM_DotLockWriteUnlockPresent(benchmark::State& state) { Dot(state, true, gfx::D3DFMT_X8R8G8B8); }
void BM_DotLockWriteUnlockPresent16(benchmark::State& state) { Dot(state, true, gfx::D3DFMT_R5G6B5); }

// The larger size has 6.75 times the pixels, so a cost that follows the surface shows up between
// the two rows.
BENCHMARK(BM_DotLockWriteUnlock)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DotLockWriteUnlockPresent)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DotLockWriteUnlockPresent16)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

// A full clear and the read-back the next lock then needs (once per figure).
void BM_ClearThenLock(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  benchsetup::Screen screen(benchsetup::PopupWindow(w, h), benchsetup::FrameParameters(gfx::D3DFMT_X8R8G8B8, true));
  if (screen.device == nullptr) {
    state.SkipWithError("no device");
    return;
  }
  for (auto _ : state) {
    // Cleared in every iteration, so that each lock meets a newly cleared surface.
    screen.device->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    gfx::LockedRect lr;
    screen.backBuffer->LockRect(&lr, nullptr, 0);
    screen.backBuffer->UnlockRect();
  }
}
BENCHMARK(BM_ClearThenLock)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

}  // namespace
