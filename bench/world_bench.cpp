// The world module on real levels through its commands, with the engine
// started as an application starts it (the OpenArena levels of
// scripts/fetch-level-fixtures.sh; the benchmarks skip without them):
// - LoadBSP of the largest level (maps/ctf_inyard.bsp): its folder's
//   archives mounted, every shader script of them parsed, the level checked
//   and its patches tessellated, its textures and lightmaps made on the
//   device. Each load follows a ReleaseBSP, so no texture of the load before
//   is reused.
// - One frame (collision passes, the camera pass with the level drawn,
//   present) from the spawn point of each level of bench/level_views.h, at
//   640 x 480 and 1024 x 768.
// - One collision slide of a camera slot dropped onto the floor beside the
//   largest level's spawn point.
// bench/level_frames.sh runs the frames beside Irrlicht 1.8.5's
// (irrlicht_level_peer_bench: Debian's libirrlicht-dev, its OpenGL driver,
// its own level loader and an octree node, the same archives, spawn points
// and view direction), with Irrlicht's own filtering and with the engine's.
//
// Notes, one machine (8 shared cores, other builds running: load 3-6),
// Mesa llvmpipe, LP_NUM_THREADS=0 for both, Release build:
//   load of ctf_inyard: 306 ms here (SDL offscreen), 335 ms on Xvfb;
//                       Irrlicht 480-670 ms
//   one slide:          45 us
// Frames, milliseconds, one Xvfb, medians of 3 rounds of level_frames.sh
// (peer: Irrlicht's bilinear filtering, from the nearest mip level; tri:
// Irrlicht with the trilinear filtering the engine's levels draw with):
//                      here    peer    tri      here    peer    tri
//                      640 x 480                1024 x 768
//   fan                10.7    5.60    6.98     22.7    13.6    17.1
//   oa_dm1             7.42    9.60    12.6     15.1    22.8    26.9
//   oa_minia           7.10    8.54    10.5     15.1    19.2    19.4
//   ctf_inyard         20.1    19.1    23.0     37.4    42.8    46.7
// and this build beside the one before its level draw changed (the fastest
// of 5 runs each, in turns on one core; CPU time a frame):
//   fan                10.7 -> 9.06             24.7 -> 20.4
//   oa_dm1             10.7 -> 6.09             34.7 -> 23.8
//   oa_minia           7.39 -> 6.53             24.1 -> 22.2
//   ctf_inyard         32.3 -> 18.4             66.5 -> 35.2
// What changed: a shader's stages draw in one pass where their blends
// combine in texture stages (a filter, a detail texture doubled, an
// addition, over an opaque stage; filters over a filter; additions over an
// addition), scales and scrolls through texture matrices instead of copies
// of the vertices; a stage an opaque one covers whole is not drawn; the
// opaque faces' depth is laid first, so each seen pixel of them is shaded
// once (oa_dm1 drew much of its view several times over); and a blend that
// keeps the source is drawn unblended. Nearly all of the frame left is
// llvmpipe's texture sampling: most walls of these levels are shaders of a
// lightmap, a texture and a detail texture, three samples a pixel, two of
// them trilinear, where Irrlicht's level mesh samples a texture and a
// lightmap (fan's view is almost all such walls: it stays behind).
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
