// What a level's shared runs can cost per frame, on levels the benchmark
// writes itself: a floor of 10,000 quads (40,000 vertices) in 2,500 leaves.
// - Plain: each leaf names its own 4 faces, each face its own vertices and
//   triangles.
// - At the bound: as much sharing as the loader takes: 4 leaves name every
//   face (4 leaf faces per entry of the leaf-face list), and 100 more
//   polygons name one run of 2,600 mesh vertices over the first quad's
//   corners (8 indices per level vertex in all).
// - Past the bound (the shape of a hostile level): every leaf names every
//   face, or 500 polygons name one run of 60,000 mesh vertices. These are
//   refused by the loader; the benchmark times the refusal.
// The visible-surface pass is run from above the floor, and one sweep moves
// a sphere across the first quad (where the shared triangles lie).
//
// Notes, one machine (8 shared cores), Release build (median of 3):
//   visibility pass     plain 0.044 ms     at the bound 0.061 ms
//   sweep               plain 0.032 ms     at the bound 8.3 ms
//   refusal             leaves 0.002 ms    triangles 0.56 ms
// The sweep at the bound tests the 86,600 triangles the level may name, all
// of them where the sphere moves: what a level of 40,000 vertices without
// shared runs costs when its triangles lie there. Before the bounds (as
// measured when they were found), 4,000 leaves naming one run of 50,000
// leaf faces cost 122 ms a visibility pass and 500 polygons naming one run
// of 60,000 mesh vertices 72 ms a sweep; such levels are refused now,
// before their runs are looked at.
//
// A patch as large as a level may hold: one patch face of a square grid of
// S x S tessellated vertices a tenth of a unit apart (S = 512 and 1,024:
// 0.5 and 2 million triangles, the patch limit), a gently waved floor, and
// one sweep of a sphere dropped onto it near a corner, over the same
// triangles at both sizes. "growth" is the time over the time at the
// smaller patch ("size_x" its triangles over those): a sweep whose cost
// follows the geometry it passes stays near 1.
//
// A sweep across a large level: a floor of S x S unit quads (S = 256 and
// 512: 131,072 and 524,288 triangles), a sphere gliding just clear of it
// along its whole diagonal. Its path doubles with S, the floor grows four
// times. And the costliest small levels the level fuzz target meets: two
// patches of 18 control points that would tessellate past 65,536 vertices
// each (refused), and a level of 1,089 vertices at the patch bound (65,536
// patch triangles) all on the line the target's sweeps run along (loaded,
// then swept along it both ways).
//
// Notes, one machine (15 cores, shared), Release build (median of 3):
//   sweep at the bound         10.5 ms (86,600 triangles met where the sphere moves)
//   sweep onto a large patch   0.047 ms / 0.049 ms (growth 1.05 at 4x the triangles)
//   sweep across a level       0.29 ms / 0.70 ms (growth 2.2 at 4x the triangles;
//                              6,080 / 12,224 triangles tested, 835 / 1,723 boxes)
//   far patches refused        under 0.001 ms
//   patches along a line       load 14 ms, two sweeps 4.0 ms (74,496 triangles tested)
// Before the level-wide tree (the boxes of each face and each patch's
// pieces, pruned by the box of the whole move and of each slide), the
// sweep across a level took 6.6 ms and 27 ms (growth 4.1: every triangle of
// the floor), and the fuzz target's level of two patches of 18 control
// points tessellated to 1.5 million triangles: 140 ms to load and about
// 120 ms a sweep.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench/growth.h"

#include "engine/world/level/bsp_collision.h"
#include "engine/world/level/bsp_level.h"
#include "engine/world/level/bsp_visibility.h"
#include "tests/support/bsp_level_faces.h"
#include "tests/support/bsp_level_writer.h"

