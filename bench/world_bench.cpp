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
#include <sstream>
#include <string>
#include <vector>

#include "bench/engine_scene.h"
#include "engine/calls/call_layer.h"
#include "engine/core/errors.h"
#include "engine/display/display_setup_module.h"
#include "engine/world/level/archive.h"
#include "engine/world/level/bsp_level.h"

namespace {

using namespace engine;
namespace fs = std::filesystem;

struct Level {
  std::string archive, member;  // the largest level of the maps archive
  platform::gfx::Vector3 spawn;
  bool ready = false;
};

// The first deathmatch spawn point of the loaded level, in engine units.
platform::gfx::Vector3 SpawnPoint(const std::string& entities) {
  float p[3] = {0, 0, 0};
  const size_t at = entities.find("\"info_player_deathmatch\"");
  if (at != std::string::npos) {
    const size_t start = entities.rfind('{', at);
    const std::string block = entities.substr(start, entities.find('}', at) - start);
    const size_t origin = block.find("\"origin\"");
    if (origin != std::string::npos) {
      std::istringstream values(block.substr(block.find('"', origin + 8) + 1));
      values >> p[0] >> p[1] >> p[2];
    }
  }
  return {p[0] * kBSPUnitScale, (p[2] + 40) * kBSPUnitScale, p[1] * kBSPUnitScale};
}

Level& TheLevel() {
  static Level level = [] {
    Level l;
    const char* source = std::getenv("VANTREL_SOURCE_DIR");
    const fs::path folder = fs::path(source ? source : ".") / "build-fixtures" / "levels";
    l.archive = (folder / "pak1-maps.pk3").string();
    if (!fs::exists(l.archive) || !benchscene::StartEngineScene("world bench")) return l;
    BSPArchiveTable archives;
    BSPPathList levels;
    ListBSPArchiveMembers(archives, l.archive, ".bsp", levels);
    uint32_t largest = 0;
    for (const BSPPathEntry& entry : levels.entries) {
      uint32_t size = 0;
      if (FindBSPMemberSize(archives, l.archive, entry.path, size) && size > largest)
        largest = size, l.member = entry.path;
    }
    std::vector<uint8_t> bytes;
    if (!ReadZipDirectory(archives, l.archive, l.member, &bytes, nullptr) || bytes.size() < kBSPHeaderSize) return l;
    uint32_t lump[2];
    memcpy(lump, bytes.data() + 8, sizeof lump);  // the entities
    if (uint64_t{lump[0]} + lump[1] > bytes.size()) return l;
    l.spawn = SpawnPoint(std::string(reinterpret_cast<const char*>(bytes.data()) + lump[0], lump[1]));
    SetRunTimeError(0);
    LoadBSP(l.archive.c_str(), l.member.c_str());
    if (GetRunTimeError() != 0) return l;
    // The engine is never stopped here: the level's textures go at exit.
    std::atexit([] { ReleaseBSP(); });
    l.ready = true;
    return l;
  }();
  return level;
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

void FrameFromTheSpawnPoint(benchmark::State& state) {
  Level& l = TheLevel();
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
BENCHMARK(FrameFromTheSpawnPoint)->Args({640, 480})->Args({1024, 768})->Unit(benchmark::kMillisecond);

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
