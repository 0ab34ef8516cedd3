// Particle emitters at 640 x 480 through the engine's frame: 1, 10 and 100
// point-sprite fountains held at the 2,048-particle limit (floor off, so
// no sparks), and a snowstorm of 10,000 flakes. Time is the frame's wall
// time (the update and the draw of every emitter); "points" and
// "polygons" are per frame. Making a snowstorm runs it ahead by as many
// updates as it has flakes: BM_MakeSnowstorm times the make command for
// counts and heights (a tall storm's flakes live long).
//
// The run-ahead itself, without the make command: a storm of N flakes run N
// updates ahead (time 0.1, rate 4,000) at N = 20,000 and 40,000, through
// the plain loop of updates (BM_SnowstormPlainLoop), through the following
// of each flake from its birth (BM_SnowstormFollowed) and through the
// run-ahead, which chooses between them (BM_SnowstormRunAhead), at heights
// 66 (flakes of some 90 to 250 updates), 68, 150, 300 and 2,000.
// "growth" is the time over the time at half the count (4 for a cost
// quadratic in the count), "vs_baseline" the time over the plain loop's.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/engine_scene.h"
#include "bench/growth.h"
#include "engine/core/core_data.h"
#include "engine/graphics2d/image.h"
#include "engine/scene/camera.h"
#include "engine/world/particles/snowstorm.h"
#include "platform/os/os.h"

namespace {

constexpr int32_t kImage = 1;

void MakeTexture() {
  engine::image::MakeImage(kImage, 16, 16);
  engine::image::LockImage(kImage);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      const int32_t d = (x - 8) * (x - 8) + (y - 8) * (y - 8);
      const int32_t on = d < 64 ? 255 - d * 4 : 0;
      engine::image::WriteImagePixel(kImage, y, x, on, on, on, 255);
    }
  engine::image::UnlockImage(kImage);
}

void LookAtTheScene() {
  engine::camera::PositionCamera(0, 0, 8, -40);
  engine::camera::PointCamera(0, 0, 4, 0);
}

void BM_FountainsAtTheLimit(benchmark::State& state) {
  if (!benchscene::StartEngineSceneOrSkip(state, "particles bench")) return;
  const auto count = static_cast<int32_t>(state.range(0));
  MakeTexture();
  LookAtTheScene();
  for (int32_t n = 1; n <= count; ++n) {
    engine::MakeParticles(n, kImage, 512, 0.5f);
    engine::PositionParticles(n, static_cast<float>((n - 1) % 10) * 3.0f - 13.5f, 0.0f,
                              static_cast<float>((n - 1) / 10) * 3.0f);
    engine::SetParticlesEmissions(n, 2048);
    engine::SetParticlesFloor(n, 0);
    engine::SetParticlesLife(n, 1000);  // they outlive the benchmark
  }
  engine::Sync();  // every emitter fills up to the limit at once
  for (auto _ : state) engine::Sync();
  state.counters["emitters"] = static_cast<double>(count);
  state.counters["particles"] = static_cast<double>(count) * 2048;
  for (int32_t n = 1; n <= count; ++n) engine::DeleteParticles(n);
  engine::image::DeleteImage(kImage);
}
BENCHMARK(BM_FountainsAtTheLimit)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_Snowstorm(benchmark::State& state) {
  if (!benchscene::StartEngineSceneOrSkip(state, "particles bench")) return;
  const auto count = static_cast<int32_t>(state.range(0));
  MakeTexture();
  LookAtTheScene();
  engine::MakeSnowParticles(1, kImage, count, 0, 10, 0, 40, 20, 40);
  int64_t polygons = 0;
  for (auto _ : state) {
    engine::Sync();
    polygons += engine::Core().frameStatistics[0];
  }
  state.counters["polygons"] = benchmark::Counter(static_cast<double>(polygons), benchmark::Counter::kAvgIterations);
  engine::DeleteParticles(1);
  engine::image::DeleteImage(kImage);
}
BENCHMARK(BM_Snowstorm)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_MakeSnowstorm(benchmark::State& state) {
  if (!benchscene::StartEngineSceneOrSkip(state, "particles bench")) return;
  const auto count = static_cast<int32_t>(state.range(0));
  const auto height = static_cast<float>(state.range(1));
  MakeTexture();
  for (auto _ : state) {
    engine::MakeSnowParticles(1, kImage, count, 0, 10, 0, 40, height, 40);
    state.PauseTiming();
    engine::DeleteParticles(1);
    state.ResumeTiming();
  }
  engine::image::DeleteImage(kImage);
}
BENCHMARK(BM_MakeSnowstorm)
    ->Args({1000, 20})
    ->Args({10000, 20})
    ->Args({30000, 20})
    ->Args({10000, 2000})
    ->Args({30000, 2000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

enum class Ahead { kPlainLoop, kFollowed, kRunAhead };

void RunStormAhead(benchmark::State& state, Ahead how) {
  const auto count = static_cast<int32_t>(state.range(0));
  const auto height = static_cast<float>(state.range(1));
  double total = 0;
  for (auto _ : state) {
    engine::particles::CSnowstorm storm(count, 0, 0, 0, height / 2, 20, 20, 0);
    if (!storm.ResetParticles()) {
      state.SkipWithError("no particle array");
      return;
    }
    platform::os::SeedRandom(1);
    benchgrowth::TimeIteration(state, &total, [&] {
      if (how == Ahead::kPlainLoop) {
        for (int32_t i = 0; i < count; ++i) storm.Update(0.1f, 4000.0f);
      } else if (how == Ahead::kFollowed) {
        storm.FollowFlakesAhead(count, 0.1f, 4000.0f);
      } else {
        storm.RunAhead(count, 0.1f, 4000.0f);
      }
    });
    benchmark::DoNotOptimize(storm.Particles().data());
  }
  const std::string at = " at height " + std::to_string(state.range(1));
  const char* names[] = {"plain loop", "followed", "run-ahead"};
  benchgrowth::Report(state, names[static_cast<int>(how)] + at, count, total,
                      how == Ahead::kPlainLoop ? "" : "plain loop" + at);
}

void BM_SnowstormPlainLoop(benchmark::State& state) { RunStormAhead(state, Ahead::kPlainLoop); }
void BM_SnowstormFollowed(benchmark::State& state) { RunStormAhead(state, Ahead::kFollowed); }
void BM_SnowstormRunAhead(benchmark::State& state) { RunStormAhead(state, Ahead::kRunAhead); }
void StormSizes(benchmark::internal::Benchmark* b) {
  for (int64_t height : {66, 68, 150, 300, 2000})
    for (int64_t count : {20000, 40000}) b->Args({count, height});
  b->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
}
BENCHMARK(BM_SnowstormPlainLoop)->Apply(StormSizes);
BENCHMARK(BM_SnowstormFollowed)->Apply(StormSizes);
BENCHMARK(BM_SnowstormRunAhead)->Apply(StormSizes);

}  // namespace

BENCHMARK_MAIN();