namespace {

using namespace engine;
using testsupport::LevelWriter;

constexpr int kGrid = 100;  // quads along each side
constexpr int kQuad = 64;   // level units
constexpr int kLeaves = 2500;
constexpr int kFaces = kGrid * kGrid;

enum class Sharing { kNone, kAtTheBound, kLeavesPast, kTrianglesPast };

std::vector<uint8_t> FloorLevel(Sharing sharing) {
  LevelWriter w;
  w.lumps[1].Name("floor", 64).I(0).I(1);
  w.lumps[2].F(0).F(0).F(1).F(0);
  w.lumps[3].I(0).I(-1).I(-2).I(-10000).I(-10000).I(-100).I(10000).I(10000).I(100);
  for (int f = 0; f < kFaces; ++f) {
    const float x = static_cast<float>(f % kGrid * kQuad), y = static_cast<float>(f / kGrid * kQuad);
    const float corners[4][2] = {{x, y}, {x + kQuad, y}, {x + kQuad, y + kQuad}, {x, y + kQuad}};
    for (const auto& c : corners) w.Vertex(c[0], c[1], 0);
    for (int32_t i : {0, 1, 2, 0, 2, 3}) w.lumps[11].I(i);
    w.Face(0, kBSPPolygon, 4 * f, 4, 6 * f, 6, -1);
    w.lumps[5].I(f);
  }
  auto leaf = [&w](int32_t first, int32_t count) {
    w.lumps[4].I(0).I(0).I(-10000).I(-10000).I(-100).I(10000).I(10000).I(100).I(first).I(count).I(0).I(0);
  };
  const int32_t faceRun = static_cast<int32_t>(w.lumps[11].b.size() / 4);
  switch (sharing) {
    case Sharing::kNone:
      for (int l = 0; l < kLeaves; ++l) leaf(4 * l, 4);
      break;
    case Sharing::kAtTheBound:
    case Sharing::kTrianglesPast:
      for (int l = 0; l < kLeaves; ++l) leaf(0, l < 4 ? kFaces : 0);
      break;
    case Sharing::kLeavesPast:
      for (int l = 0; l < kLeaves; ++l) leaf(0, kFaces);
      break;
  }
  // Polygons naming one run of mesh vertices over the first quad.
  const int faces = sharing == Sharing::kAtTheBound ? 100 : sharing == Sharing::kTrianglesPast ? 500 : 0;
  const int run = sharing == Sharing::kAtTheBound ? 2600 : 60000;
  if (faces > 0) {
    for (int i = 0; i < run / 3; ++i) w.lumps[11].I(0).I(1).I(2);
    for (int f = 0; f < faces; ++f) {
      w.Face(0, kBSPPolygon, 0, 4, faceRun, run / 3 * 3, -1);
      w.lumps[5].I(kFaces + f);
    }
  }
  return w.Build();
}

BSPLevelData Loaded(Sharing sharing) {
  BSPShaderTable shaders;
  BSPLevelData level;
  if (LoadIBSPLevel(FloorLevel(sharing), shaders, {}, level) != BSPLoadResult::kLoaded) std::abort();
  return level;
}

void Visibility(benchmark::State& state, Sharing sharing) {
  const BSPLevelData level = Loaded(sharing);
  const BSPShaderTable shaders;
  std::vector<uint8_t> visible;
  const platform::gfx::Vector3 eye{50 * kBSPUnitScale, 100 * kBSPUnitScale, 50 * kBSPUnitScale};
  for (auto _ : state) {
    MarkVisibleBSPFaces(level, shaders, {0, 0, 0, 1}, eye, visible);
    benchmark::DoNotOptimize(visible.data());
  }
}
void BM_VisibilityPlain(benchmark::State& state) { Visibility(state, Sharing::kNone); }
void BM_VisibilityAtTheBound(benchmark::State& state) { Visibility(state, Sharing::kAtTheBound); }
BENCHMARK(BM_VisibilityPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VisibilityAtTheBound)->Unit(benchmark::kMillisecond);

void Sweep(benchmark::State& state, Sharing sharing) {
  const BSPLevelData level = Loaded(sharing);
  const BSPShaderTable shaders;
  BSPSweepScratch scratch;
  const float r = 15 * kBSPUnitScale;
  const platform::gfx::Vector3 from{8 * kBSPUnitScale, 40 * kBSPUnitScale, 8 * kBSPUnitScale};
  const platform::gfx::Vector3 to{56 * kBSPUnitScale, 0, 56 * kBSPUnitScale};
  platform::gfx::Vector3 out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(SweepBSPLevel(level, shaders, from, to, {r, r, r}, out, scratch));
  }
}
void BM_SweepPlain(benchmark::State& state) { Sweep(state, Sharing::kNone); }
void BM_SweepAtTheBound(benchmark::State& state) { Sweep(state, Sharing::kAtTheBound); }
BENCHMARK(BM_SweepPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SweepAtTheBound)->Unit(benchmark::kMillisecond);

