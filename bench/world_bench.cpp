// The world module on a real level through its commands, with the engine
// started as an application starts it (the OpenArena levels of
// scripts/fetch-level-fixtures.sh; the benchmarks skip without them):
// - LoadBSP of the largest level: its folder's archives mounted, every
//   shader script of them parsed, the level checked and its patches
//   tessellated, its textures and lightmaps made on the device. Each load
//   follows a ReleaseBSP, so no texture of the load before is reused.
// - One frame (collision passes, the camera pass with the level drawn,
//   present) from the level's spawn point at 640 x 480 and 1024 x 768.
// - One collision slide of a camera slot dropped onto the floor beside the
//   spawn point.
//
// Notes, one machine (8 shared cores, Mesa llvmpipe), Release build, level
// maps/ctf_inyard.bsp (5,348 faces, 212 patches, 82 textures, 78 lightmaps,
// 1,388 shaders parsed), the same archives, spawn point and view direction
// in Irrlicht 1.8.5 (irrlicht_level_peer_bench: Debian's libirrlicht-dev,
// its OpenGL driver, its own level loader and an octree node):
//   load:           306 ms here (SDL offscreen), 335 ms on Xvfb;
//                   Irrlicht 480-670 ms
//   one slide:      45 us (21 us before the sweep met each triangle's face,
//                   edges and corners from either side and found its faces
//                   by their boxes)
// Frames, one Xvfb, both programs in one run (median of 3; the level drawn
// face by face from memory before, in batches from device buffers now):
//                      LP_NUM_THREADS=0            LP_NUM_THREADS=3
//                      640x480    1024x768         640x480
//   face by face:      37.4 ms    71.2 ms          23.0 ms
//   batched:           31.8 ms    62.3 ms          17.2 ms (main thread 6.5 ms)
//   Irrlicht:          18.4 ms    34.3 ms          15.6 ms
// 13,463 triangles here, 55,995 for Irrlicht. Nearly all of the frame left
// is llvmpipe's pixel work: the level's shaders draw most of the view in
// three passes (texture, lightmap blended over it, detail texture blended
// over that), where Irrlicht's level mesh draws one textured, lightmapped
// pass; without the shader faces the frame is 3.7 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/engine_scene.h"
#include "bench/level_views.h"
#include "engine/calls/call_layer.h"
#include "engine/core/errors.h"
#include "engine/display/display_setup_module.h"
#include "engine/world/level/archive.h"
#include "engine/world/level/bsp_level.h"

