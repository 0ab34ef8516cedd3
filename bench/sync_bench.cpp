// Cost of the frame-rate wait: a frame paced by SetSyncRate (60) takes 15 ms
// of wall time, and the wait rests on the window queue, so its processor
// time stays near zero (a busy wait would burn all 15 ms). The "CPU" column
// against the "Time" column is the figure to watch. Next to it, the cost of
// one unpaced frame with its present on the real device at 640 x 480.
#include <benchmark/benchmark.h>

#include "engine/core/startup.h"
#include "engine/core/sync.h"
#include "engine/core/window.h"
#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"
#include "platform/window/window.h"

namespace {

using namespace engine;

void BM_PacedIdleFrame(benchmark::State& state) {
  platform::window::Initialise();
  InitialiseCoreData();
  ModuleFunctionTable& t = Modules();
  t = ModuleFunctionTable{};  // no module hooks: the wait is all a frame does
  SetEngineStarted(false);
  SyncStateRecord() = SyncState{};
  SetSyncRate(60);
  RenderFrame(1);
  for (auto _ : state) RenderFrame(0);
  SetSyncRate(0);
}
BENCHMARK(BM_PacedIdleFrame)->Iterations(60)->Unit(benchmark::kMillisecond);

void BM_PresentedFrame(benchmark::State& state) {
  static bool started = false;
  if (!started) {
    InitialiseCoreData();
    engine::SetErrorHandler(&EngineErrorRecord());
    if (OpenDisplayWindow(1, 640, 480, 32, nullptr, "sync bench", 0, 0, 0) != 0) {
      state.SkipWithError("the engine window did not open");
      return;
    }
    started = true;
  }
  EnableManualSync();
  SetSyncRate(0);
  int64_t presents = 0;
  display::GetDirect3DDevice()->SetTraceRecorder([&presents](const platform::gfx::TraceRecord& r) {
    if (r.call == platform::gfx::TraceCall::Present) ++presents;
  });
  for (auto _ : state) Sync();
  display::GetDirect3DDevice()->SetTraceRecorder(nullptr);
  state.counters["presents"] = benchmark::Counter(static_cast<double>(presents), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PresentedFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
