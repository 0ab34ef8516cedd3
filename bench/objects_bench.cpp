// N textured, lit cubes (N = 1, 100, 1,000), every one moved and turned
// every frame, drawn by the engine's frame at 640 x 480, all through the
// call layer as an application would: make, texture, position, Sync. Time
// is the frame's wall time, CPU the process's CPU time per frame; "draws"
// and "polygons" are the frame's counters.
//
// Objects by the thousand: the first frame after making N boxes (it places
// them all in the buffers), and deleting every other one of N boxes, at
// N = 6,000 and 12,000 (24,000 too for the first frame); "growth" is the
// time over the time at half the count, in proportion to the count near 2.
//
// The device fixes glibc's allocator thresholds itself (the platform notes
// say why), so frame times are steady from run to run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "bench/engine_scene.h"
#include "bench/growth.h"
#include "engine/core/core_data.h"
#include "engine/graphics2d/image.h"
#include "engine/scene/light.h"
#include "engine/scene/objects_module.h"

namespace {

constexpr int32_t kImage = 1;
constexpr int kColumns = 40;

// A 64 x 64 checker image for every cube.
void MakeTexture() {
  engine::image::MakeImage(kImage, 64, 64);
  engine::image::LockImage(kImage);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      const int32_t on = ((x / 8) + (y / 8)) % 2 ? 255 : 64;
      engine::image::WriteImagePixel(kImage, y, x, 255, on, on / 2, 255 - on);
    }
  engine::image::UnlockImage(kImage);
}

// Cube n of a grid of 40 columns filling the view (smaller the more there
// are), turned a little further each frame.
void PlaceCube(int32_t n, int32_t count, int frame) {
  const int32_t rows = (count + kColumns - 1) / kColumns;
  const int32_t columns = count < kColumns ? count : kColumns;
  const float spacing = 10.0f / static_cast<float>(columns > rows ? columns : rows);
  const int32_t i = n - 1;
  const float x = (static_cast<float>(i % kColumns) - static_cast<float>(columns - 1) / 2) * spacing;
  const float y = (static_cast<float>(i / kColumns) - static_cast<float>(rows - 1) / 2) * spacing;
  const float wobble = std::sin(static_cast<float>(frame + n) * 0.1f) * spacing * 0.1f;
  engine::PositionObject(n, x, y + wobble, 2.0f);
  engine::RotateObject(n, static_cast<float>(frame + n), static_cast<float>(frame * 2), 0);
}

void BM_MovingTexturedLitCubes(benchmark::State& state) {
  if (!benchscene::StartEngineSceneOrSkip(state, "objects bench")) return;
  const auto count = static_cast<int32_t>(state.range(0));
  MakeTexture();
  engine::light::SetDirectionalLight(0, 0.3f, -0.5f, 1.0f);
  const float size = 6.0f / static_cast<float>(count < kColumns ? count : kColumns);
  for (int32_t n = 1; n <= count; ++n) {
    engine::MakeObjectBox(n, size);
    engine::TextureObject(n, kImage);
    PlaceCube(n, count, 0);
  }
  engine::Sync();  // the first frame places the objects in the shared buffers
  int frame = 1;
  int64_t draws = 0, polygons = 0;
  for (auto _ : state) {
    for (int32_t n = 1; n <= count; ++n) PlaceCube(n, count, frame);
    engine::Sync();
    polygons += engine::Core().frameStatistics[0];
    draws += engine::Core().frameStatistics[1];
    ++frame;
  }
  state.counters["objects"] = static_cast<double>(count);
  state.counters["draws"] = benchmark::Counter(static_cast<double>(draws), benchmark::Counter::kAvgIterations);
  state.counters["polygons"] = benchmark::Counter(static_cast<double>(polygons), benchmark::Counter::kAvgIterations);
  for (int32_t n = 1; n <= count; ++n) engine::objects::RemoveObjectNumber(n);
  engine::image::DeleteImage(kImage);
}
BENCHMARK(BM_MovingTexturedLitCubes)
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void MakeBoxes(int32_t count) {
  for (int32_t n = 1; n <= count; ++n) {
    engine::MakeObjectBox(n, 0.05f);
    PlaceCube(n, count, 0);
  }
}

void BM_FirstFrameOfBoxes(benchmark::State& state) {
  if (!benchscene::StartEngineSceneOrSkip(state, "objects bench")) return;
  const auto count = static_cast<int32_t>(state.range(0));
  double total = 0;
  for (auto _ : state) {
    MakeBoxes(count);
    benchgrowth::TimeIteration(state, &total, [] { engine::Sync(); });
    for (int32_t n = 1; n <= count; ++n) engine::objects::RemoveObjectNumber(n);
  }
  benchgrowth::Report(state, "first frame", count, total);
}
BENCHMARK(BM_FirstFrameOfBoxes)
    ->Arg(6000)
    ->Arg(12000)
    ->Arg(24000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_DeleteHalfOfBoxes(benchmark::State& state) {
  if (!benchscene::StartEngineSceneOrSkip(state, "objects bench")) return;
  const auto count = static_cast<int32_t>(state.range(0));
  double total = 0;
  for (auto _ : state) {
    MakeBoxes(count);
    engine::Sync();
    benchgrowth::TimeIteration(state, &total, [count] {
      for (int32_t n = 1; n <= count; n += 2) engine::objects::RemoveObjectNumber(n);
    });
    for (int32_t n = 2; n <= count; n += 2) engine::objects::RemoveObjectNumber(n);
  }
  benchgrowth::Report(state, "delete half", count, total);
}
BENCHMARK(BM_DeleteHalfOfBoxes)->Arg(6000)->Arg(12000)->Iterations(2)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