void Refusal(benchmark::State& state, Sharing sharing) {
  const std::vector<uint8_t> file = FloorLevel(sharing);
  BSPShaderTable shaders;
  for (auto _ : state) {
    BSPLevelData level;
    if (LoadIBSPLevel(file, shaders, {}, level) != BSPLoadResult::kDamaged) state.SkipWithError("not refused");
  }
}
void BM_RefusalLeavesPastTheBound(benchmark::State& state) { Refusal(state, Sharing::kLeavesPast); }
void BM_RefusalTrianglesPastTheBound(benchmark::State& state) { Refusal(state, Sharing::kTrianglesPast); }
BENCHMARK(BM_RefusalLeavesPastTheBound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefusalTrianglesPastTheBound)->Unit(benchmark::kMillisecond);

BSPLevelData WavedPatch(uint32_t side) {
  BSPLevelData level;
  level.faces.push_back(testsupport::GridPatchFace(level, side, [](uint32_t r, uint32_t c) {
    BSPVertexData v;
    v.x = static_cast<float>(c) * 0.1f - 30;
    v.z = static_cast<float>(r) * 0.1f - 30;
    v.y = 0.2f * std::sin(v.x * 0.3f) * std::cos(v.z * 0.2f);
    return v;
  }));
  BuildBSPCollisionTree(level);
  return level;
}

// Times a sphere of radius 0.5 swept from one point to another over the
// level, reported under the family at the size; "triangles" and "boxes"
// count what one sweep tested and looked at.
void TimeSweep(benchmark::State& state, const BSPLevelData& level, const platform::gfx::Vector3& from,
               const platform::gfx::Vector3& to, const char* family, double size) {
  const BSPShaderTable shaders;
  BSPSweepScratch scratch;
  platform::gfx::Vector3 out;
  double total = 0;
  for (auto _ : state) {
    benchgrowth::TimeIteration(state, &total, [&] {
      benchmark::DoNotOptimize(SweepBSPLevel(level, shaders, from, to, {0.5f, 0.5f, 0.5f}, out, scratch));
    });
  }
  state.counters["triangles"] = static_cast<double>(scratch.trianglesTested);
  state.counters["boxes"] = static_cast<double>(scratch.boxesVisited);
  benchgrowth::Report(state, family, size, total);
}

void BM_SweepOntoALargePatch(benchmark::State& state) {
  const auto side = static_cast<uint32_t>(state.range(0));
  TimeSweep(state, WavedPatch(side), {-25, 3, -25}, {-24.5f, -1, -24.8f}, "sweep onto a patch",
            static_cast<double>(side - 1) * (side - 1) * 2);
}
BENCHMARK(BM_SweepOntoALargePatch)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond)->UseManualTime();

// A floor of side x side unit quads (polygons, made by the benchmark), and
// a sphere gliding just clear of it along its diagonal: what a move across a
// large level costs.
BSPLevelData QuadFloor(int side) {
  BSPLevelData level;
  for (int r = 0; r < side; ++r)
    for (int c = 0; c < side; ++c) {
      const float x = static_cast<float>(c), z = static_cast<float>(r);
      const platform::gfx::Vector3 corners[4] = {{x, 0, z}, {x, 0, z + 1}, {x + 1, 0, z + 1}, {x + 1, 0, z}};
      level.faces.push_back(testsupport::QuadFace(level, corners, {0, 1, 0}));
    }
  BuildBSPCollisionTree(level);
  return level;
}

