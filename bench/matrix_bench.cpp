// Terrain grids of 64 x 64, 256 x 256 and 512 x 512 tiles, textured and lit,
// filling a 640 x 480 frame seen from above at an angle: the frame time of
// the engine's Sync with one grid, and the time of UpdateMatrix after every
// height of the grid changed (per tile: divide by the "tiles" counter).
// Everything goes through the call layer as an application would.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "bench/engine_scene.h"
#include "engine/core/core_data.h"
#include "engine/graphics2d/image.h"
#include "engine/scene/camera.h"

namespace {

constexpr int32_t kGrid = 1, kImage = 1;

// A 64 x 64 image of four cells for the tiles.
void MakeTexture() {
  engine::image::MakeImage(kImage, 64, 64);
  engine::image::LockImage(kImage);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      const int32_t on = ((x / 8) + (y / 8)) % 2 ? 255 : 96;
      engine::image::WriteImagePixel(kImage, y, x, 255, x < 32 ? on : on / 2, y < 32 ? on : on / 3, 128);
    }
  engine::image::UnlockImage(kImage);
}

// A grid of n x n tiles of one unit, in rolling hills, its tiles in all four
// cells, with the camera looking at it from above one edge.
bool MakeGrid(int32_t n) {
  MakeTexture();
  engine::MakeMatrix(kGrid, static_cast<float>(n), static_cast<float>(n), n, n);
  if (engine::MatrixExist(kGrid) != 1) return false;
  engine::PrepareMatrixTexture(kGrid, kImage, 2, 2);
  for (int32_t z = 0; z <= n; ++z)
    for (int32_t x = 0; x <= n; ++x) {
      engine::SetMatrixHeight(kGrid, x, z, std::sin(x * 0.2f) * std::cos(z * 0.15f) * 3.0f);
      if (x < n && z < n) engine::SetMatrixTile(kGrid, x, z, (x + z) % 4 + 1);
    }
  engine::UpdateMatrix(kGrid);
  const float size = static_cast<float>(n);
  engine::camera::SetCameraRange(0, 1.0f, size * 4.0f);
  engine::camera::PositionCamera(0, size * 0.5f, size * 0.7f, -size * 0.15f);
  engine::camera::PointCamera(0, size * 0.5f, 0.0f, size * 0.5f);
  return true;
}

void FreeGrid() {
  engine::DestroyMatrix(kGrid);
  engine::image::DeleteImage(kImage);
}

void BM_TexturedLitGridFrame(benchmark::State& state) {
  if (!benchscene::StartEngineSceneOrSkip(state, "terrain bench")) return;
  const auto n = static_cast<int32_t>(state.range(0));
  if (!MakeGrid(n)) {
    state.SkipWithError("the grid was not made");
    return;
  }
  engine::Sync();
  int64_t polygons = 0;
  for (auto _ : state) {
    engine::Sync();
    polygons += engine::Core().frameStatistics[0];
  }
  state.counters["tiles"] = static_cast<double>(n) * n;
  state.counters["polygons"] = benchmark::Counter(static_cast<double>(polygons), benchmark::Counter::kAvgIterations);
  FreeGrid();
}
BENCHMARK(BM_TexturedLitGridFrame)
    ->Arg(64)
    ->Arg(256)
    ->Arg(512)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// Every height changes, then UpdateMatrix writes the grid's vertices; only
// the UpdateMatrix is timed.
void BM_UpdateMatrixAfterEveryHeight(benchmark::State& state) {
  if (!benchscene::StartEngineSceneOrSkip(state, "terrain bench")) return;
  const auto n = static_cast<int32_t>(state.range(0));
  if (!MakeGrid(n)) {
    state.SkipWithError("the grid was not made");
    return;
  }
  float phase = 0.0f;
  for (auto _ : state) {
    state.PauseTiming();
    phase += 0.1f;
    for (int32_t z = 0; z <= n; ++z)
      for (int32_t x = 0; x <= n; ++x) engine::SetMatrixHeight(kGrid, x, z, std::sin(x * 0.2f + phase) * 3.0f);
    state.ResumeTiming();
    engine::UpdateMatrix(kGrid);
  }
  state.counters["tiles"] = static_cast<double>(n) * n;
  state.counters["per_tile"] = benchmark::Counter(
      static_cast<double>(n) * n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  FreeGrid();
}
BENCHMARK(BM_UpdateMatrixAfterEveryHeight)->Arg(64)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
