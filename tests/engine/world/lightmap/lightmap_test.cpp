// The lightmapper without a device: texel light against the formulas at
// chosen texels, shadows through light frustums, flat triangles, the same
// blocks on one core and on many, packing into pages, smoothing, the build's
// clamps and the pages' DDS files read back by an independent reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/errors.h"
#include "engine/model/builtin_effects.h"
#include "engine/model/mesh_data.h"
#include "engine/model/mesh_render.h"
#include "engine/model/primitives.h"
#include "engine/world/lightmap/lightmap.h"
#include "engine/world/lightmap/lightmap_internal.h"
#include "platform/gfx/gfx_types.h"
#include "platform/gfxutil/maths.h"
#include "platform/imagefile/imagefile.h"
#include "platform/os/os.h"
#include "tests/support/file_steps.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace engine::lightmap;
namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;
using gu::operator+;
using gu::operator-;

constexpr uint32_t kFvf = gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL | gfx::D3DFVF_TEX2;

struct Rgb {
  double r = 0, g = 0, b = 0;
};
Rgb Channels(uint32_t texel) {
  return {static_cast<double>((texel >> 16) & 255u), static_cast<double>((texel >> 8) & 255u),
          static_cast<double>(texel & 255u)};
}

LightMapLightData Light(Vector3 at, float radius, float r, float g, float b, bool shadow = false) {
  LightMapLightData light;
  light.position = at;
  light.radius = radius;
  light.factor = 1;
  light.r = r;
  light.g = g;
  light.b = b;
  light.shadow = shadow ? 1 : 0;
  return light;
}

// A triangle on the ground (y = 0) facing up: corners (0,0,0), (0,0,10),
// (10,0,0), so its square is x and z in 0..10.
std::vector<LightMapVertex> GroundTriangle() {
  std::vector<LightMapVertex> v(3);
  v[0].position = {0, 0, 0};
  v[1].position = {0, 0, 10};
  v[2].position = {10, 0, 0};
  return v;
}

// Lights the triangle the way the build does.
LightMapTriangleWork LightTriangle(std::vector<LightMapVertex>& v, const std::vector<MeshLightData>& lights,
                                   int32_t size, int32_t quality, bool* shadow = nullptr) {
  LightMapTriangleWork w;
  SetupLightMapTriangle(w, v.data());
  NormaliseLightMapUV(w);
  BuildLightMapPlane(w);
  const bool s = LightTriangleTexels(w, lights, size, quality);
  if (shadow) *shadow = s;
  return w;
}

// The formula for one light at the ground texel (i, j) of a size s block of
// the ground triangle: P = (10 (i - 1) / (s - 2), 0, 10 (j - 1) / (s - 2)).
Rgb Expected(const LightMapLightData& light, int i, int j, int s, int quality) {
  const double px = 10.0 * (i - 1) / (s - 2), pz = 10.0 * (j - 1) / (s - 2);
  const double dx = light.position.x - px, dy = light.position.y, dz = light.position.z - pz;
  const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (!(d > 0) || d > light.radius) return {};
  const double a = (1 - d / light.radius) * (1 + dy / d);
  auto step = [&](double value) {
    if (quality <= 0) return value;
    const int whole = static_cast<int>(value);
    return static_cast<double>(whole - whole % quality);
  };
  return {step(light.r * a), step(light.g * a), step(light.b * a)};
}

