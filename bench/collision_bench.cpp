// N box objects with automatic collision on a grid whose neighbours stand
// half a box apart, each taking a step in a random direction every frame:
// one frame is the N moves, the correction and the store. The correction
// the frame hook runs tests each mover against the objects of the cells
// about it; the all-pairs one tests it against every other collision object
// (N x N pair tests), for comparison. Time is the frame's wall time, and the
// complexity line says how the time grows with N. No device: the collision
// passes never touch it.
//
// A crowd on one spot: N boxes within a box's width of each other, every
// one stepping each frame, so that every pair touches and every mover is
// put back many times. The grid's frame at N = 400 and 800 beside the
// all-pairs one: "growth" is the time over the time at half the count,
// "vs_baseline" the grid's time over the all-pairs time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "bench/growth.h"
#include "engine/core/core_data.h"
#include "engine/core/errors.h"
#include "engine/core/maths.h"
#include "engine/core/startup.h"
#include "engine/scene/auto_collision.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/object_transform.h"
#include "engine/scene/objects.h"
#include "engine/scene/objects_module.h"

namespace objects = engine::objects;

namespace {

constexpr float kSize = 2.0f;     // box edge
constexpr float kSpacing = 3.0f;  // grid spacing: a gap of half a box between neighbours
constexpr float kStep = 0.4f;

// The camera and object modules without a device, once per process.
void StartModules() {
  static const bool started = [] {
    engine::InitialiseCoreData();
    engine::SetSharedErrorRecord(&engine::EngineErrorRecord());
    engine::camera::Constructor(0, 0);
    engine::camera::PassCoreData(&engine::Core());
    objects::Constructor(0, 0, 0, 0);
    objects::PassCoreData(&engine::Core());
    return true;
  }();
  (void)started;
}

void MakeObjects(int32_t count) {
  objects::RefreshD3D(0);
  objects::RefreshD3D(1);
  const auto columns = static_cast<int32_t>(std::ceil(std::sqrt(static_cast<double>(count))));
  for (int32_t n = 1; n <= count; ++n) {
    objects::MakeObjectBox(n, kSize);
    objects::PositionObject(n, static_cast<float>((n - 1) % columns) * kSpacing, 0,
                            static_cast<float>((n - 1) / columns) * kSpacing);
    objects::SetAutomaticObjectCollision(objects::FindObject(n), kSize / 2, 0);
  }
  objects::StoreCollisionPositions();
}

// Every object a step in a direction of its own.
void StepAtRandom(int32_t count) {
  for (int32_t n = 1; n <= count; ++n) {
    const float angle = static_cast<float>(engine::GetRandom(359));
    objects::PositionObject(n, objects::ObjectPositionX(n) + kStep * engine::GetSine(angle),
                            objects::ObjectPositionY(n),
                            objects::ObjectPositionZ(n) + kStep * engine::GetCosine(angle));
  }
}

void RunFrames(benchmark::State& state, objects::PairSearch search) {
  StartModules();
  const auto count = static_cast<int32_t>(state.range(0));
  MakeObjects(count);
  engine::Randomize(1);
  for (auto _ : state) {
    StepAtRandom(count);
    objects::CorrectAutomaticCollisions(search);
    objects::StoreCollisionPositions();
  }
  state.SetComplexityN(count);
}

void BM_AutomaticCollisionFrame(benchmark::State& state) { RunFrames(state, objects::PairSearch::kGrid); }
BENCHMARK(BM_AutomaticCollisionFrame)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_AllPairsCollisionFrame(benchmark::State& state) { RunFrames(state, objects::PairSearch::kAllPairs); }
BENCHMARK(BM_AllPairsCollisionFrame)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNSquared);

void MakeCrowd(int32_t count) {
  objects::RefreshD3D(0);
  objects::RefreshD3D(1);
  engine::Randomize(2);
  for (int32_t n = 1; n <= count; ++n) {
    objects::MakeObjectBox(n, kSize);
    objects::PositionObject(n, static_cast<float>(engine::GetRandom(100)) / 100.0f, 0,
                            static_cast<float>(engine::GetRandom(100)) / 100.0f);
    objects::SetAutomaticObjectCollision(objects::FindObject(n), kSize / 2, n % 2);
  }
  objects::StoreCollisionPositions();
}

void RunCrowd(benchmark::State& state, objects::PairSearch search, const char* family, const char* baseline) {
  StartModules();
  const auto count = static_cast<int32_t>(state.range(0));
  MakeCrowd(count);
  engine::Randomize(1);
  double total = 0;
  for (auto _ : state) {
    StepAtRandom(count);
    benchgrowth::TimeIteration(state, &total, [search] { objects::CorrectAutomaticCollisions(search); });
    objects::StoreCollisionPositions();
  }
  benchgrowth::Report(state, family, count, total, baseline);
}

void BM_CrowdAllPairsFrame(benchmark::State& state) {
  RunCrowd(state, objects::PairSearch::kAllPairs, "crowd all-pairs", "");
}
BENCHMARK(BM_CrowdAllPairsFrame)->Arg(400)->Arg(800)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_CrowdGridFrame(benchmark::State& state) {
  RunCrowd(state, objects::PairSearch::kGrid, "crowd grid", "crowd all-pairs");
}
BENCHMARK(BM_CrowdGridFrame)->Arg(400)->Arg(800)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
