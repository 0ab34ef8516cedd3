// The IBSP loader on small levels written by the test: lumps into records,
// vertices into the engine's units and axes, patches tessellated, faces
// matched with shaders and textures and grouped, lightmaps brightened; and
// every cut lump and index past its array refused whole, before any texture
// or lightmap is made.

#include "engine/world/level/bsp_level.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "tests/support/bsp_level_writer.h"

namespace {

using namespace engine;

using testsupport::LevelWriter;

// Two textures (the first with a shader), a polygon quad, a mesh triangle, a
// flat 3 x 3 patch, a bent 5 x 3 patch and a billboard; one node over two
// leaves (clusters 0 and -1) with visibility rows; one lightmap; a brush.
LevelWriter RoomLevel() {
  LevelWriter w;
  w.lumps[0].Name("{\n\"classname\" \"worldspawn\"\n}\n", 28);
  w.lumps[1].Name("textures/room/wall", 64).I(0).I(1);
  w.lumps[1].Name("textures/room/floor", 64).I(0).I(1);
  w.lumps[2].F(0).F(0).F(1).F(0);
  w.lumps[3].I(0).I(-1).I(-2).I(-100).I(-100).I(-100).I(100).I(100).I(100);
  w.lumps[4].I(0).I(0).I(-100).I(-100).I(0).I(100).I(100).I(100).I(0).I(3).I(0).I(1);
  w.lumps[4].I(-1).I(0).I(-100).I(-100).I(-100).I(100).I(100).I(0).I(3).I(2).I(1).I(0);
  w.lumps[5].I(0).I(1).I(2).I(3).I(4);
  w.lumps[6].I(0);
  w.lumps[7].F(-100).F(-100).F(-100).F(100).F(100).F(100).I(0).I(5).I(0).I(1);
  w.lumps[8].I(0).I(1).I(0);
  w.lumps[9].I(0).I(1);
  // Quad 0..3, triangle 4..6, flat patch 7..15, bent patch 16..30, billboard 31.
  w.Vertex(0, 0, 0, 0, 0, 0x11223344u);
  w.Vertex(100, 0, 0, 1, 0);
  w.Vertex(100, 100, 0, 1, 1);
  w.Vertex(0, 100, 0, 0, 1);
  w.Vertex(0, 0, 10);
  w.Vertex(10, 0, 10);
  w.Vertex(0, 10, 10);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) w.Vertex(c * 50.0f, r * 50.0f, 0, c * 0.5f, r * 0.5f);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 5; ++c) w.Vertex(c * 400.0f, r * 10.0f, (c % 2) * 1500.0f);
  w.Vertex(5, 5, 5);
  for (int32_t i : {0, 1, 2, 0, 2, 3, 0, 1, 2}) w.lumps[11].I(i);
  w.Face(0, kBSPPolygon, 0, 4, 0, 6, 0);
  w.Face(1, kBSPMesh, 4, 3, 6, 3, -1);
  w.Face(0, kBSPPatch, 7, 9, 0, 0, 5, 3, 3);  // lightmap 5 is out of range: none
  w.Face(1, kBSPPatch, 16, 15, 0, 0, 0, 5, 3);
  w.Face(1, kBSPBillboard, 31, 1, 0, 0, 0);
  std::vector<uint8_t> lightmap(kBSPLightmapBytes, 0);
  lightmap[0] = 255, lightmap[1] = 128, lightmap[2] = 0;
  lightmap[3] = lightmap[4] = lightmap[5] = 40;
  w.lumps[14].b = lightmap;
  w.lumps[16].I(2).I(2);
  for (uint8_t row : {3, 0, 3, 0}) w.lumps[16].b.push_back(row);
  return w;
}

BSPShaderTable RoomShaders() {
  BSPShaderTable shaders;
  ParseShaderScript(shaders,
                    "textures/other\n{\n}\nTEXTURES/ROOM/WALL\n{\n\t{\n\t\tmap $lightmap\n\t}\n\t{\n\t\tanimmap 1 "
                    "a.tga b.tga\n\t}\n}\n",
                    "pak0.pk3", "room.shader");
  return shaders;
}