TEST(LightMapTexels, MatchTheFormulaAtChosenTexels) {
  struct Case {
    const char* name;
    int size, quality;
    std::vector<LightMapLightData> lights;
  };
  const std::vector<Case> cases = {
      {"one light above", 8, 0, {Light({5, 20, 5}, 40, 200, 100, 50)}},
      {"radius reaching part of the square", 16, 0, {Light({1, 3, 1}, 9, 255, 255, 255)}},
      {"two lights add", 8, 0, {Light({2, 10, 2}, 30, 120, 0, 60), Light({8, 5, 8}, 20, 0, 90, 90)}},
      {"quality steps of 32", 8, 32, {Light({5, 20, 5}, 40, 200, 100, 50), Light({0, 4, 9}, 15, 70, 140, 30)}},
      {"size 4 blocks", 4, 0, {Light({3, 7, 6}, 25, 180, 180, 180)}},
      // Lights close to the face, each farther than its radius from every
      // corner: the face's nearest point is within reach.
      {"1 above the middle of the long edge, radius 5", 8, 0, {Light({5, 1, 5}, 5, 255, 255, 255)}},
      {"0.5 above (3, 3) inside the face, radius 3", 8, 0, {Light({3, 0.5f, 3}, 3, 255, 200, 100)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MeshLightData> lights;
    for (const LightMapLightData& l : c.lights) lights.push_back({&l, {}, {}});
    std::vector<LightMapVertex> v = GroundTriangle();
    bool shadow = true;
    const LightMapTriangleWork w = LightTriangle(v, lights, c.size, c.quality, &shadow);
    EXPECT_FALSE(shadow);
    ASSERT_EQ(w.texels.size(), static_cast<size_t>(c.size * c.size));
    for (int j = 0; j < c.size; ++j) {
      for (int i = 0; i < c.size; ++i) {
        Rgb want;
        for (const LightMapLightData& l : c.lights) {
          const Rgb e = Expected(l, i, j, c.size, c.quality);
          want.r += e.r;
          want.g += e.g;
          want.b += e.b;
        }
        const Rgb got = Channels(w.texels[static_cast<size_t>(j * c.size + i)]);
        EXPECT_NEAR(got.r, std::min(want.r, 255.0), 1.0) << i << "," << j;
        EXPECT_NEAR(got.g, std::min(want.g, 255.0), 1.0) << i << "," << j;
        EXPECT_NEAR(got.b, std::min(want.b, 255.0), 1.0) << i << "," << j;
        EXPECT_EQ(w.texels[static_cast<size_t>(j * c.size + i)] >> 24, 0xFFu);
      }
    }
  }
}

TEST(LightMapTexels, EdgeCasesOfTheLightTerm) {
  std::vector<LightMapVertex> v = GroundTriangle();
  // Radius 100 at distance 50 straight along the normal: a = 0.5 x 2 = 1,
  // the full colour (texel (2, 2) of a size 4 block lies at (5, 0, 5)).
  LightMapLightData above = Light({5, 50, 5}, 100, 200, 100, 50);
  LightMapTriangleWork w = LightTriangle(v, {{&above, {}, {}}}, 4, 0);
  EXPECT_EQ(w.texels[2 * 4 + 2], 0xFFC86432u);
  EXPECT_FLOAT_EQ(w.texelPositions[2 * 4 + 2].x, 5.0f);
  EXPECT_FLOAT_EQ(w.texelPositions[2 * 4 + 2].z, 5.0f);
  // With quality 32 a contribution of 100 adds 96 (and 200 adds 192, 50 adds 32).
  w = LightTriangle(v, {{&above, {}, {}}}, 4, 32);
  EXPECT_EQ(w.texels[2 * 4 + 2], 0xFFC06020u);
  // A light in the triangle's plane (within 0.01), behind it, or farther
  // than its radius from every point of the triangle gives nothing.
  for (const Vector3 at : {Vector3{5, 0.005f, 5}, Vector3{5, -10, 5}, Vector3{60, 1, 60}}) {
    LightMapLightData light = Light(at, 50, 255, 255, 255);
    w = LightTriangle(v, {{&light, {}, {}}}, 8, 0);
    for (uint32_t t : w.texels) EXPECT_EQ(t, 0xFF000000u);
  }
  // Channels are capped at 255.
  LightMapLightData bright = Light({5, 1, 5}, 100, 900, 900, 900);
  w = LightTriangle(v, {{&bright, {}, {}}}, 4, 0);
  EXPECT_EQ(w.texels[2 * 4 + 2], 0xFFFFFFFFu);
}

// Every channel lands in 0..255 before it is packed: negative light gives 0
// and light beyond any int gives 255, without touching the other channels
// (texel (2, 2) of a size 4 block gets the full colour, a = 1).
TEST(LightMapTexels, ChannelsStayInTheirOwnByte) {
  constexpr float kHuge = 255.0f * 1e9f / 100.0f;  // 255 at brightness 10^9 percent
  const struct {
    const char* name;
    float r, g, b;
    int32_t quality;
    uint32_t texel;
  } cases[] = {
      {"a red light of -100", -100, 0, 0, 0, 0xFF000000u},
      {"negative red beside green and blue", -100, 200, 50, 0, 0xFF00C832u},
      {"negative red at quality 32", -100, 200, 50, 32, 0xFF00C020u},
      {"brightness 10^9 at quality 32", kHuge, kHuge, kHuge, 32, 0xFFFFFFFFu},
      {"brightness 10^9 without steps", kHuge, kHuge, kHuge, 0, 0xFFFFFFFFu},
      {"brightness -10^9 at quality 32", -kHuge, 64, -kHuge, 32, 0xFF004000u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<LightMapVertex> v = GroundTriangle();
    LightMapLightData light = Light({5, 50, 5}, 100, c.r, c.g, c.b);
    const LightMapTriangleWork w = LightTriangle(v, {{&light, {}, {}}}, 4, c.quality);
    EXPECT_EQ(w.texels[2 * 4 + 2], c.texel) << std::hex << w.texels[2 * 4 + 2];
  }
}

TEST(LightMapTexels, FrustumsLimitTheLightAndSetTheShadowFlag) {
  // All six planes keep x below 5 (behind = more than 0.01 on the negative
  // side of (-1, 0, 0, 5)).
  std::vector<Plane> frustum(kFrustumPlaneCount, Plane{-1, 0, 0, 5});
  std::vector<LightMapVertex> v = GroundTriangle();
  LightMapLightData shadowing = Light({5, 20, 5}, 60, 200, 200, 200, true);
  bool shadow = false;
  LightMapTriangleWork w = LightTriangle(v, {{&shadowing, {frustum.data()}, {}}}, 8, 0, &shadow);
  EXPECT_TRUE(shadow);
  for (int j = 0; j < 8; ++j) {
    // Q = (10 i / 8, 0, 10 j / 8): lit while Q.x is below 5.
    for (int i : {0, 1, 2, 3}) EXPECT_GT(Channels(w.texels[j * 8 + i]).r, 0) << i << "," << j;
    for (int i : {5, 6, 7}) EXPECT_EQ(w.texels[j * 8 + i], 0xFF000000u) << i << "," << j;
  }
  // Without its shadow flag the light ignores the frustum's sides.
  LightMapLightData plain = shadowing;
  plain.shadow = 0;
  w = LightTriangle(v, {{&plain, {frustum.data()}, {}}}, 8, 0, &shadow);
  EXPECT_FALSE(shadow);
  EXPECT_GT(Channels(w.texels[7]).r, 0);
  // A frustum that holds no corner of the triangle keeps the light out.
  std::vector<Plane> away(kFrustumPlaneCount, Plane{1, 0, 0, 100});
  away[0] = Plane{-1, 0, 0, -50};
  w = LightTriangle(v, {{&plain, {away.data()}, {}}}, 8, 0, &shadow);
  for (uint32_t t : w.texels) EXPECT_EQ(t, 0xFF000000u);
}

TEST(LightMapTexels, TrianglesWithoutExtentGetOneColour) {
  LightMapLightData light = Light({3, 20, 3}, 80, 200, 150, 100);
  // Corners on one line (no area), and a wall at 45 degrees whose normal has
  // no z component: projected on x and y it is edge-on.
  std::vector<std::vector<Vector3>> shapes = {
      {{0, 0, 0}, {5, 0, 5}, {10, 0, 10}}, {{0, 0, 0}, {10, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 10}, {10, -10, 0}}};
  for (const auto& shape : shapes) {
    std::vector<LightMapVertex> v(3);
    for (int k = 0; k < 3; ++k) v[k].position = shape[k];
    const LightMapTriangleWork w = LightTriangle(v, {{&light, {}, {}}}, 8, 0);
    EXPECT_TRUE(w.flat);
    for (uint32_t t : w.texels) EXPECT_EQ(t, w.texels[0]);
    for (const LightMapVertex& vertex : v) {
      EXPECT_FLOAT_EQ(vertex.u1, 0.5f);
      EXPECT_FLOAT_EQ(vertex.v1, 0.5f);
    }
  }
  // The edge-on wall faces the light and takes its light at its centre.
  std::vector<LightMapVertex> wall(3);
  for (int k = 0; k < 3; ++k) wall[k].position = shapes[2][k];
  const LightMapTriangleWork w = LightTriangle(wall, {{&light, {}, {}}}, 8, 0);
  EXPECT_TRUE(w.flat);
  EXPECT_TRUE(std::isfinite(w.origin.x) && std::isfinite(w.origin.y) && std::isfinite(w.origin.z));
  EXPECT_GT(Channels(w.texels[0]).r, 0);
}

// A mesh of triangles in several orientations, in the lightmapper's layout.
std::unique_ptr<MeshData> ScatteredMesh(int triangles) {
  auto mesh = std::make_unique<MeshData>();
  EXPECT_TRUE(engine::model::SetupMeshData(mesh.get(), kFvf, triangles * 3, 0));
  auto* v = reinterpret_cast<LightMapVertex*>(mesh->vertices);
  for (int t = 0; t < triangles; ++t) {
    const float x = static_cast<float>(t % 10) * 4, z = static_cast<float>(t / 10) * 4;
    const float tilt = static_cast<float>(t % 7) * 0.5f;
    v[t * 3 + 0].position = {x, 0, z};
    v[t * 3 + 1].position = {x, tilt, z + 3};
    v[t * 3 + 2].position = {x + 3, tilt * 0.5f, z};
  }
  return mesh;
}

TEST(LightMapTexels, AllCoresGiveTheSingleCoreBlocks) {
  std::vector<LightMapLightData> lights = {Light({10, 12, 10}, 40, 255, 200, 100, true),
                                           Light({30, 6, 20}, 25, 50, 120, 255, false),
                                           Light({0, 20, 40}, 60, 90, 90, 90, true)};
  std::vector<Plane> frustum(kFrustumPlaneCount, Plane{-1, 0, 0, 25});
  std::vector<MeshLightData> list = {{&lights[0], {frustum.data()}, {}}, {&lights[1], {}, {}}, {&lights[2], {}, {}}};
  auto one = ScatteredMesh(120);
  auto many = ScatteredMesh(120);
  std::vector<std::vector<uint32_t>> blocksOne, blocksMany;
  std::vector<uint8_t> shadowsOne, shadowsMany;
  LightMeshTriangles(reinterpret_cast<LightMapVertex*>(one->vertices), 120, list, 16, 0, 1, &blocksOne, &shadowsOne);
  LightMeshTriangles(reinterpret_cast<LightMapVertex*>(many->vertices), 120, list, 16, 0, 6, &blocksMany, &shadowsMany);
  EXPECT_EQ(blocksOne, blocksMany);
  EXPECT_EQ(shadowsOne, shadowsMany);
  EXPECT_EQ(0, std::memcmp(one->vertices, many->vertices, static_cast<size_t>(one->vertexCount) * 40));
  int lit = 0;
  for (const auto& block : blocksOne) lit += block[block.size() / 2] != 0xFF000000u;
  EXPECT_GT(lit, 10);
}

// True when the segment from a to b meets the box (slab test).
bool SegmentMeetsBox(Vector3 a, Vector3 b, Vector3 low, Vector3 high) {
  double t0 = 0, t1 = 1;
  const double from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z}, lo[3] = {low.x, low.y, low.z},
               hi[3] = {high.x, high.y, high.z};
  for (int k = 0; k < 3; ++k) {
    const double d = to[k] - from[k];
    if (std::fabs(d) < 1e-12) {
      if (from[k] < lo[k] || from[k] > hi[k]) return false;
      continue;
    }
    double s0 = (lo[k] - from[k]) / d, s1 = (hi[k] - from[k]) / d;
    if (s0 > s1) std::swap(s0, s1);
    t0 = std::max(t0, s0);
    t1 = std::min(t1, s1);
    if (t0 > t1) return false;
  }
  return true;
}

TEST(LightMapTexels, AnOccluderCastsItsShadowWhereTheGeometrySays) {
  // A box over a ground square of 40 x 40, a light above the box.
  auto box = std::make_unique<MeshData>();
  const Vector3 low{10, 5, 10}, high{16, 8, 16};
  ASSERT_TRUE(engine::model::MakeBoxMesh(true, box.get(), low.x, low.y, low.z, high.x, high.y, high.z,
                                         gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL, 0));
  std::vector<LightMapVertex> v(3);
  v[0].position = {0, 0, 0};
  v[1].position = {0, 0, 40};
  v[2].position = {40, 0, 0};
  LightMapLightData light = Light({14, 30, 12}, 100, 240, 240, 240, true);
  bool shadow = false;
  const LightMapTriangleWork w = LightTriangle(v, {{&light, {}, {box.get()}}}, 32, 0, &shadow);
  EXPECT_TRUE(shadow);
  const Vector3 grow{0.4f, 0.4f, 0.4f};
  int dark = 0, lit = 0;
  for (size_t t = 0; t < w.texels.size(); ++t) {
    const Vector3 p = w.texelPositions[t];
    const bool inside = SegmentMeetsBox(light.position, p, low + grow, high - grow);
    const bool outside = !SegmentMeetsBox(light.position, p, low - grow, high + grow);
    if (inside) {
      EXPECT_EQ(w.texels[t], 0xFF000000u) << p.x << "," << p.z;
      ++dark;
    } else if (outside) {
      EXPECT_GT(Channels(w.texels[t]).r, 0) << p.x << "," << p.z;
      ++lit;
    }
  }
  // The shadow is there, and most of the square is lit.
  EXPECT_GT(dark, 20);
  EXPECT_GT(lit, 700);
  // Without its shadow flag the light passes through the box.
  light.shadow = 0;
  const LightMapTriangleWork plain = LightTriangle(v, {{&light, {}, {box.get()}}}, 32, 0, &shadow);
  EXPECT_FALSE(shadow);
  for (uint32_t t : plain.texels) EXPECT_GT(Channels(t).r, 0);
}

// ---- Packing ------------------------------------------------------------------------------
LightMapPageData Page(int32_t size) {
  LightMapPageData page;
  int32_t counter = 0;
  BeginLightMapPage(page, size, size, &counter);
  EXPECT_EQ(counter, 0);  // no folder, no name
  EXPECT_TRUE(page.fileName.empty());
  return page;
}

// A block of one bright colour per triangle (never near black).
std::vector<uint32_t> Block(int32_t size, uint32_t value) {
  return std::vector<uint32_t>(static_cast<size_t>(size * size), 0xFF000000u | (0x80u << 16) | value);
}

TEST(LightMapPacking, FillsColumnsTopDownWithoutOverlap) {
  for (const auto& [size, capacity] : {std::pair{128, 16}, std::pair{100, 25}, std::pair{4, 16384}}) {
    SCOPED_TRACE(size);
    LightMapPageData page = Page(size);
    EXPECT_EQ(LightMapPageCapacity(page), capacity);
    const int triangles = capacity + 1;
    auto mesh = ScatteredMesh(triangles);
    std::vector<std::vector<uint32_t>> blocks;
    for (int t = 0; t < triangles; ++t) blocks.push_back(Block(size, static_cast<uint32_t>(t)));
    std::vector<uint8_t> shadows(static_cast<size_t>(triangles), 0);
    // One more block than the page holds: the packing says the page is full.
    EXPECT_FALSE(PackMeshIntoLightMapPage(page, mesh.get(), blocks, shadows, triangles));
    ASSERT_EQ(page.blocksUsed, capacity);
    ASSERT_EQ(page.blocks.size(), static_cast<size_t>(capacity));
    int32_t x = 0, y = 0;
    std::set<std::pair<int, int>> seen;
    for (int b = 0; b < capacity; ++b) {
      const LightMapBlockData& block = page.blocks[static_cast<size_t>(b)];
      // Down a column, then the next column from the top.
      EXPECT_EQ(block.x, x);
      EXPECT_EQ(block.y, y);
      EXPECT_EQ(block.bottom, block.y + size);
      EXPECT_LE(block.x + size, kPageSize);
      EXPECT_LE(block.bottom, kPageSize);
      EXPECT_TRUE(seen.insert({block.x / size, block.y / size}).second);
      y += size;
      if (y > kPageSize - size) {
        x += size;
        y = 0;
      }
    }
    // The page's texels hold each block where its record says.
    const LightMapBlockData& last = page.blocks.back();
    EXPECT_EQ(page.pixels[static_cast<size_t>(last.y) * kPageSize + last.x], Block(size, capacity - 1)[0]);
  }
}

TEST(LightMapPacking, EqualBlocksShareShadowedOnesDoNot) {
  constexpr int32_t kSize = 8;
  LightMapPageData page = Page(kSize);
  auto mesh = ScatteredMesh(6);
  const auto a = Block(kSize, 1), b = Block(kSize, 2);
  // Texels near black are stored smoothed, so a second copy of such a block
  // no longer matches what is stored.
  std::vector<uint32_t> dark = a;
  dark[0] = 0xFF000000u;
  const std::vector<std::vector<uint32_t>> blocks = {a, b, a, a, dark, dark};
  const std::vector<uint8_t> shadows = {0, 0, 0, 1, 0, 0};
  ASSERT_TRUE(PackMeshIntoLightMapPage(page, mesh.get(), blocks, shadows, 6));
  EXPECT_EQ(page.blocksUsed, 5);  // a, b, the shadowed copy of a, dark twice
  const auto* v = reinterpret_cast<const LightMapVertex*>(mesh->vertices);
  // Triangle 2 uses block 0; each corner's lightmap coordinates follow its
  // normalised planar ones into the block's inner texels.
  for (int k = 0; k < 3; ++k) {
    const LightMapVertex& copy = page.vertexCopy[static_cast<size_t>(6 + k)];
    EXPECT_FLOAT_EQ(v[6 + k].u1, (1.0f + copy.u1 * (kSize - 2)) / 512.0f);
    EXPECT_FLOAT_EQ(v[6 + k].v1, (1.0f + copy.v1 * (kSize - 2)) / 512.0f);
    EXPECT_FLOAT_EQ(v[9 + k].v1, 2.0f * kSize / 512.0f + (1.0f + copy.v1 * (kSize - 2)) / 512.0f);
  }
  // The smoothed texel: the average of its 2 x 2 corner neighbourhood.
  const uint32_t smoothedCorner = page.blockStore[3 * kSize * kSize];
  EXPECT_EQ(smoothedCorner, 0xFF000000u | (0x60u << 16) | 0x00u << 8 | 0x00u);
}

TEST(LightMapPacking, SmoothingOnlyNearBlackAndOnlySmallBlocks) {
  std::vector<uint32_t> t(9, 0xFF906030u);
  t[4] = 0xFF101010u;  // near black: every texel sees it
  const auto s = SmoothLightMapBlock(t, 3, 3);
  // The corner sees four texels, the centre all nine.
  EXPECT_EQ(s[0], 0xFF000000u | ((3 * 0x90 + 0x10) / 4) << 16 | ((3 * 0x60 + 0x10) / 4) << 8 | ((3 * 0x30 + 0x10) / 4));
  EXPECT_EQ(s[4], 0xFF000000u | ((8 * 0x90 + 0x10) / 9) << 16 | ((8 * 0x60 + 0x10) / 9) << 8 | ((8 * 0x30 + 0x10) / 9));
  std::vector<uint32_t> bright(9, 0xFF906030u);
  bright[4] = 0xFF201040u;  // blue 64: not near black
  EXPECT_EQ(SmoothLightMapBlock(bright, 3, 3), bright);
  std::vector<uint32_t> large(64 * 64, 0xFF906030u);
  large[100] = 0xFF000000u;
  EXPECT_EQ(SmoothLightMapBlock(large, 64, 64), large);
}

// ---- The build -------------------------------------------------------------------------------
TEST(LightMapBuild, CollectsLightsAndMeshesAndClampsItsArguments) {
  ClearLightMapLights();
  AddLightMapLight(0, 10, 0, 100, 255, 128, 0, 50, true);
  ASSERT_EQ(LightMapper().lights.size(), 1u);
  const LightMapLightData& light = LightMapper().lights[0];
  EXPECT_FLOAT_EQ(light.factor, 0.5f);
  EXPECT_FLOAT_EQ(light.r, 127.5f);
  EXPECT_FLOAT_EQ(light.g, 64.0f);
  EXPECT_FLOAT_EQ(light.b, 0.0f);
  EXPECT_EQ(light.shadow, 1);
  ClearLightMapLights();
  EXPECT_TRUE(LightMapper().lights.empty());

  struct Clamp {
    int32_t size, quality, wantSize, wantQuality;
  };
  for (const Clamp c : {Clamp{200, 300, 128, 255}, Clamp{2, -5, 4, 0}, Clamp{128, 255, 128, 255},
                        Clamp{129, 256, 128, 255}, Clamp{4, 0, 4, 0}}) {
    EXPECT_TRUE(BuildLightMaps(c.size, c.quality, ""));
    EXPECT_EQ(LightMapper().texelWidth, c.wantSize);
    EXPECT_EQ(LightMapper().texelHeight, c.wantSize);
    EXPECT_EQ(LightMapper().quality, c.wantQuality);
  }
}

// The page's DDS file as an independent reader sees it: ImageMagick's
// convert, to raw RGBA bytes. Empty when convert is not there.
std::vector<uint8_t> ReadWithConvert(const std::string& dds, const std::string& raw) {
  if (!std::filesystem::exists("/usr/bin/convert")) return {};
  const std::string command = "/usr/bin/convert '" + dds + "' -depth 8 'rgba:" + raw + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(raw, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(LightMapPages, SavedAsDxt1FilesInTheFolderReadBackWithinItsError) {
  testsupport::TempFolder folder("lightmap");
  LightMapPageData page;
  page.folder = folder.path().string();
  int32_t counter = 0;
  BeginLightMapPage(page, 16, 16, &counter);
  EXPECT_EQ(counter, 1);
  EXPECT_EQ(page.fileName, page.folder + "\\0.dds");
  // Blocks of one light's colour fading with distance, as lit surfaces give.
  auto mesh = ScatteredMesh(6);
  std::vector<std::vector<uint32_t>> blocks;
  for (int t = 0; t < 6; ++t) {
    std::vector<uint32_t> b(256);
    const double colour[3] = {1.0, 0.3 + 0.1 * t, 0.9 - 0.15 * t};
    for (int j = 0; j < 16; ++j)
      for (int i = 0; i < 16; ++i) {
        const double level = 250.0 - 6.0 * std::hypot(i - 5.0, j - 8.0);
        uint32_t texel = 0xFF000000u;
        for (int c = 0; c < 3; ++c) texel |= static_cast<uint32_t>(level * colour[c]) << (16 - 8 * c);
        b[static_cast<size_t>(j * 16 + i)] = texel;
      }
    blocks.push_back(std::move(b));
  }
  ASSERT_TRUE(PackMeshIntoLightMapPage(page, mesh.get(), blocks, std::vector<uint8_t>(6, 0), 6));
  const std::vector<uint32_t> packed = page.pixels;
  ASSERT_TRUE(SaveLightMapPage(page));
  const std::string file = folder.File("0.dds");
  platform::imagefile::ImageInfo info;
  ASSERT_TRUE(platform::imagefile::ReadImageInfo(file, &info));
  EXPECT_EQ(info.width, 512u);
  EXPECT_EQ(info.height, 512u);
  EXPECT_EQ(info.format, platform::imagefile::kFormatDXT1);
  // No temporary file is left beside the page.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
  const std::vector<uint8_t> rgba = ReadWithConvert(file, folder.File("page.rgba"));
  if (rgba.empty()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  ASSERT_EQ(rgba.size(), 512u * 512u * 4u);
  // DXT1 keeps each 4 x 4 block's colours on a line between two 5:6:5 end
  // points: one light's fading colour comes back within a few steps; and
  // the other reader decodes the file as the image layer's own reader does.
  platform::imagefile::DecodedImage own;
  ASSERT_TRUE(platform::imagefile::DecodeImageFile(file, &own));
  double worst = 0, apart = 0;
  for (size_t p = 0; p < packed.size(); ++p) {
    const Rgb want = Channels(packed[p]), mine = Channels(own.pixels[p]);
    worst = std::max({worst, std::fabs(rgba[p * 4] - want.r), std::fabs(rgba[p * 4 + 1] - want.g),
                      std::fabs(rgba[p * 4 + 2] - want.b)});
    apart = std::max({apart, std::fabs(rgba[p * 4] - mine.r), std::fabs(rgba[p * 4 + 1] - mine.g),
                      std::fabs(rgba[p * 4 + 2] - mine.b)});
  }
  EXPECT_LE(worst, 10.0);
  EXPECT_LE(apart, 2.0);
}

TEST(LightMapPages, EmptyPagesAndLongNamesWriteNoFile) {
  testsupport::TempFolder folder("lightmap");
  LightMapPageData page;
  page.folder = folder.path().string();
  int32_t counter = 5;
  BeginLightMapPage(page, 8, 8, &counter);
  EXPECT_EQ(page.fileName, page.folder + "\\5.dds");
  EXPECT_TRUE(SaveLightMapPage(page));  // no block used: no file
  page.folder = std::string(300, 'a');
  BeginLightMapPage(page, 8, 8, &counter);
  EXPECT_TRUE(page.fileName.empty());
  EXPECT_EQ(counter, 7);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(LightMapPages, AFullPageIsSavedAndTheMeshTriedOnTheNext) {
  testsupport::TempFolder folder("lightmap");
  CLightMapper& m = LightMapper();
  m.page = std::make_unique<LightMapPageData>();
  m.page->folder = folder.path().string();
  m.texelWidth = m.texelHeight = 128;
  m.pageCounter = 0;
  BeginLightMapPage(*m.page, 128, 128, &m.pageCounter);
  // Two meshes of ten different blocks each: the second does not fit the
  // sixteen of the first page.
  auto first = ScatteredMesh(10), second = ScatteredMesh(10);
  ASSERT_TRUE(engine::model::EnsureTextureStages(second.get(), 0));
  second->stages[0].imageNumber = 7;
  m.triangleCount = 10;
  bool failed = false;
  for (MeshData* mesh : {first.get(), second.get()}) {
    m.triangleBlocks.clear();
    for (int t = 0; t < 10; ++t)
      m.triangleBlocks.push_back(Block(128, static_cast<uint32_t>(t + (mesh == first.get() ? 0 : 10))));
    m.triangleShadows.assign(10, 0);
    const bool retry = AttachMeshToLightMapPage(m, mesh, nullptr, &failed);
    EXPECT_EQ(retry, mesh == second.get());
  }
  // The full page waits for the build's end to go to 0.dds with the
  // others; the mesh that did not fit kept its stage.
  EXPECT_FALSE(std::filesystem::exists(folder.File("0.dds")));
  ASSERT_EQ(m.pendingPages.size(), 1u);
  EXPECT_EQ(m.pageCounter, 2);
  EXPECT_EQ(m.page->blocksUsed, 0);
  EXPECT_EQ(second->stageCount, 1);
  EXPECT_EQ(second->stages[0].imageNumber, 7);
  // Tried again it fits the fresh page, saved as 1.dds.
  EXPECT_FALSE(AttachMeshToLightMapPage(m, second.get(), nullptr, &failed));
  EXPECT_EQ(m.page->blocksUsed, 10);
  EXPECT_EQ(second->stages[1].imageNumber, 7);
  EXPECT_TRUE(SaveLightMapPage(*m.page, &m.pendingPages));
  EXPECT_TRUE(PutLightMapPagesInPlace(m.pendingPages));
  EXPECT_TRUE(std::filesystem::exists(folder.File("0.dds")));
  EXPECT_TRUE(std::filesystem::exists(folder.File("1.dds")));
  EXPECT_TRUE(m.pendingPages.empty());
  EXPECT_FALSE(failed);
  EXPECT_EQ(first->stageCount, 2);
  m.page.reset();
}

TEST(LightMapPages, APageThatCannotBeWrittenFailsAndRestoresTheMeshStages) {
  testsupport::TempFolder folder("lightmap");
  CLightMapper& m = LightMapper();
  m.page = std::make_unique<LightMapPageData>();
  m.page->folder = folder.File("missing-folder");
  m.texelWidth = m.texelHeight = 8;
  m.pageCounter = 0;
  BeginLightMapPage(*m.page, 8, 8, &m.pageCounter);
  auto mesh = ScatteredMesh(2);
  ASSERT_TRUE(engine::model::EnsureTextureStages(mesh.get(), 0));
  mesh->stages[0].imageNumber = 42;
  mesh->stages[0].colourOp = gfx::D3DTOP_MODULATE;
  m.triangleCount = 2;
  m.triangleBlocks = {Block(8, 1), Block(8, 2)};
  m.triangleShadows = {0, 0};
  bool failed = false;
  EXPECT_FALSE(AttachMeshToLightMapPage(m, mesh.get(), nullptr, &failed));
  ASSERT_EQ(mesh->stageCount, 2);
  EXPECT_EQ(mesh->stages[0].imageNumber, -1);
  EXPECT_EQ(mesh->stages[0].texCoordMode, 11);
  EXPECT_EQ(mesh->stages[1].imageNumber, 42);
  EXPECT_EQ(mesh->stages[1].texCoordMode, 10);
  engine::ErrorHandlerData errors;
  engine::SetSharedErrorRecord(&errors);
  EXPECT_FALSE(SaveLightMapPage(*m.page));
  EXPECT_EQ(errors.currentError, 104);
  engine::SetSharedErrorRecord(nullptr);
  ASSERT_EQ(mesh->stageCount, 1);
  EXPECT_EQ(mesh->stages[0].imageNumber, 42);
  EXPECT_EQ(mesh->stages[0].colourOp, static_cast<int32_t>(gfx::D3DTOP_MODULATE));
  m.page.reset();
}

// Two builds saving their pages into one folder and a load of one of the
// pages at once, each killed at a step of its writers drawn at random (or
// not killed), then the next load of a page (a mesh whose first stage draws
// it as a lightmap) or the next build: the pages are then all of one build,
// or all the old ones, and no side or set file is left.
TEST(LightMapPages, TwoBuildsAndALoaderKilledAtRandomLeaveThePagesOfOneBuild) {
  constexpr int kPages = 4;
  const unsigned seed = 20261218;
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  for (int round = 0; round < 16; ++round) {
    testsupport::TempFolder folder("lightmap-kills");
    const auto page = [&](int n) { return folder.File(std::to_string(n) + ".dds"); };
    const auto builder = [&](char who) {
      const std::string w(1, who);
      return [&page, w] {
        std::vector<PendingLightMapPage> pending;
        for (int n = 0; n < kPages; ++n) {
          const std::string bytes = w + " page " + std::to_string(n);
          pending.push_back({page(n), std::vector<uint8_t>(bytes.begin(), bytes.end()), {}});
        }
        return PutLightMapPagesInPlace(pending) ? 0 : 1;
      };
    };
    for (int n = 0; n < kPages; ++n) {
      ASSERT_TRUE(platform::os::WriteWholeFile(page(n), "O page", 6));
    }
    // The textures of a mesh lit with page 2, as a load of its model loads them.
    const std::string base = folder.path().string() + "/";
    const auto load = [&base] {
      auto mesh = ScatteredMesh(2);
      if (!engine::model::EnsureTextureStages(mesh.get(), 0)) return 1;
      mesh->stages[0].texCoordMode = 11;
      std::snprintf(mesh->stages[0].fileName, sizeof mesh->stages[0].fileName, "2.dds");
      engine::model::LoadMeshTextures(mesh.get(), base.c_str(), 2, 0, nullptr);
      return 0;
    };
    const int kills[3] = {testsupport::DrawKillStep(random, 20), testsupport::DrawKillStep(random, 20),
                          testsupport::DrawKillStep(random, 3)};
    SCOPED_TRACE("round " + std::to_string(round) + ", kills at " + std::to_string(kills[0]) + " " +
                 std::to_string(kills[1]) + " " + std::to_string(kills[2]));
    const pid_t a = testsupport::StartKilledAtStep(kills[0], builder('A'));
    const pid_t b = testsupport::StartKilledAtStep(kills[1], builder('B'));
    const pid_t l = testsupport::StartKilledAtStep(kills[2], load);
    testsupport::WaitForChild(a);
    testsupport::WaitForChild(b);
    testsupport::WaitForChild(l);
    if (round % 2 == 0) {
      EXPECT_EQ(load(), 0);
    } else {
      EXPECT_EQ(builder('C')(), 0);
    }
    std::set<char> builds;
    for (int n = 0; n < kPages; ++n) {
      const auto bytes = platform::os::ReadWholeFile(page(n));
      builds.insert(bytes && !bytes->empty() ? static_cast<char>(bytes->front()) : '-');
    }
    EXPECT_EQ(builds.size(), 1u) << ::testing::PrintToString(builds);
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
      EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  }
}

}  // namespace
