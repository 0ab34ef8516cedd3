// Cost of one dot as the screen saver draws it: DrawDot with no lock held
// (lock, write one pixel, unlock), then the frame's end of scene, present
// and begin of scene. Measured on the real device at 640 x 480 and
// 1920 x 1080, next to the cost of the frame alone; the difference is what
// the dot adds, which must not grow with the surface.
//
// The display modes offered are those up to the desktop size; SDL's
// offscreen driver has a 1024 x 768 desktop, so the 1920 x 1080 runs need a
// larger screen, for example:
//   SDL_VIDEODRIVER=x11 xvfb-run -a -s "-screen 0 1920x1080x24" basic2d_bench
#include <benchmark/benchmark.h>

#include <cstdint>

#include "engine/core/core_data.h"
#include "engine/core/startup.h"
#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"
#include "engine/graphics2d/basic2d.h"
#include "engine/graphics2d/basic2d_module.h"
#include "platform/window/window.h"

namespace {

using namespace engine;
namespace b2 = engine::basic2d;
namespace win = platform::window;

// The display set-up module and basic 2D, started once for the process as
// the engine window's start does; later sizes go through the display mode
// change with its refresh broadcast.
bool StartDisplay(int32_t width, int32_t height) {
  static bool started = false;
  static win::Handle window = 0;
  CoreData& core = Core();
  if (!started) {
    InitialiseCoreData();
    engine::SetErrorHandler(&EngineErrorRecord());
    if (!win::Initialise()) return false;
    win::WindowDesc desc;
    desc.width = width;
    desc.height = height;
    window = win::CreateWindow(desc);
    if (window == 0) return false;
    core.window = window;
    core.windowMode = 1;
    core.windowWidth = core.displayWidth = width;
    core.windowHeight = core.displayHeight = height;
    if (display::Constructor() != 1) return false;
    display::PassCoreData(&core, 0);
    display::SetErrorHandler(&EngineErrorRecord());
    display::OverrideHWND(window);
    if (display::SetDisplayMode(width, height, 0, 1, 0, 1) != 1) return false;
    display::PassCoreData(&core, 1);
    b2::Constructor(nullptr);
    b2::SetErrorHandler(&EngineErrorRecord());
    b2::PassCoreData(&core);
    started = true;
  } else if (core.displayWidth != width || core.displayHeight != height) {
    display::ResetDisplayMode(width, height, 0);
  }
  return core.backBufferSurface != nullptr && core.displayWidth == width && core.displayHeight == height;
}

void Frame() {
  display::EndDisplayScene();
  display::PresentDisplay();
  display::BeginDisplayScene();
}

void RunFrames(benchmark::State& state, bool withDot) {
  const auto width = static_cast<int32_t>(state.range(0));
  const auto height = static_cast<int32_t>(state.range(1));
  if (!StartDisplay(width, height)) {
    state.SkipWithError("the display mode is not offered (the desktop is smaller)");
    return;
  }
  b2::ClearScreen(0xFF000000u);
  b2::SetInk(0xFFFFFFFFu, 0);
  // Dots walk over the whole surface, as a figure's dots do.
  uint32_t seed = 1;
  for (auto _ : state) {
    if (withDot) {
      seed = seed * 214013u + 2531011u;
      b2::DrawDot(static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(width)),
                  static_cast<int32_t>((seed >> 4) % static_cast<uint32_t>(height)));
    }
    Frame();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(withDot ? "dot + frame" : "frame alone");
}

void BM_DrawDotThenPresent(benchmark::State& state) { RunFrames(state, true); }
void BM_PresentAlone(benchmark::State& state) { RunFrames(state, false); }

// Dots alone, lock to unlock, with no present between them.
void BM_DrawDotAlone(benchmark::State& state) {
  const auto width = static_cast<int32_t>(state.range(0));
  const auto height = static_cast<int32_t>(state.range(1));
  if (!StartDisplay(width, height)) {
    state.SkipWithError("the display mode is not offered (the desktop is smaller)");
    return;
  }
  uint32_t seed = 1;
  for (auto _ : state) {
    seed = seed * 214013u + 2531011u;
    b2::DrawDot(static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(width)),
                static_cast<int32_t>((seed >> 4) % static_cast<uint32_t>(height)));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_DrawDotThenPresent)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentAlone)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawDotAlone)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

}  // namespace
