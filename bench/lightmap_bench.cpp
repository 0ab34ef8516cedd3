// Time to light a scene of 10,000 triangles with 4 point lights into blocks
// of 16 x 16 texels, on one core and on every core, in texels per second.
// The triangles lie on a bumpy ground grid, so that they face the lights at
// many angles; two of the lights cast shadows through a light frustum.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/world/lightmap/lightmap_texels.h"

namespace {

using namespace engine::lightmap;

constexpr int32_t kTriangles = 10000;
constexpr int32_t kSize = 16;

std::vector<LightMapVertex> Ground() {
  std::vector<LightMapVertex> v(static_cast<size_t>(kTriangles) * 3);
  const auto height = [](int x, int z) { return std::sin(x * 0.7f) * std::cos(z * 0.5f) * 3.0f; };
  for (int t = 0; t < kTriangles; ++t) {
    const int cell = t / 2, x = cell % 71, z = cell / 71;
    const Vector3 a{x * 4.0f, height(x, z), z * 4.0f}, b{x * 4.0f, height(x, z + 1), z * 4.0f + 4},
        c{x * 4.0f + 4, height(x + 1, z), z * 4.0f}, d{x * 4.0f + 4, height(x + 1, z + 1), z * 4.0f + 4};
    LightMapVertex* tri = &v[static_cast<size_t>(t) * 3];
    tri[0].position = t % 2 ? b : a;
    tri[1].position = t % 2 ? d : b;
    tri[2].position = c;
  }
  return v;
}

void LightScene(benchmark::State& state) {
  const int32_t threads = static_cast<int32_t>(state.range(0));
  std::vector<LightMapLightData> lights(4);
  const Vector3 at[4] = {{40, 30, 40}, {200, 20, 100}, {120, 40, 250}, {260, 25, 260}};
  for (int k = 0; k < 4; ++k) {
    lights[static_cast<size_t>(k)].position = at[k];
    lights[static_cast<size_t>(k)].radius = 150;
    lights[static_cast<size_t>(k)].r = lights[static_cast<size_t>(k)].g = lights[static_cast<size_t>(k)].b = 200;
    lights[static_cast<size_t>(k)].shadow = k % 2;
  }
  std::vector<Plane> frustum(kFrustumPlaneCount, Plane{-1, 0, 0, 150});
  std::vector<MeshLightData> list;
  for (int k = 0; k < 4; ++k)
    list.push_back({&lights[static_cast<size_t>(k)],
                    k % 2 ? std::vector<const Plane*>{frustum.data()} : std::vector<const Plane*>{},
                    {}});
  std::vector<LightMapVertex> vertices = Ground();
  std::vector<std::vector<uint32_t>> blocks;
  std::vector<uint8_t> shadows;
  for (auto _ : state) {
    LightMeshTriangles(vertices.data(), kTriangles, list, kSize, 0, threads, &blocks, &shadows);
    benchmark::DoNotOptimize(blocks.data());
  }
  state.counters["texels/s"] = benchmark::Counter(static_cast<double>(kTriangles) * kSize * kSize,
                                                  benchmark::Counter::kIsIterationInvariantRate);
  state.counters["threads"] = threads > 0 ? threads : static_cast<double>(std::thread::hardware_concurrency());
}
// 1: one core; 0: every core.
BENCHMARK(LightScene)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