struct Services {
  std::vector<std::string> textures;
  std::vector<std::vector<uint8_t>> lightmaps;
  std::vector<std::string> prepared;
  BSPLevelServices Hooks() {
    BSPLevelServices s;
    s.loadTexture = [this](std::string_view name) {
      textures.emplace_back(name);
      return name == "textures/room/floor" ? 40 : name == "a.tga" ? 41 : -1;
    };
    s.uploadLightmap = [this](std::span<const uint8_t> rgb) {
      lightmaps.emplace_back(rgb.begin(), rgb.end());
      return static_cast<int32_t>(100 + lightmaps.size() - 1);
    };
    s.shaderPrepared = [this](const BSPShaderData& shader) { prepared.push_back(shader.name); };
    return s;
  }
};

TEST(BspLevelTest, TheRoomLoads) {
  BSPShaderTable shaders = RoomShaders();
  Services services;
  BSPLevelData level;
  ASSERT_EQ(LoadIBSPLevel(RoomLevel().Build(), shaders, services.Hooks(), level), BSPLoadResult::kLoaded);

  EXPECT_EQ(level.textures.size(), 2u);
  EXPECT_EQ(level.textures[1].name, "textures/room/floor");
  EXPECT_EQ(level.leafs[1].cluster, -1);
  EXPECT_TRUE(level.hasVisibility);
  EXPECT_EQ(level.clusterCount, 2);
  EXPECT_EQ(level.entities.substr(0, 2), "{\n");

  // Level x, y, z become x, z, y scaled by 0.029; colours A, R, G, B.
  ASSERT_EQ(level.vertices.size(), 32u);
  EXPECT_FLOAT_EQ(level.vertices[2].x, 100 * kBSPUnitScale);
  EXPECT_FLOAT_EQ(level.vertices[2].y, 0);
  EXPECT_FLOAT_EQ(level.vertices[2].z, 100 * kBSPUnitScale);
  EXPECT_FLOAT_EQ(level.vertices[4].y, 10 * kBSPUnitScale);
  EXPECT_FLOAT_EQ(level.vertices[0].ny, 1);
  EXPECT_FLOAT_EQ(level.vertices[0].nz, 0);
  EXPECT_EQ(level.vertices[0].diffuse, 0x11443322u);  // file bytes R 44, G 33, B 22, A 11
  EXPECT_FLOAT_EQ(level.vertices[2].lu, 0.5f);

  ASSERT_EQ(level.faces.size(), 5u);
  const BSPFaceData& quad = level.faces[0];
  EXPECT_EQ(quad.shader, 1);
  EXPECT_EQ(quad.groupKey, -3);
  EXPECT_EQ(quad.lightmap, 100);
  EXPECT_EQ(quad.indexCount, 6) << "polygons keep their triangles";
  EXPECT_FLOAT_EQ(quad.planeDistance, 30);
  EXPECT_EQ(level.faces[1].groupKey, 40);
  EXPECT_EQ(level.faces[1].lightmap, -1);
  EXPECT_EQ(level.faces[2].lightmap, -1);
  EXPECT_EQ(level.faces[4].groupKey, 40);

  // The flat 3 x 3 patch: level 0, 3 x 3 vertices, 24 indices. The bent one
  // (control points 400 apart, middles 1500 off the line) subdivides.
  ASSERT_EQ(level.patches.size(), 2u);
  const BSPPatchData& flat = level.patches[static_cast<size_t>(level.faces[2].patch)];
  EXPECT_EQ(flat.vertices.size(), 9u);
  EXPECT_EQ(flat.indices.size(), 24u);
  EXPECT_FLOAT_EQ(flat.vertices[4].x, 50 * kBSPUnitScale);
  EXPECT_FLOAT_EQ(flat.vertices[4].z, 50 * kBSPUnitScale);
  EXPECT_FLOAT_EQ(flat.vertices[4].u, 0.5f);
  const BSPPatchData& bent = level.patches[static_cast<size_t>(level.faces[3].patch)];
  const float p0[3] = {0, 0, 0}, p1[3] = {400, 0, 1500}, p2[3] = {800, 0, 0};
  const int levelU = BSPCurveLevel(p0, p1, p2);
  EXPECT_GT(levelU, 0);
  const size_t columns = (size_t{1} << levelU) * 4 + 1;
  EXPECT_EQ(bent.vertices.size() % columns, 0u);
  EXPECT_EQ(bent.indices.size(), (columns - 1) * (bent.vertices.size() / columns - 1) * 6);
  // The curve passes through the middle of its span at half the control height.
  EXPECT_FLOAT_EQ(bent.vertices[columns / 4].y, 750 * kBSPUnitScale);
  EXPECT_FLOAT_EQ(bent.vertices[0].y, 0);

  // Shader faces first (key -3), then textures by number.
  ASSERT_EQ(level.groups.size(), 2u);
  EXPECT_EQ(level.groups[0].key, -3);
  EXPECT_EQ(level.groups[0].faces, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(level.groups[1].key, 40);
  EXPECT_EQ(level.groups[1].faces, (std::vector<int32_t>{1, 3, 4}));

  // The shader was prepared once; its frames loaded, $lightmap not.
  EXPECT_EQ(services.prepared, (std::vector<std::string>{"TEXTURES/ROOM/WALL"}));
  EXPECT_EQ(shaders.shaders[1].prepared, 1);
  EXPECT_EQ(shaders.shaders[1].stages[0].textureNumbers[0], -1);
  EXPECT_EQ(shaders.shaders[1].stages[1].textureNumbers[0], 41);
  EXPECT_EQ(shaders.shaders[1].stages[1].textureNumbers[1], -1);
  // The lightmap brightened: (255, 128, 0) stays, (40, 40, 40) becomes 100s.
  ASSERT_EQ(services.lightmaps.size(), 1u);
  EXPECT_EQ(std::vector<uint8_t>(services.lightmaps[0].begin(), services.lightmaps[0].begin() + 6),
            (std::vector<uint8_t>{255, 128, 0, 100, 100, 100}));
  EXPECT_EQ(level.lightmaps[3], 100) << "kept for a device reset";
}

TEST(BspLevelTest, VersionsAndMagic) {
  for (int version : {45, 46, 47, 48}) {
    LevelWriter w = RoomLevel();
    w.version = version;
    BSPShaderTable shaders;
    BSPLevelData level;
    EXPECT_EQ(LoadIBSPLevel(w.Build(), shaders, {}, level),
              version == 46 || version == 47 ? BSPLoadResult::kLoaded : BSPLoadResult::kNotIBSP)
        << version;
  }
  auto data = RoomLevel().Build();
  data[0] = 'X';
  BSPShaderTable shaders;
  BSPLevelData level;
  EXPECT_EQ(LoadIBSPLevel(data, shaders, {}, level), BSPLoadResult::kNotIBSP);
  EXPECT_EQ(LoadIBSPLevel(std::span(data).first(100), shaders, {}, level), BSPLoadResult::kNotIBSP);
}

TEST(BspLevelTest, MeshVerticesKeepTheirFullWidth) {
  LevelWriter w;
  w.lumps[1].Name("t", 64).I(0).I(0);
  for (int i = 0; i < 65540; ++i) w.Vertex(static_cast<float>(i), 0, 0);
  w.lumps[11].I(0).I(65537).I(65539);
  w.Face(0, kBSPMesh, 0, 65540, 0, 3, -1);
  BSPShaderTable shaders;
  BSPLevelData level;
  ASSERT_EQ(LoadIBSPLevel(w.Build(), shaders, {}, level), BSPLoadResult::kLoaded);
  EXPECT_EQ(level.indices[1], 65537u);
}

void Patch32(std::vector<uint8_t>& data, size_t at, int32_t value) { memcpy(data.data() + at, &value, 4); }
size_t LumpOffset(const std::vector<uint8_t>& data, int lump) {
  uint32_t offset;
  memcpy(&offset, data.data() + 8 + 8 * lump, 4);
  return offset;
}

TEST(BspLevelTest, DamagedLevelsAreRefusedWhole) {
  struct Case {
    const char* label;
    std::function<void(LevelWriter&)> edit;            // on the lumps
    std::function<void(std::vector<uint8_t>&)> bytes;  // on the file
  };
  const Case cases[] = {
      {"lump past the end", nullptr, [](auto& d) { Patch32(d, 8 + 8 * 10, 0x7FFFFFF0); }},
      {"lump length past the end", nullptr, [](auto& d) { Patch32(d, 12 + 8 * 13, 100000); }},
      {"node plane past the planes", nullptr, [](auto& d) { Patch32(d, LumpOffset(d, 3), 1); }},
      {"node child past the nodes", nullptr, [](auto& d) { Patch32(d, LumpOffset(d, 3) + 4, 1); }},
      {"node leaf past the leaves", nullptr, [](auto& d) { Patch32(d, LumpOffset(d, 3) + 8, -3); }},
      {"leaf faces past their lump", nullptr, [](auto& d) { Patch32(d, LumpOffset(d, 4) + 36, 6); }},
      {"leaf brushes past their lump", nullptr, [](auto& d) { Patch32(d, LumpOffset(d, 4) + 44, 2); }},
      {"leaf cluster past the rows", nullptr, [](auto& d) { Patch32(d, LumpOffset(d, 4), 2); }},
      {"leaf face past the faces", nullptr, [](auto& d) { Patch32(d, LumpOffset(d, 5) + 16, 5); }},
      {"leaf brush past the brushes", nullptr, [](auto& d) { Patch32(d, LumpOffset(d, 6), 1); }},
      {"model faces past the faces", nullptr, [](auto& d) { Patch32(d, LumpOffset(d, 7) + 28, 6); }},
      {"brush sides past their lump", nullptr, [](auto& d) { Patch32(d, LumpOffset(d, 8) + 4, 2); }},
      {"brush side plane", nullptr, [](auto& d) { Patch32(d, LumpOffset(d, 9), 4); }},
      {"face texture", nullptr, [](auto& d) { Patch32(d, LumpOffset(d, 13), 2); }},
      {"face vertices", nullptr, [](auto& d) { Patch32(d, LumpOffset(d, 13) + 16, 33); }},
      {"face mesh vertices", nullptr, [](auto& d) { Patch32(d, LumpOffset(d, 13) + 24, 10); }},
      {"mesh vertex past the face", nullptr, [](auto& d) { Patch32(d, LumpOffset(d, 11) + 8, 4); }},
      {"unknown face type", nullptr, [](auto& d) { Patch32(d, LumpOffset(d, 13) + 8, 5); }},
      {"patch of even width", nullptr, [](auto& d) { Patch32(d, LumpOffset(d, 13) + 2 * 104 + 96, 4); }},
      {"patch wider than its vertices", nullptr, [](auto& d) { Patch32(d, LumpOffset(d, 13) + 2 * 104 + 96, 5); }},
      {"visibility rows past the lump", nullptr, [](auto& d) { Patch32(d, LumpOffset(d, 16), 3); }},
      {"negative visibility", nullptr, [](auto& d) { Patch32(d, LumpOffset(d, 16) + 4, -1); }},
      {"faces cut", [](LevelWriter& w) { w.lumps[13].b.pop_back(); }, nullptr},
      {"vertices cut", [](LevelWriter& w) { w.lumps[10].b.resize(w.lumps[10].b.size() - 4); }, nullptr},
      {"lightmaps cut", [](LevelWriter& w) { w.lumps[14].b.pop_back(); }, nullptr},
      {"leaves cut", [](LevelWriter& w) { w.lumps[4].b.resize(47); }, nullptr},
      {"a patch that would be vast",
       [](LevelWriter& w) {
         // Control points 1e30 apart subdivide past any grid limit.
         for (size_t i = 16; i < 31; ++i) {
           float x = static_cast<float>(i) * 1e30f;
           memcpy(w.lumps[10].b.data() + i * 44, &x, 4);
         }
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LevelWriter w = RoomLevel();
    if (c.edit) c.edit(w);
    std::vector<uint8_t> data = w.Build();
    if (c.bytes) c.bytes(data);
    BSPShaderTable shaders = RoomShaders();
    shaders.shaders[1].prepared = 1;
    Services services;
    BSPLevelData level;
    level.faces.resize(3);  // a level before: emptied
    EXPECT_EQ(LoadIBSPLevel(data, shaders, services.Hooks(), level), BSPLoadResult::kDamaged);
    EXPECT_TRUE(level.faces.empty() && level.vertices.empty() && level.patches.empty());
    EXPECT_TRUE(services.textures.empty() && services.lightmaps.empty());
    EXPECT_EQ(shaders.shaders[1].prepared, 1) << "nothing of the shaders was touched";
  }
}

// A patch is tessellated only within what its file can mean: each grid
// within 16-bit indices (65,536 vertices), and the level's patches within 16
// triangles per control point of all its patch faces and 4,194,304 vertices.
// Two 3 x 3 patches whose middles stand 3,000 units off tessellate to 128
// triangles each (256 of the 288 their 18 control points allow); 200,000
// units off, to 8,192 each; 3e6 off, past 65,536 vertices each. A 3-wide
// patch bent along its rows (17 grid columns) of 3,855 straight rows keeps
// within the bounds, of 3,857 rows it passes the first alone; 68 faces of
// such patches of 3,855 rows (four over each run of control points) pass
// the last alone.
TEST(BspLevelTest, PatchesAreTessellatedWithinTheirBounds) {
  struct Case {
    const char* label;
    float bend;        // of the middle row and column (3 x 3) or column (3 wide)
    int32_t rows;      // 0: two 3 x 3 patches; else patches 3 wide
    size_t triangles;  // of the patches; 0: refused
    int32_t faces = 1;  // of the patches 3 wide
  };
  const Case cases[] = {
      {"two patches at the bound", 3000, 0, 256},
      {"two patches past the triangles per control point", 2e5f, 0, 0},
      {"two patches past 16-bit grids", 3e6f, 0, 0},
      {"a long patch within 65,536 vertices", 12000, 3855, 2 * 16 * 3854},
      {"a long patch past 65,536 vertices", 12000, 3857, 0},
      {"long patches past 4,194,304 vertices in all", 12000, 3855, 0, 68},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LevelWriter w;
    w.lumps[1].Name("t", 64).I(0).I(0);
    const auto patch = [&w](int32_t rows, float x0, float bend, int32_t faces) {
      const int32_t first = static_cast<int32_t>(w.lumps[10].b.size() / 44);
      for (int32_t r = 0; r < rows; ++r)
        for (int32_t column = 0; column < 3; ++column) {
          const bool middle = column == 1 || (rows == 3 && r == 1);
          w.Vertex(x0 + static_cast<float>(column) * 256, static_cast<float>(r) * (rows == 3 ? 256.0f : 10.0f),
                   middle ? bend : 0);
        }
      for (int32_t f = 0; f < faces; ++f) w.Face(0, kBSPPatch, first, 3 * rows, 0, 0, -1, 3, rows);
    };
    if (c.rows == 0) {
      patch(3, 0, c.bend, 1);
      patch(3, 1024, c.bend, 1);
    } else {
      for (int32_t f = 0; f < c.faces; f += 4) patch(c.rows, static_cast<float>(f) * 1024, c.bend, std::min(4, c.faces - f));
    }
    BSPShaderTable shaders;
    BSPLevelData level;
    const BSPLoadResult result = LoadIBSPLevel(w.Build(), shaders, {}, level);
    ASSERT_EQ(result, c.triangles > 0 ? BSPLoadResult::kLoaded : BSPLoadResult::kDamaged);
    size_t triangles = 0;
    for (const BSPPatchData& built : level.patches) {
      EXPECT_LE(built.vertices.size(), kBSPPatchVertexLimit);
      triangles += built.indices.size() / 3;
    }
    EXPECT_EQ(triangles, c.triangles);
  }
}

TEST(BspLevelTest, LightmapsAndCurveLevels) {
  std::vector<uint8_t> rgb{255, 128, 0, 40, 40, 40, 0, 0, 0, 102, 51, 204};
  BrightenLightmap(rgb);
  EXPECT_EQ(rgb, (std::vector<uint8_t>{255, 128, 0, 100, 100, 100, 0, 0, 0, 128, 64, 255}));
  const float a[3] = {0, 0, 0}, b[3] = {100, 0, 0}, c[3] = {200, 0, 0};
  EXPECT_EQ(BSPCurveLevel(a, b, c), 0);
  const float high[3] = {100, 0, 2000};
  EXPECT_GT(BSPCurveLevel(a, high, c), 0);
}

}  // namespace
