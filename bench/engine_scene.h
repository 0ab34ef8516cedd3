// The engine started as an application starts it, for the benchmarks that
// time whole frames through the call layer: the headless device (unless a
// display is there), the engine window of 640 x 480 with every module, the
// camera at (0, 0, -10) looking along +z, manual sync with no frame-rate
// limit. Once per process.
#pragma once

#include <benchmark/benchmark.h>

#include "bench/bench_setup.h"
#include "engine/calls/call_layer.h"
#include "engine/core/startup.h"
#include "engine/core/sync.h"
#include "engine/core/window.h"
#include "engine/scene/camera.h"

namespace benchscene {

inline bool StartEngineScene(const char* title) {
  static const bool started = [title] {
    benchsetup::UseHeadlessDriverWithoutDisplay();
    engine::InitialiseCoreData();
    engine::SetErrorHandler(&engine::EngineErrorRecord());
    if (engine::OpenDisplayWindow(1, 640, 480, 32, nullptr, title, 0, 0, 0) != 0) return false;
    engine::EnableManualSync();
    engine::SetSyncRate(0);
    engine::camera::AutomaticCameraPlacementOff();
    engine::camera::PositionCamera(0, 0, 0, -10);
    engine::camera::RotateCamera(0, 0, 0, 0);
    return true;
  }();
  return started;
}

// The scene started, or the benchmark marked skipped: false then.
inline bool StartEngineSceneOrSkip(benchmark::State& state, const char* title) {
  if (StartEngineScene(title)) return true;
  state.SkipWithError("the engine window did not open");
  return false;
}

}  // namespace benchscene
