// The cost of one dot as the saver draws it: lock the back buffer, write one
// pixel, unlock, present. It must not grow with the surface size.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "platform/gfx/gfx.h"
#include "platform/window/window.h"

namespace gfx = platform::gfx;
namespace win = platform::window;

namespace {

// Without a display the benchmarks run on the headless video driver.
const bool kHeadless = [] {
  if (getenv("DISPLAY") == nullptr && getenv("WAYLAND_DISPLAY") == nullptr) setenv("SDL_VIDEODRIVER", "offscreen", 0);
  return true;
}();

struct Screen {
  win::Handle window = 0;
  gfx::Direct3D* d3d = nullptr;
  gfx::Device* device = nullptr;
  gfx::Surface* backBuffer = nullptr;

  Screen(int w, int h, gfx::Format format) {
    win::WindowDesc desc;
    desc.style = win::WS_POPUP;
    desc.width = w;
    desc.height = h;
    window = win::CreateWindow(desc);
    d3d = gfx::CreateDirect3D();
    if (window == 0 || d3d == nullptr) return;
    gfx::PresentParameters pp;
    pp.backBufferFormat = format;
    pp.flags = gfx::D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    pp.enableAutoDepthStencil = 1;
    pp.autoDepthStencilFormat = gfx::D3DFMT_D24S8;
    pp.presentationInterval = gfx::D3DPRESENT_INTERVAL_IMMEDIATE;
    if (d3d->CreateDevice(0, gfx::D3DDEVTYPE_HAL, window, gfx::D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device) !=
        gfx::D3D_OK) {
      device = nullptr;
      return;
    }
    device->GetBackBuffer(0, 0, gfx::D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    device->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->Present(nullptr, nullptr, 0, nullptr);
  }
  ~Screen() {
    if (backBuffer) backBuffer->Release();
    if (device) device->Release();
    if (d3d) d3d->Release();
    if (window) win::DestroyWindow(window);
  }
};

void Dot(benchmark::State& state, bool present, gfx::Format format) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  Screen screen(w, h, format);
  if (screen.device == nullptr) {
    state.SkipWithError("no device");
    return;
  }
  const int bytes = format == gfx::D3DFMT_R5G6B5 ? 2 : 4;
  uint32_t i = 0;
  for (auto _ : state) {
    gfx::LockedRect lr;
    screen.backBuffer->LockRect(&lr, nullptr, 0);
    const int x = static_cast<int>((i * 7919u) % static_cast<uint32_t>(w));
    const int y = static_cast<int>((i * 104729u) % static_cast<uint32_t>(h));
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

BENCHMARK(BM_DotLockWriteUnlock)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DotLockWriteUnlockPresent)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DotLockWriteUnlockPresent16)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

// A full clear and the read-back the next lock then needs (once per figure).
void BM_ClearThenLock(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  Screen screen(w, h, gfx::D3DFMT_X8R8G8B8);
  if (screen.device == nullptr) {
    state.SkipWithError("no device");
    return;
  }
  for (auto _ : state) {
    screen.device->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    gfx::LockedRect lr;
    screen.backBuffer->LockRect(&lr, nullptr, 0);
    screen.backBuffer->UnlockRect();
  }
}
BENCHMARK(BM_ClearThenLock)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

}  // namespace
