// Real levels (the OpenArena maps, textures and shader scripts of scripts/fetch-level-fixtures.sh; the
// benchmarks skip without them): parsing every shader script of the game
// data, loading the largest level from its archive (extraction, every check,
// patch tessellation and draw groups; textures and lightmaps are left to the
// device benchmarks), the visible-surface pass from its spawn point and one
// collide-and-slide sweep of a sphere dropped onto its floor.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "engine/world/level/bsp_collision.h"
#include "engine/world/level/bsp_level.h"
#include "engine/world/level/bsp_visibility.h"

namespace {

using namespace engine;
namespace fs = std::filesystem;

// Shared by all four benchmarks. The level is parsed against this shader table, so the table has
// to be filled before data is loaded.
struct Fixture {
  std::string pak0, maps, textures, level;  // level: the largest level's member name
  BSPArchiveTable archives;
  BSPShaderTable shaders;
  BSPLevelData data;
  platform::gfx::Vector3 spawn;
  bool ready = false;
};

// Built once, at the first call, by the static's initialiser, so the set-up stays outside the
// timed loops. A failed step returns early with ready still false; that result is kept too, and
// each benchmark then skips.
Fixture& TheFixture() {
  static Fixture f = [] {
    Fixture f;
    const char* source = std::getenv("VANTREL_SOURCE_DIR");
    const fs::path folder = fs::path(source ? source : ".") / "build-fixtures" / "levels";
    f.pak0 = (folder / "pak0.pk3").string();
    f.maps = (folder / "pak1-maps.pk3").string();
    f.textures = (folder / "pak4-textures.pk3").string();
    if (!fs::exists(f.maps) || !fs::exists(f.pak0)) return f;
    for (const std::string& pak : {f.pak0, f.maps, f.textures}) ParseBSPArchiveShaders(f.shaders, f.archives, pak);
    BSPPathList levels;
    ListBSPArchiveMembers(f.archives, f.maps, ".bsp", levels);
    // The comparison is strict, so the first of several equally large members wins; an entry whose
    // size cannot be found is passed over.
    uint32_t largest = 0;
    for (const BSPPathEntry& entry : levels.entries) {
      uint32_t size = 0;
      if (FindBSPMemberSize(f.archives, f.maps, entry.path, size) && size > largest)
        largest = size, f.level = entry.path;
    }
    std::vector<uint8_t> bytes;
    if (!ReadZipDirectory(f.archives, f.maps, f.level, &bytes, nullptr)) return f;
    if (LoadIBSPLevel(bytes, f.shaders, {}, f.data) != BSPLoadResult::kLoaded) return f;
    // Entities are text blocks in braces: from the class name the search goes back to the opening
    // brace and on to the closing one, so that the origin read belongs to this same entity.
    const size_t at = f.data.entities.find("\"info_player_deathmatch\"");
    const size_t start = f.data.entities.rfind('{', at);
    const std::string block = f.data.entities.substr(start, f.data.entities.find('}', at) - start);
    const size_t origin = block.find("\"origin\"");
    float p[3] = {0, 0, 0};
    // Without a spawn entity or an origin, p stays at zero and the spawn is the map's origin.
    if (at != std::string::npos && origin != std::string::npos) {
      // The quoted key is 8 characters long, so the next quote found opens the value and the
      // numbers start one past it: "origin" "64 -128 24" gives p = 64, -128, 24.
      std::istringstream values(block.substr(block.find('"', origin + 8) + 1));
      values >> p[0] >> p[1] >> p[2];
    }
    // The second and third components change places, since height is z in the map and y here: 64,
    // -128, 24 becomes (64, 24, -128) times the unit scale.
    f.spawn = {p[0] * kBSPUnitScale, p[2] * kBSPUnitScale, p[1] * kBSPUnitScale};
    f.ready = true;
    return f;
  }();
  return f;
}

void ParseGameShaders(benchmark::State& state) {
  Fixture& f = TheFixture();
  if (!f.ready) return state.SkipWithError("no level fixtures (scripts/fetch-level-fixtures.sh)");
  for (auto _ : state) {
    // A new table each time, so that no pass finds the shaders of the one before; the archive
    // table is the fixture's and carries over.
    BSPShaderTable shaders;
    for (const std::string& pak : {f.pak0, f.maps, f.textures}) ParseBSPArchiveShaders(shaders, f.archives, pak);
    benchmark::DoNotOptimize(shaders.shaders.size());
  }
  state.counters["shaders"] = static_cast<double>(f.shaders.shaders.size());
}
BENCHMARK(ParseGameShaders)->Unit(benchmark::kMillisecond);

void LoadLargestLevel(benchmark::State& state) {
  Fixture& f = TheFixture();
  if (!f.ready) return state.SkipWithError("no level fixtures (scripts/fetch-level-fixtures.sh)");
  // The byte buffer is reused between iterations, while the level is built and destroyed inside
  // the loop, so its release is timed as well.
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    ReadZipDirectory(f.archives, f.maps, f.level, &bytes, nullptr);
    BSPLevelData level;
    LoadIBSPLevel(bytes, f.shaders, {}, level);
    benchmark::DoNotOptimize(level.faces.size());
  }
  state.SetLabel(f.level);
  state.counters["faces"] = static_cast<double>(f.data.faces.size());
  state.counters["patches"] = static_cast<double>(f.data.patches.size());
}
BENCHMARK(LoadLargestLevel)->Unit(benchmark::kMillisecond);

void VisibleFacesFromSpawn(benchmark::State& state) {
  Fixture& f = TheFixture();
  if (!f.ready) return state.SkipWithError("no level fixtures (scripts/fetch-level-fixtures.sh)");
  std::vector<uint8_t> visible;
  for (auto _ : state) {
    MarkVisibleBSPFaces(f.data, f.shaders, {0, 0, 1, 1}, f.spawn, visible);
    benchmark::DoNotOptimize(visible.data());
  }
}
BENCHMARK(VisibleFacesFromSpawn)->Unit(benchmark::kMicrosecond);

// Every iteration sweeps from the spawn point again, as out is never fed back, so all of them time
// the same path: five units down and one along x and z.
void SlideOntoTheFloor(benchmark::State& state) {
  Fixture& f = TheFixture();
  if (!f.ready) return state.SkipWithError("no level fixtures (scripts/fetch-level-fixtures.sh)");
  BSPSweepScratch scratch;
  const platform::gfx::Vector3 end{f.spawn.x + 1, f.spawn.y - 5, f.spawn.z + 1};
  platform::gfx::Vector3 out;
  for (auto _ : state) {
    SweepBSPLevel(f.data, f.shaders, f.spawn, end, {0.5f, 0.8f, 0.5f}, out, scratch);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(SlideOntoTheFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
