// Universes of 10, 100 and 1,000 rooms built from primitive boxes: rows of
// rooms (one cell wide, two deep) joined by doors in the walls between them.
// Timed: the build (areas, nodes, portals), a whole frame of the engine with
// the camera in the first room looking down its row (the portal walk, the
// reached nodes drawn, Sync), and one ellipsoid slide against a wall.
//
// Costs by the count, each at two sizes ("growth" is the time over the time
// at the smaller size, near size_x for a cost in proportion to the count):
// deleting every object of a universe holding them all as dynamic objects
// (beside deleting as many objects of no universe); the save of rows of
// rooms with a few crates each, merged into node meshes; the build of one
// cell crowded with crates; a save whose crates straddle the wall between
// two rooms (the first room borrows them); the lightmapper's list of the
// meshes to light of a field of pillars.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "bench/engine_scene.h"
#include "bench/growth.h"
#include "engine/core/core_data.h"
#include "engine/scene/camera.h"
#include "engine/scene/object_matrices.h"
#include "engine/scene/object_transform.h"
#include "engine/scene/objects.h"
#include "engine/scene/objects_module.h"
#include "engine/universe/universe.h"
#include "engine/world/lightmap/lightmap.h"

namespace {

namespace obj = engine::objects;

constexpr int32_t kColumns = 25;

// One static wall panel, copied into the universe; the object goes again.
void Panel(int32_t* n, float x0, float z0, float x1, float z1) {
  obj::MakeObjectBox(*n, x1 - x0, 100.0f, z1 - z0);
  obj::PositionObject(*n, (x0 + x1) / 2, 50.0f, (z0 + z1) / 2);
  obj::AddObjectToUniverseCommand(*n, 0, *n, 0, 2);
  obj::RemoveObjectNumber(*n);
  ++*n;
}

// Room (row r, column c) spans x 100c..100c + 100 and z 200r..200r + 200;
// the wall to the next room of the row has its door on alternate halves;
// rows are closed toward each other.
void MakeRooms(int32_t rooms) {
  const int32_t columns = std::min(rooms, kColumns), rows = (rooms + kColumns - 1) / kColumns;
  obj::MakeUniverse(100.0f * static_cast<float>(columns) + 200.0f, 200.0f, 200.0f * static_cast<float>(rows) + 200.0f);
  int32_t n = 1;
  for (int32_t room = 0; room < rooms; ++room) {
    const int32_t r = room / kColumns, c = room % kColumns;
    const float x = 100.0f * static_cast<float>(c), z = 200.0f * static_cast<float>(r);
    Panel(&n, x, z - 1, x + 100, z + 1);
    if (room + 1 == rooms || r + 1 == rows) Panel(&n, x, z + 199, x + 100, z + 201);
    if (c + 1 < columns && room + 1 < rooms) {
      const float closed = (c % 2) ? z : z + 100;
      Panel(&n, x + 99, closed, x + 101, closed + 100);
    }
  }
}

void BM_UniverseBuild(benchmark::State& state) {
  if (!benchscene::StartEngineSceneOrSkip(state, "universe bench")) return;
  const auto rooms = static_cast<int32_t>(state.range(0));
  MakeRooms(rooms);
  for (auto _ : state) obj::BuildUniverseCommand();
  state.counters["nodes"] = obj::Statistic(4);
  obj::MakeUniverse(3000, 3000, 3000);
}
BENCHMARK(BM_UniverseBuild)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_UniverseFrame(benchmark::State& state) {
  if (!benchscene::StartEngineSceneOrSkip(state, "universe bench")) return;
  const auto rooms = static_cast<int32_t>(state.range(0));
  MakeRooms(rooms);
  obj::BuildUniverseCommand();
  // In the door half of the first room, looking down the row.
  engine::camera::PositionCamera(0, 20, 50, 60);
  engine::camera::PointCamera(0, 100.0f * kColumns, 50, 100);
  engine::Sync();
  int64_t draws = 0;
  for (auto _ : state) {
    engine::Sync();
    draws += engine::Core().frameStatistics[1];
  }
  state.counters["nodes"] = obj::Statistic(4);
  state.counters["cameraNode"] = obj::Statistic(3);
  state.counters["draws"] = benchmark::Counter(static_cast<double>(draws), benchmark::Counter::kAvgIterations);
  obj::MakeUniverse(3000, 3000, 3000);
  engine::camera::PositionCamera(0, 0, 0, -10);
  engine::camera::RotateCamera(0, 0, 0, 0);
}
BENCHMARK(BM_UniverseFrame)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UniverseSlide(benchmark::State& state) {
  if (!benchscene::StartEngineSceneOrSkip(state, "universe bench")) return;
  MakeRooms(100);
  obj::BuildUniverseCommand();
  // Into the wall between the first two rooms at a slant: contact, slide.
  for (auto _ : state) benchmark::DoNotOptimize(obj::UniverseSlideCommand(50, 40, 150, 95, 40, 170, 1.0f));
  obj::MakeUniverse(3000, 3000, 3000);
}
BENCHMARK(BM_UniverseSlide)->Unit(benchmark::kMicrosecond);

// ---- Costs by the count ----------------------------------------------------------------------

namespace uni = engine::universe;

void DeleteObjects(benchmark::State& state, bool dynamic) {
  if (!benchscene::StartEngineSceneOrSkip(state, "universe bench")) return;
  const auto count = static_cast<int32_t>(state.range(0));
  MakeRooms(10);
  obj::BuildUniverseCommand();
  double total = 0;
  for (auto _ : state) {
    for (int32_t n = 1; n <= count; ++n) {
      obj::MakeObjectBox(n, 1.0f);
      obj::PositionObject(n, static_cast<float>(n % 900) + 20.0f, 50.0f, 100.0f);
      if (dynamic) obj::AddDynamicObjectCommand(n);
    }
    benchgrowth::TimeIteration(state, &total, [count] {
      for (int32_t n = 1; n <= count; ++n) obj::RemoveObjectNumber(n);
    });
  }
  state.counters["listed"] = static_cast<double>(obj::CurrentUniverse()->dynamicObjects.size());
  benchgrowth::Report(state, dynamic ? "delete dynamic objects" : "delete objects", count, total,
                      dynamic ? "delete objects" : "");
  obj::MakeUniverse(3000, 3000, 3000);
}

void BM_UniverseDeletePlainObjects(benchmark::State& state) { DeleteObjects(state, false); }
BENCHMARK(BM_UniverseDeletePlainObjects)
    ->Arg(5000)
    ->Arg(10000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_UniverseDeleteDynamicObjects(benchmark::State& state) { DeleteObjects(state, true); }
BENCHMARK(BM_UniverseDeleteDynamicObjects)
    ->Arg(5000)
    ->Arg(10000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// A static crate of the given size centred at (x, y, z), of wall mode 0 and
// the given shadow mode; the object goes again.
void Crate(int32_t* n, float x, float y, float z, float w, float h, float d, int32_t shadowMode = 0) {
  obj::MakeObjectBox(*n, w, h, d);
  obj::PositionObject(*n, x, y, z);
  obj::AddObjectToUniverseCommand(*n, 0, *n, shadowMode, 0);
  obj::RemoveObjectNumber(*n);
  ++*n;
}

// The save of the universe (node meshes merged, both files written) into a
// folder of its own, timed; the files go after each.
void TimeSaves(benchmark::State& state, const std::string& family, double size) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vantrel-universe-bench";
  std::filesystem::create_directories(folder);
  const std::string model = (folder / "bench.zmx").string();
  double total = 0;
  for (auto _ : state) {
    benchgrowth::TimeIteration(state, &total, [&] { obj::SaveUniverseCommand(model.c_str()); });
    std::filesystem::remove(model);
    std::filesystem::remove(folder / "bench.zwl");
  }
  std::filesystem::remove_all(folder);
  state.counters["ownedMeshes"] = static_cast<double>(obj::CurrentUniverse()->ownedMeshes.size());
  benchgrowth::Report(state, family, size, total);
}

// Rows of rooms with four crates in each: every node merges its crates.
void BM_UniverseSaveRoomsWithCrates(benchmark::State& state) {
  if (!benchscene::StartEngineSceneOrSkip(state, "universe bench")) return;
  const auto rooms = static_cast<int32_t>(state.range(0));
  MakeRooms(rooms);
  int32_t n = 1;
  for (int32_t room = 0; room < rooms; ++room) {
    const float x = 100.0f * static_cast<float>(room % kColumns), z = 200.0f * static_cast<float>(room / kColumns);
    for (int32_t k = 0; k < 4; ++k) Crate(&n, x + 20.0f + 20.0f * k, 10.0f, z + 150.0f, 4, 4, 4);
  }
  obj::BuildUniverseCommand();
  TimeSaves(state, "save rooms with crates", rooms);
  obj::MakeUniverse(3000, 3000, 3000);
}
BENCHMARK(BM_UniverseSaveRoomsWithCrates)
    ->Arg(1000)
    ->Arg(2000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// Crates in a grid inside one cell (x and z 0..100, y 0..100).
void BM_UniverseBuildCrowdedCell(benchmark::State& state) {
  if (!benchscene::StartEngineSceneOrSkip(state, "universe bench")) return;
  const auto count = static_cast<int32_t>(state.range(0));
  obj::MakeUniverse(1000, 1000, 1000);
  int32_t n = 1;
  for (int32_t k = 0; k < count; ++k)
    Crate(&n, 5.0f + static_cast<float>(k % 30) * 3.0f, 5.0f + static_cast<float>(k / 900) * 3.0f,
          5.0f + static_cast<float>(k / 30 % 30) * 3.0f, 1, 1, 1);
  double total = 0;
  for (auto _ : state) benchgrowth::TimeIteration(state, &total, [] { obj::BuildUniverseCommand(); });
  benchgrowth::Report(state, "build crowded cell", count, total);
  obj::MakeUniverse(3000, 3000, 3000);
}
BENCHMARK(BM_UniverseBuildCrowdedCell)
    ->Arg(4000)
    ->Arg(8000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// Two rooms; planks across the wall between them (x = 100) in its door
// half, each listed by both cells of either room: the first room borrows
// them from the second.
void BM_UniverseSaveDoorwayPlanks(benchmark::State& state) {
  if (!benchscene::StartEngineSceneOrSkip(state, "universe bench")) return;
  const auto count = static_cast<int32_t>(state.range(0));
  MakeRooms(2);
  int32_t n = 1000;
  for (int32_t k = 0; k < count; ++k) Crate(&n, 100.0f, 2.0f + static_cast<float>(k % 95), 50.0f, 4, 0.5f, 101);
  obj::BuildUniverseCommand();
  TimeSaves(state, "save doorway planks", count);
  obj::MakeUniverse(3000, 3000, 3000);
}
BENCHMARK(BM_UniverseSaveDoorwayPlanks)
    ->Arg(4000)
    ->Arg(8000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// A square field of pillars casting lightmap shadows (shadow mode 3) in one
// open root, built.
void MakePillarField(int32_t count) {
  const auto side = static_cast<int32_t>(std::ceil(std::sqrt(static_cast<double>(count))));
  obj::MakeUniverse(2000, 200, 2000);
  int32_t n = 1;
  for (int32_t k = 0; k < count; ++k)
    Crate(&n, -900.0f + 1800.0f * static_cast<float>(k % side) / static_cast<float>(side), 20.0f,
          -900.0f + 1800.0f * static_cast<float>(k / side) / static_cast<float>(side), 2, 20, 2, 3);
  obj::BuildUniverseCommand();
}

// The lightmapper's list of the meshes to light, from the field's areas;
// the list empties as the universe (with its meshes) goes.
void BM_UniverseLightMapMeshes(benchmark::State& state) {
  if (!benchscene::StartEngineSceneOrSkip(state, "universe bench")) return;
  const auto count = static_cast<int32_t>(state.range(0));
  double total = 0;
  for (auto _ : state) {
    MakePillarField(count);
    benchgrowth::TimeIteration(state, &total, [] { engine::lightmap::AddLightMapUniverse(); });
    obj::MakeUniverse(3000, 3000, 3000);
  }
  benchgrowth::Report(state, "light map meshes", count, total);
}
BENCHMARK(BM_UniverseLightMapMeshes)
    ->Arg(4000)
    ->Arg(8000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
