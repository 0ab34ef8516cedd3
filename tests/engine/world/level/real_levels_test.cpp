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
#include <sstream>

#include "engine/world/level/bsp_level.h"

namespace {

using namespace engine;
namespace fs = std::filesystem;

fs::path Fixtures() {
  const char* source = std::getenv("VANTREL_SOURCE_DIR");
  return fs::path(source ? source : ".") / "build-fixtures" / "levels";
}

// The shaders of the game data and the maps, in that order.
BSPShaderTable GameShaders(BSPArchiveTable& archives) {
  BSPShaderTable shaders;
  for (const char* pak : {"pak0.pk3", "pak1-maps.pk3"})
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
  int levels = 0;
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
    ++levels;
  }
  EXPECT_GE(levels, 40);
}

}  // namespace
