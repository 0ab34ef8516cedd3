// Universes of 10, 100 and 1,000 rooms built from primitive boxes: rows of
// rooms (one cell wide, two deep) joined by doors in the walls between them.
// Timed: the build (areas, nodes, portals), a whole frame of the engine with
// the camera in the first room looking down its row (the portal walk, the
// reached nodes drawn, Sync), and one ellipsoid slide against a wall.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "bench/engine_scene.h"
#include "engine/core/core_data.h"
#include "engine/scene/camera.h"
#include "engine/scene/object_matrices.h"
#include "engine/scene/object_transform.h"
#include "engine/scene/objects.h"
#include "engine/scene/objects_module.h"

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
  obj::MakeUniverse(100.0f * static_cast<float>(columns) + 200.0f, 200.0f,
                    200.0f * static_cast<float>(rows) + 200.0f);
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

bool Start(benchmark::State& state) {
  if (benchscene::StartEngineScene("universe bench")) return true;
  state.SkipWithError("the engine window did not open");
  return false;
}

void BM_UniverseBuild(benchmark::State& state) {
  if (!Start(state)) return;
  const auto rooms = static_cast<int32_t>(state.range(0));
  MakeRooms(rooms);
  for (auto _ : state) obj::BuildUniverseCommand();
  state.counters["nodes"] = obj::Statistic(4);
  obj::MakeUniverse(3000, 3000, 3000);
}
BENCHMARK(BM_UniverseBuild)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_UniverseFrame(benchmark::State& state) {
  if (!Start(state)) return;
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
  if (!Start(state)) return;
  MakeRooms(100);
  obj::BuildUniverseCommand();
  // Into the wall between the first two rooms at a slant: contact, slide.
  for (auto _ : state) benchmark::DoNotOptimize(obj::UniverseSlideCommand(50, 40, 150, 95, 40, 170, 1.0f));
  obj::MakeUniverse(3000, 3000, 3000);
}
BENCHMARK(BM_UniverseSlide)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
