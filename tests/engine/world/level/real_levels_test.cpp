// The loader and the shader parser on the real levels and scripts of
// Debian's OpenArena packages (scripts/fetch-level-fixtures.sh; skipped
// without them): every level loads whole, with the face, leaf and cluster
// counts, the triangles and the draw groups an independent reader of the
// published format finds, and every shader is parsed with all its stages.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "engine/world/level/bsp_collision.h"
#include "engine/world/level/bsp_level.h"
#include "engine/world/level/bsp_visibility.h"

namespace {

using namespace engine;
namespace fs = std::filesystem;

// The origin of the first deathmatch spawn point of the entity text (level units).
std::optional<std::array<float, 3>> SpawnPoint(const std::string& entities) {
  size_t at = entities.find("\"info_player_deathmatch\"");
  if (at == std::string::npos) return std::nullopt;
  const size_t start = entities.rfind('{', at), end = entities.find('}', at);
  const std::string block = entities.substr(start, end - start);
  const size_t origin = block.find("\"origin\"");
  if (origin == std::string::npos) return std::nullopt;
  std::array<float, 3> p{};
  std::istringstream values(block.substr(block.find('"', origin + 8) + 1));
  values >> p[0] >> p[1] >> p[2];
  return p;
}

fs::path Fixtures() {
  const char* source = std::getenv("VANTREL_SOURCE_DIR");
  return fs::path(source ? source : ".") / "build-fixtures" / "levels";
}

// The shaders of the game data and the maps, in that order.
BSPShaderTable GameShaders(BSPArchiveTable& archives) {
  BSPShaderTable shaders;
  for (const char* pak : {"pak0.pk3", "pak1-maps.pk3", "pak4-textures.pk3"})
    ParseBSPArchiveShaders(shaders, archives, (Fixtures() / pak).string());
  return shaders;
}

TEST(RealLevelsTest, EveryShaderParsesWithAllItsStages) {
  std::ifstream expected(Fixtures() / "shaders.txt");
  if (!expected) GTEST_SKIP() << "no level fixtures (scripts/fetch-level-fixtures.sh)";
  BSPArchiveTable archives;
  const BSPShaderTable shaders = GameShaders(archives);
  std::string name;
  size_t stages = 0, count = 0;
  while (expected >> name >> stages) {
    const int32_t index = FindBSPShader(shaders, name);
    ASSERT_GE(index, 0) << name;
    EXPECT_EQ(shaders.shaders[static_cast<size_t>(index)].stages.size(), stages) << name;
    ++count;
  }
  EXPECT_GT(count, 1000u);
}

TEST(RealLevelsTest, EveryLevelLoadsAsTheIndependentReaderSees) {
  const fs::path folder = Fixtures();
  std::ifstream expected(folder / "expected.txt");
  if (!expected) GTEST_SKIP() << "no level fixtures (scripts/fetch-level-fixtures.sh)";
  const std::string pak = (folder / "pak1-maps.pk3").string();
  BSPArchiveTable archives;
  BSPShaderTable shaders = GameShaders(archives);

  std::string line;
  int levels = 0, spawns = 0, landings = 0;
  while (std::getline(expected, line)) {
    std::istringstream fields(line);
    std::string member;
    size_t faces, polygons, patches, meshes, billboards, leaves, outside, clusters, triangles, names;
    fields >> member >> faces >> polygons >> patches >> meshes >> billboards >> leaves >> outside >> clusters >>
        triangles >> names;
    SCOPED_TRACE(member);
    std::vector<uint8_t> data;
    ASSERT_TRUE(ReadZipDirectory(archives, pak, member, &data, nullptr));
    // Every texture name is found, each with a number of its own.
    std::map<std::string, int32_t> numbers;
    BSPLevelServices services;
    services.loadTexture = [&](std::string_view name) {
      return numbers.emplace(LowerAscii(name), static_cast<int32_t>(numbers.size())).first->second;
    };
    BSPLevelData level;
    ASSERT_EQ(LoadIBSPLevel(data, shaders, services, level), BSPLoadResult::kLoaded);
    std::map<int32_t, size_t> byType;
    size_t drawnTriangles = 0;
    for (const BSPFaceData& face : level.faces) {
      ++byType[face.type];
      if (face.type == kBSPPolygon || face.type == kBSPMesh) drawnTriangles += static_cast<size_t>(face.indexCount) / 3;
    }
    EXPECT_EQ(level.faces.size(), faces);
    EXPECT_EQ(byType[kBSPPolygon], polygons);
    EXPECT_EQ(byType[kBSPPatch], patches);
    EXPECT_EQ(byType[kBSPMesh], meshes);
    EXPECT_EQ(byType[kBSPBillboard], billboards);
    EXPECT_EQ(level.leafs.size(), leaves);
    EXPECT_EQ(static_cast<size_t>(std::count_if(level.leafs.begin(), level.leafs.end(),
                                                [](const BSPLeafData& l) { return l.cluster < 0; })),
              outside);
    EXPECT_EQ(static_cast<size_t>(level.clusterCount), clusters);
    EXPECT_EQ(drawnTriangles, triangles);
    EXPECT_EQ(level.groups.size(), names) << "one draw group per shader or texture name";
    EXPECT_LE(level.patches.size(), patches);
    for (const BSPPatchData& patch : level.patches) {
      ASSERT_FALSE(patch.indices.empty());
      EXPECT_LT(*std::max_element(patch.indices.begin(), patch.indices.end()), patch.vertices.size());
    }
    // From the spawn point: some faces but not all are in view, and a sphere
    // dropped 172 level units lands on the floor.
    if (const auto spawn = SpawnPoint(level.entities)) {
      ++spawns;
      const platform::gfx::Vector3 eye{(*spawn)[0] * kBSPUnitScale, (*spawn)[2] * kBSPUnitScale,
                                       (*spawn)[1] * kBSPUnitScale};
      std::vector<uint8_t> visible;
      MarkVisibleBSPFaces(level, shaders, {0, 0, 0, 1}, eye, visible);
      const size_t seen = static_cast<size_t>(std::count(visible.begin(), visible.end(), 1));
      EXPECT_GT(seen, 0u);
      if (level.hasVisibility) {
        EXPECT_LT(seen, level.faces.size());
      }
      BSPSweepScratch scratch;
      platform::gfx::Vector3 landed;
      const platform::gfx::Vector3 below{eye.x, eye.y - 5, eye.z};
      if (SweepBSPLevel(level, shaders, eye, below, {0.5f, 0.5f, 0.5f}, landed, scratch)) {
        ++landings;
        EXPECT_GT(landed.y, below.y);
      }
    }
    ++levels;
  }
  EXPECT_GE(levels, 40);
  EXPECT_GE(landings * 10, spawns * 9) << landings << " of " << spawns << " spawn points stand on a floor";
}

}  // namespace
