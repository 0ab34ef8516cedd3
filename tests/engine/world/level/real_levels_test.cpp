// The loader and the shader parser on the real levels and scripts of
// Debian's OpenArena packages (scripts/fetch-level-fixtures.sh; skipped
// without them): every level loads whole, with the face, leaf and cluster
// counts, the triangles and the draw groups an independent reader of the
// published format finds, and every shader is parsed with all its stages;
// and a sphere moved from every spawn point of every level never crosses a
// solid triangle nor ends closer to one than its radius.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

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

// The origins of every spawn point of the entity text (level units).
std::vector<std::array<float, 3>> SpawnPoints(const std::string& entities) {
  std::vector<std::array<float, 3>> points;
  for (size_t start = entities.find('{'); start != std::string::npos; start = entities.find('{', start + 1)) {
    const std::string block = entities.substr(start, entities.find('}', start) - start);
    if (block.find("\"info_player_deathmatch\"") == std::string::npos &&
        block.find("\"info_player_start\"") == std::string::npos)
      continue;
    const size_t origin = block.find("\"origin\"");
    if (origin == std::string::npos) continue;
    std::array<float, 3> p{};
    std::istringstream values(block.substr(block.find('"', origin + 8) + 1));
    if (values >> p[0] >> p[1] >> p[2]) points.push_back(p);
  }
  return points;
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

// The independent reader's list of the levels, the maps archive and the
// game's shaders (the list does not open without the fixtures).
struct RealLevels {
  std::ifstream expected{Fixtures() / "expected.txt"};
  std::string pak = (Fixtures() / "pak1-maps.pk3").string();
  BSPArchiveTable archives;
  BSPShaderTable shaders = expected ? GameShaders(archives) : BSPShaderTable{};
};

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
  RealLevels real;
  if (!real.expected) GTEST_SKIP() << "no level fixtures (scripts/fetch-level-fixtures.sh)";
  std::ifstream& expected = real.expected;
  const std::string& pak = real.pak;
  BSPArchiveTable& archives = real.archives;
  BSPShaderTable& shaders = real.shaders;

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

// The solid triangles of a level as the collision must see them, with
// distances and crossings worked out on their own (engine units).
struct SolidTriangles {
  using V = platform::gfx::Vector3;
  struct Triangle {
    V a, b, c;
    V lo, hi;
  };
  std::vector<Triangle> all;

  SolidTriangles(const BSPLevelData& level, const BSPShaderTable& shaders) {
    auto at = [](const BSPVertexData& v) { return V{v.x, v.y, v.z}; };
    for (const BSPFaceData& face : level.faces) {
      if (face.type == kBSPPolygon) {
        if (face.shader >= 0) {
          const BSPShaderData& shader = shaders.shaders[static_cast<size_t>(face.shader)];
          if (shader.nonsolid && !shader.playerclip) continue;
        }
        for (int32_t i = 0; i + 2 < face.indexCount; i += 3) {
          V corner[3];
          for (int k = 0; k < 3; ++k)
            corner[k] = at(level.vertices[static_cast<size_t>(face.firstVertex) +
                                          level.indices[static_cast<size_t>(face.firstIndex + i + k)]]);
          Add(corner[0], corner[1], corner[2]);
        }
      } else if (face.type == kBSPPatch && face.patch >= 0) {
        const BSPPatchData& patch = level.patches[static_cast<size_t>(face.patch)];
        for (size_t i = 0; i + 2 < patch.indices.size(); i += 3)
          Add(at(patch.vertices[patch.indices[i]]), at(patch.vertices[patch.indices[i + 1]]),
              at(patch.vertices[patch.indices[i + 2]]));
      }
    }
  }
  void Add(const V& a, const V& b, const V& c) {
    all.push_back({a,
                   b,
                   c,
                   {std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z})},
                   {std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z})}});
  }
  // The triangles whose boxes come within reach of the point.
  std::vector<Triangle> Near(const V& p, float reach) const {
    std::vector<Triangle> out;
    for (const Triangle& t : all)
      if (t.lo.x <= p.x + reach && t.hi.x >= p.x - reach && t.lo.y <= p.y + reach && t.hi.y >= p.y - reach &&
          t.lo.z <= p.z + reach && t.hi.z >= p.z - reach)
        out.push_back(t);
    return out;
  }

  static double Dot(const V& a, const V& b) { return double{a.x} * b.x + double{a.y} * b.y + double{a.z} * b.z; }
  static V Sub(const V& a, const V& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  static V Cross(const V& a, const V& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  // Distance from p to the segment ab.
  static double ToSegment(const V& p, const V& a, const V& b) {
    const V ab = Sub(b, a), ap = Sub(p, a);
    const double t = std::clamp(Dot(ap, ab) / std::max(Dot(ab, ab), 1e-30), 0.0, 1.0);
    const double dx = ap.x - t * ab.x, dy = ap.y - t * ab.y, dz = ap.z - t * ab.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  // Distance from p to the triangle: to its plane where p lies over it, else to its nearest edge.
  static double Distance(const V& p, const Triangle& t) {
    const V n = Cross(Sub(t.b, t.a), Sub(t.c, t.a));
    const double length = std::sqrt(Dot(n, n));
    double best = std::min({ToSegment(p, t.a, t.b), ToSegment(p, t.b, t.c), ToSegment(p, t.c, t.a)});
    if (length > 0) {
      const V corners[3] = {t.a, t.b, t.c};
      bool inside = true;
      for (int i = 0; i < 3; ++i)
        inside &= Dot(Cross(Sub(corners[(i + 1) % 3], corners[i]), Sub(p, corners[i])), n) >= 0;
      if (inside) best = std::min(best, std::fabs(Dot(Sub(p, t.a), n)) / length);
    }
    return best;
  }
  // True when the segment from p to q passes through the triangle (from either side).
  static bool Crosses(const V& p, const V& q, const Triangle& t) {
    const V n = Cross(Sub(t.b, t.a), Sub(t.c, t.a));
    const double dp = Dot(Sub(p, t.a), n), dq = Dot(Sub(q, t.a), n);
    if ((dp > 0) == (dq > 0) || dp == dq) return false;
    const double f = dp / (dp - dq);
    const V x{static_cast<float>(p.x + f * (q.x - p.x)), static_cast<float>(p.y + f * (q.y - p.y)),
              static_cast<float>(p.z + f * (q.z - p.z))};
    const V corners[3] = {t.a, t.b, t.c};
    for (int i = 0; i < 3; ++i)
      if (Dot(Cross(Sub(corners[(i + 1) % 3], corners[i]), Sub(x, corners[i])), n) < 0) return false;
    return true;
  }
};

// A sphere of 15 level units walked from every spawn point of every level in
// 8 directions, four moves of 64 level units each (as four frames would):
// no move crosses a solid triangle, and none ends nearer to one than the
// radius less 0.005 engine units (a sixth of a level unit). Spawn points
// already nearer than that to a triangle are left out.
TEST(RealLevelsTest, ASphereNeverPassesOrEntersAWall) {
  RealLevels real;
  if (!real.expected) GTEST_SKIP() << "no level fixtures (scripts/fetch-level-fixtures.sh)";
  constexpr float kRadius = 15 * kBSPUnitScale, kStep = 64 * kBSPUnitScale, kTolerance = 0.005f;
  constexpr int kMoves = 4;
  std::string line;
  int levels = 0, walks = 0, blocked = 0;
  while (std::getline(real.expected, line)) {
    const std::string member = line.substr(0, line.find(' '));
    SCOPED_TRACE(member);
    std::vector<uint8_t> data;
    ASSERT_TRUE(ReadZipDirectory(real.archives, real.pak, member, &data, nullptr));
    BSPLevelData level;
    ASSERT_EQ(LoadIBSPLevel(data, real.shaders, {}, level), BSPLoadResult::kLoaded);
    const SolidTriangles solid(level, real.shaders);
    BSPSweepScratch scratch;
    for (const auto& spawn : SpawnPoints(level.entities)) {
      const platform::gfx::Vector3 origin{spawn[0] * kBSPUnitScale, spawn[2] * kBSPUnitScale, spawn[1] * kBSPUnitScale};
      const auto near = solid.Near(origin, kStep * kMoves + 2 * kRadius);
      double clearance = 1e9;
      for (const auto& t : near) clearance = std::min(clearance, SolidTriangles::Distance(origin, t));
      if (clearance < kRadius - kTolerance) continue;
      for (int direction = 0; direction < 8; ++direction) {
        const float angle = static_cast<float>(direction) * 0.7853982f;
        platform::gfx::Vector3 at = origin;
        for (int move = 0; move < kMoves; ++move) {
          const platform::gfx::Vector3 to{at.x + std::cos(angle) * kStep, at.y, at.z + std::sin(angle) * kStep};
          platform::gfx::Vector3 out;
          blocked += SweepBSPLevel(level, real.shaders, at, to, {kRadius, kRadius, kRadius}, out, scratch) ? 1 : 0;
          const platform::gfx::Vector3 lo{std::min(at.x, out.x) - kRadius, std::min(at.y, out.y) - kRadius,
                                          std::min(at.z, out.z) - kRadius};
          const platform::gfx::Vector3 hi{std::max(at.x, out.x) + kRadius, std::max(at.y, out.y) + kRadius,
                                          std::max(at.z, out.z) + kRadius};
          for (const auto& t : near) {
            // A triangle whose box lies off the move's box by more than the radius is neither.
            if (t.hi.x < lo.x || t.lo.x > hi.x || t.hi.y < lo.y || t.lo.y > hi.y || t.hi.z < lo.z || t.lo.z > hi.z)
              continue;
            ASSERT_FALSE(SolidTriangles::Crosses(at, out, t))
                << "spawn " << spawn[0] << " " << spawn[1] << " " << spawn[2] << " direction " << direction << " move "
                << move;
            ASSERT_GE(SolidTriangles::Distance(out, t), kRadius - kTolerance)
                << "spawn " << spawn[0] << " " << spawn[1] << " " << spawn[2] << " direction " << direction << " move "
                << move << " ends at " << out.x << " " << out.y << " " << out.z;
          }
          at = out;
        }
        ++walks;
      }
    }
    ++levels;
  }
  EXPECT_GE(levels, 40);
  EXPECT_GT(walks, 1000);
  EXPECT_GT(blocked, walks / 4) << "the walls are met";
}

}  // namespace