namespace {

using namespace engine;
namespace fs = std::filesystem;

struct Level {
  std::string archive, member;
  platform::gfx::Vector3 spawn;
  bool ready = false;
};

const std::string& MapsArchive() {
  static const std::string archive = [] {
    const char* source = std::getenv("VANTREL_SOURCE_DIR");
    return (fs::path(source ? source : ".") / "build-fixtures" / "levels" / "pak1-maps.pk3").string();
  }();
  return archive;
}

// The level loaded through LoadBSP (the one loaded before released), with
// its spawn point in engine units; not ready when it does not load.
Level& LoadLevel(const std::string& member) {
  static Level level;
  if (level.ready && level.member == member) return level;
  level = Level{MapsArchive(), member, {}, false};
  if (!fs::exists(level.archive) || !benchscene::StartEngineScene("world bench")) return level;
  BSPArchiveTable archives;
  std::vector<uint8_t> bytes;
  if (!ReadZipDirectory(archives, level.archive, member, &bytes, nullptr) || bytes.size() < kBSPHeaderSize)
    return level;
  uint32_t lump[2];
  memcpy(lump, bytes.data() + 8, sizeof lump);  // the entities
  if (uint64_t{lump[0]} + lump[1] > bytes.size()) return level;
  const auto p =
      benchlevels::SpawnOrigin(std::string_view(reinterpret_cast<const char*>(bytes.data()) + lump[0], lump[1]));
  level.spawn = {p[0] * kBSPUnitScale, (p[2] + 40) * kBSPUnitScale, p[1] * kBSPUnitScale};
  // The engine is never stopped here: the level's textures go at exit.
  static const int releaseAtExit = std::atexit([] { ReleaseBSP(); });
  (void)releaseAtExit;
  SetRunTimeError(0);
  ReleaseBSP();
  LoadBSP(level.archive.c_str(), member.c_str());
  level.ready = GetRunTimeError() == 0;
  return level;
}

// The largest level of the maps archive: the load and collision benchmarks'.
Level& TheLevel() {
  static const std::string largest = [] {
    std::string member;
    if (!fs::exists(MapsArchive())) return member;
    BSPArchiveTable archives;
    BSPPathList levels;
    ListBSPArchiveMembers(archives, MapsArchive(), ".bsp", levels);
    uint32_t size = 0, most = 0;
    for (const BSPPathEntry& entry : levels.entries)
      if (FindBSPMemberSize(archives, MapsArchive(), entry.path, size) && size > most) most = size, member = entry.path;
    return member;
  }();
  return LoadLevel(largest);
}

void PlaceViewer(const Level& l) {
  camera::PositionCamera(0, l.spawn.x, l.spawn.y, l.spawn.z);
  camera::RotateCamera(0, 0, 0, 0);
}

void LoadLevelThroughLoadBSP(benchmark::State& state) {
  Level& l = TheLevel();
  if (!l.ready) return state.SkipWithError("no level fixtures (scripts/fetch-level-fixtures.sh)");
  for (auto _ : state) {
    ReleaseBSP();
    LoadBSP(l.archive.c_str(), l.member.c_str());
  }
  state.SetLabel(l.member);
}
BENCHMARK(LoadLevelThroughLoadBSP)->Unit(benchmark::kMillisecond);

void FrameFromTheSpawnPoint(benchmark::State& state, const char* member) {
  Level& l = LoadLevel(member);
  if (!l.ready) return state.SkipWithError("no level fixtures (scripts/fetch-level-fixtures.sh)");
  const auto width = static_cast<int32_t>(state.range(0)), height = static_cast<int32_t>(state.range(1));
  if (Core().displayWidth != width || Core().displayHeight != height) display::ResetDisplayMode(width, height, 0);
  if (Core().displayWidth != width || Core().displayHeight != height)
    return state.SkipWithError("the display mode is not offered");
  PlaceViewer(l);
  FastSync();
  for (auto _ : state) FastSync();
  state.counters["triangles"] = static_cast<double>(Core().frameStatistics[0]);
}
// FrameFromTheSpawnPoint/<level>/<width>/<height>, one per level and size.
const bool kFramesRegistered = [] {
  for (const char* member : benchlevels::kLevels)
    benchmark::RegisterBenchmark(("FrameFromTheSpawnPoint/" + benchlevels::LevelName(member)).c_str(),
                                 FrameFromTheSpawnPoint, member)
        ->Args({640, 480})
        ->Args({1024, 768})
        ->Unit(benchmark::kMillisecond);
  return true;
}();

void OneSlideOfACameraSlot(benchmark::State& state) {
  Level& l = TheLevel();
  if (!l.ready) return state.SkipWithError("no level fixtures (scripts/fetch-level-fixtures.sh)");
  SetBSPCameraCollisionRadius(1, 0, 0.5f, 0.8f, 0.5f);
  for (auto _ : state) {
    state.PauseTiming();
    camera::PositionCamera(0, l.spawn.x, l.spawn.y, l.spawn.z);
    SetBSPCollisionHeight(1, 0);  // the start where the camera stands
    camera::PositionCamera(0, l.spawn.x + 1, l.spawn.y - 5, l.spawn.z + 1);
    state.ResumeTiming();
    ProcessBSPCollision(1);
  }
  SetBSPCollisionOff(1);
  state.counters["hit"] = BSPCollisionHit(1);
}
BENCHMARK(OneSlideOfACameraSlot)->Unit(benchmark::kMicrosecond);

}  // namespace