void BM_SweepAcrossALevel(benchmark::State& state) {
  const auto side = static_cast<int>(state.range(0));
  const float far = static_cast<float>(side) - 0.5f;
  TimeSweep(state, QuadFloor(side), {0.5f, 0.503f, 0.5f}, {far, 0.503f, far}, "sweep across a level",
            static_cast<double>(side) * side * 2);
}
BENCHMARK(BM_SweepAcrossALevel)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond)->UseManualTime();

// The costliest shapes of small level the level fuzz target meets (its
// seeds of fuzz/make_bsp_level_corpus.py): two 3 x 3 patches whose middles
// stand far off (past the bounds: the load refuses them), and the most
// tessellation a level of 1,089 vertices may make (four patch faces over one
// 33 x 33 grid, 16 triangles per control point) all on one line, loaded and
// then swept along that line both ways, as the fuzz target does.
std::vector<uint8_t> FarPatches() {
  LevelWriter w;
  w.lumps[1].Name("t", 64).I(0).I(0);
  for (int p = 0; p < 2; ++p) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        w.Vertex(1024.0f * p + 256.0f * c, 256.0f * r, r == 1 || c == 1 ? 3e6f : 0);
    w.Face(0, kBSPPatch, 9 * p, 9, 0, 0, -1, 3, 3);
  }
  return w.Build();
}
std::vector<uint8_t> PatchesAlongALine() {
  LevelWriter w;
  w.lumps[1].Name("t", 64).I(0).I(0);
  constexpr int kSide = 33;
  for (int r = 0; r < kSide; ++r)
    for (int c = 0; c < kSide; ++c)
      w.Vertex(static_cast<float>(c / 2 * 20 + (c % 2) * 4000 + r / 2 * 20 + (r % 2) * 1000), 0, 0);
  for (int f = 0; f < 4; ++f) w.Face(0, kBSPPatch, 0, kSide * kSide, 0, 0, -1, kSide, kSide);
  return w.Build();
}

void BM_RefusalOfFarPatches(benchmark::State& state) {
  const std::vector<uint8_t> file = FarPatches();
  BSPShaderTable shaders;
  for (auto _ : state) {
    BSPLevelData level;
    if (LoadIBSPLevel(file, shaders, {}, level) != BSPLoadResult::kDamaged) state.SkipWithError("not refused");
  }
}
BENCHMARK(BM_RefusalOfFarPatches)->Unit(benchmark::kMillisecond);

void BM_LoadPatchesAlongALine(benchmark::State& state) {
  const std::vector<uint8_t> file = PatchesAlongALine();
  BSPShaderTable shaders;
  size_t triangles = 0;
  for (auto _ : state) {
    BSPLevelData level;
    if (LoadIBSPLevel(file, shaders, {}, level) != BSPLoadResult::kLoaded) state.SkipWithError("refused");
    triangles = level.collision.triangles.size();
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_LoadPatchesAlongALine)->Unit(benchmark::kMillisecond);

void BM_SweepAlongPatchesOnALine(benchmark::State& state) {
  BSPShaderTable shaders;
  BSPLevelData level;
  if (LoadIBSPLevel(PatchesAlongALine(), shaders, {}, level) != BSPLoadResult::kLoaded) std::abort();
  float lo = level.vertices[0].x, hi = lo;
  for (const BSPVertexData& v : level.vertices) lo = std::min(lo, v.x), hi = std::max(hi, v.x);
  const float middle = (lo + hi) / 2, extent = 2 * (hi - lo);
  BSPSweepScratch scratch;
  platform::gfx::Vector3 out;
  uint64_t tested = 0;
  for (auto _ : state) {
    tested = 0;
    for (const float end : {middle + extent, middle - extent}) {
      SweepBSPLevel(level, shaders, {middle, 0, 0}, {end, 0, 0}, {0.5f, 0.5f, 0.5f}, out, scratch);
      tested += scratch.trianglesTested;
    }
  }
  state.counters["triangles"] = static_cast<double>(tested);
}
BENCHMARK(BM_SweepAlongPatchesOnALine)->Unit(benchmark::kMillisecond);

}  // namespace
