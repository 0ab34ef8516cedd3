// The collide-and-slide sweep on small levels built in engine units: a
// sphere walking into a wall stops 0.001 short and slides along it, an
// ellipsoid lands on a floor at its own height, a patch is stepped onto,
// nonsolid, mesh and billboard faces are passed through; walls hold from
// both sides and against a sphere that already touches them, and faces
// without vertices are passed over.

#include "engine/world/level/bsp_collision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/bsp_level_faces.h"
#include "tests/support/bsp_level_writer.h"

namespace {

using namespace engine;
using platform::gfx::Vector3;

// A level of one node over one leaf that holds every face; walls are quads
// (two mesh-vertex triangles each) with their normal in every vertex.
struct Room {
  BSPLevelData level;
  BSPShaderTable shaders;

  Room() {
    BSPNodeData node;
    node.children[0] = node.children[1] = -1;
    for (int k = 0; k < 3; ++k) node.mins[k] = -100000, node.maxs[k] = 100000;
    level.nodes.push_back(node);
    BSPLeafData leaf;
    for (int k = 0; k < 3; ++k) leaf.mins[k] = -100000, leaf.maxs[k] = 100000;
    level.leafs.push_back(leaf);
    ParseShaderScript(
        shaders,
        "solid\n{\n}\nwater\n{\n surfaceparm nonsolid\n}\nclip\n{\n surfaceparm nonsolid\n surfaceparm playerclip\n}\n",
        "", "");
  }
  void AddFace(BSPFaceData face) {
    level.leafFaces.push_back(static_cast<int32_t>(level.faces.size()));
    level.faces.push_back(face);
    level.leafs[0].leafFaceCount = static_cast<int32_t>(level.leafFaces.size());
  }
  // A quad through four corners (in order), facing along normal.
  void Quad(const Vector3 corners[4], const Vector3& normal, int32_t type = kBSPPolygon, const char* shader = "solid") {
    BSPFaceData face = testsupport::QuadFace(level, corners, normal);
    face.type = type;
    face.shader = FindBSPShader(shaders, shader);
    AddFace(face);
  }
  // A patch face of side x side vertices in rows and columns, each placed
  // by place(row, column), two triangles to a cell.
  template <typename Place>
  void GridPatch(uint32_t side, Place place) {
    AddFace(testsupport::GridPatchFace(level, side, place));
  }
  // The wall x = at, facing -x.
  void WallX(float at, const char* shader = "solid", int32_t type = kBSPPolygon) {
    const Vector3 c[4] = {{at, -10, -10}, {at, 10, -10}, {at, 10, 10}, {at, -10, 10}};
    Quad(c, {-1, 0, 0}, type, shader);
  }
  void FloorY(float at) {
    const Vector3 c[4] = {{-10, at, -10}, {-10, at, 10}, {10, at, 10}, {10, at, -10}};
    Quad(c, {0, 1, 0});
  }
  // A closed box: the six walls at -h and h on each axis.
  void Box(float h) {
    for (int axis = 0; axis < 3; ++axis) {
      for (const float at : {-h, h}) {
        float square[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
        Vector3 c[4];
        for (int k = 0; k < 4; ++k) {
          float p[3];
          p[axis] = at, p[(axis + 1) % 3] = square[k][0], p[(axis + 2) % 3] = square[k][1];
          c[k] = {p[0], p[1], p[2]};
        }
        float n[3] = {0, 0, 0};
        n[axis] = at > 0 ? -1.0f : 1.0f;
        Quad(c, {n[0], n[1], n[2]});
      }
    }
  }
  // Sweeps through the level's collision tree (made for the faces the room
  // has then), or with tree false over every triangle.
  bool tree = true;
  BSPSweepScratch scratch;
  bool Move(const Vector3& from, const Vector3& to, const Vector3& radii, Vector3& out) {
    if (!tree)
      level.collision = {};
    else if (level.collision.faces != level.faces.size() || level.collision.nodes.empty())
      BuildBSPCollisionTree(level);
    return SweepBSPLevel(level, shaders, from, to, radii, out, scratch);
  }
};

constexpr float kNear = 1e-4f;

TEST(BspCollisionTest, ASphereStopsShortOfAWallAndSlides) {
  Room room;
  room.WallX(2);
  Vector3 out;
  EXPECT_TRUE(room.Move({0, 0, 0}, {3, 0, 0}, {0.5f, 0.5f, 0.5f}, out));
  EXPECT_NEAR(out.x, 2 - 0.5f - 0.001f, kNear);
  EXPECT_NEAR(out.y, 0, kNear);
  EXPECT_NEAR(out.z, 0, kNear);

  EXPECT_TRUE(room.Move({0, 0, 0}, {3, 0, 2}, {0.5f, 0.5f, 0.5f}, out));
  EXPECT_NEAR(out.x, 1.499f, 1e-3f);
  EXPECT_GT(out.z, 1.0f) << "slid along the wall";
  EXPECT_LE(out.z, 2.0f);

  // Away from the wall: nothing met, the end less 0.001 along the way.
  EXPECT_FALSE(room.Move({0, 0, 0}, {-1, 0, 0}, {0.5f, 0.5f, 0.5f}, out));
  EXPECT_NEAR(out.x, -0.999f, kNear);
  // A move shorter than 0.003 is not changed and meets nothing.
  EXPECT_FALSE(room.Move({1.4f, 0, 0}, {1.402f, 0, 0}, {0.5f, 0.5f, 0.5f}, out));
  EXPECT_FLOAT_EQ(out.x, 1.4f);
  // One that reaches the wall is swept all the same: it stops 0.001 short.
  EXPECT_TRUE(room.Move({1.4985f, 0, 0}, {1.5005f, 0, 0}, {0.5f, 0.5f, 0.5f}, out));
  EXPECT_NEAR(out.x, 1.499f, kNear);
}

// Moves of every length up to what a float holds, from the middle of a
// closed box of half-size 10 with a sphere of radius 1: straight at a wall
// they stop at it; aimed into a corner they slide on into it and stay
// there, never carried back against the move.
TEST(BspCollisionTest, LongMovesEndAtTheFirstWallOrInTheCorner) {
  Room room;
  room.Box(10);
  for (const double length :
       {1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e12, 1e14, 1e16, 1e18, 1e19, 1e20, 1e30, 3e38}) {
    SCOPED_TRACE(length);
    Vector3 out;
    const auto along = [length](float x, float y, float z) {
      return Vector3{static_cast<float>(x * length), static_cast<float>(y * length), static_cast<float>(z * length)};
    };
    EXPECT_TRUE(room.Move({0, 0, 0}, along(1, 0, 0), {1, 1, 1}, out));
    EXPECT_NEAR(out.x, 8.999f, 2e-3f);
    EXPECT_NEAR(out.y, 0, 2e-3f);
    EXPECT_NEAR(out.z, 0, 2e-3f);
    EXPECT_TRUE(room.Move({0, 0, 0}, along(1, 0.3f, 0.1f), {1, 1, 1}, out));
    for (const float c : {out.x, out.y, out.z}) {
      EXPECT_GT(c, 8.9f);
      EXPECT_LE(c, 9.0f);
    }
    // An ellipsoid too.
    EXPECT_TRUE(room.Move({0, 0, 0}, along(-1, -0.3f, 0.1f), {1, 2, 1}, out));
    EXPECT_LT(out.x, -8.9f);
    EXPECT_LT(out.y, -7.9f);
    EXPECT_GT(out.z, 8.9f);
    EXPECT_GE(out.x, -9.0f);
    EXPECT_GE(out.y, -8.0f);
    EXPECT_LE(out.z, 9.0f);
  }
}

// A move to or from no point is not followed: it ends where it started.
TEST(BspCollisionTest, AMoveToNoPointEndsWhereItStarted) {
  Room room;
  room.Box(10);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    Vector3 from, to;
  } cases[] = {{{1, 2, 3}, {nan, 0, 0}}, {{1, 2, 3}, {0, inf, 0}}, {{1, 2, 3}, {0, 0, -inf}}, {{inf, 0, 0}, {1, 2, 3}}};
  for (const auto& c : cases) {
    Vector3 out;
    EXPECT_FALSE(room.Move(c.from, c.to, {1, 1, 1}, out));
    EXPECT_EQ(std::memcmp(&out, &c.from, sizeof out), 0);
  }
}

TEST(BspCollisionTest, AnEllipsoidLandsAtItsOwnHeight) {
  Room room;
  room.FloorY(0);
  Vector3 out;
  EXPECT_TRUE(room.Move({0, 5, 0}, {0, -1, 0}, {1, 2, 1}, out));
  EXPECT_NEAR(out.y, 2 + 2 * 0.001f, 1e-3f);
  EXPECT_TRUE(room.Move({0, 5, 0}, {0, -1, 0}, {1, 1, 1}, out));
  EXPECT_NEAR(out.y, 1.001f, kNear);
}

TEST(BspCollisionTest, WhichFacesBlock) {
  struct Case {
    const char* shader;
    int32_t type;
    bool blocks;
  };
  for (const Case& c :
       {Case{"solid", kBSPPolygon, true}, Case{"water", kBSPPolygon, false}, Case{"clip", kBSPPolygon, true},
        Case{"solid", kBSPMesh, false}, Case{"solid", kBSPBillboard, false}, Case{"none", kBSPPolygon, true}}) {
    SCOPED_TRACE(std::string(c.shader) + " " + std::to_string(c.type));
    Room room;
    room.WallX(2, c.shader, c.type);
    Vector3 out;
    EXPECT_EQ(room.Move({0, 0, 0}, {3, 0, 0}, {0.5f, 0.5f, 0.5f}, out), c.blocks);
    EXPECT_NEAR(out.x, c.blocks ? 1.499f : 2.999f, kNear);
  }
}

TEST(BspCollisionTest, PolygonsCollideThroughTheirTrianglesNotAFan) {
  // An L-shaped polygon whose vertex fan would cover the notch: its mesh
  // triangles leave the notch open.
  Room room;
  BSPFaceData face;
  face.type = kBSPPolygon;
  face.vertexCount = 6;
  face.indexCount = 12;
  face.shader = -1;
  // Wall x = 2: y from -10 to 10, z from -10 to 10 but the quarter y > 0, z > 0 open.
  const Vector3 corners[6] = {{2, 0, 10}, {2, 0, 0}, {2, 10, 0}, {2, 10, -10}, {2, -10, -10}, {2, -10, 10}};
  for (const Vector3& c : corners) {
    BSPVertexData v;
    v.x = c.x, v.y = c.y, v.z = c.z, v.nx = -1;
    room.level.vertices.push_back(v);
  }
  for (uint32_t i : {1u, 2u, 3u, 1u, 3u, 4u, 0u, 1u, 4u, 0u, 4u, 5u}) room.level.indices.push_back(i);
  room.AddFace(face);
  Vector3 out;
  EXPECT_FALSE(room.Move({0, 5, 5}, {3, 5, 5}, {0.1f, 0.1f, 0.1f}, out)) << "through the notch";
  EXPECT_TRUE(room.Move({0, -5, 5}, {3, -5, 5}, {0.1f, 0.1f, 0.1f}, out));
  EXPECT_TRUE(room.Move({0, 5, -5}, {3, 5, -5}, {0.1f, 0.1f, 0.1f}, out));
}

// A sphere pressed on against a wall it stands at, moved along it, into
// its edge from a hair off it, or coming at it from behind: it never ends
// inside nor passes.
TEST(BspCollisionTest, WallsHoldFromBothSidesAndWhenTouched) {
  struct Case {
    const char* label;
    Vector3 from, to, expected;
  };
  const Case cases[] = {
      {"pressed on from 0.4 away", {1.6f, 0, 0}, {3, 0, 0}, {1.6f, 0, 0}},
      {"pressed on from inside its radius", {1.7f, 0, 0}, {3, 0, 0}, {1.7f, 0, 0}},
      {"along the wall inside its radius", {1.7f, 0, 0}, {1.7f, 0, 3}, {1.7f, 0, 2.999f}},
      {"into its edge from a hair off it", {2, 10.49998f, 0}, {2, 9, 0}, {2, 10.49998f, 0}},
      {"from behind", {4, 0, 0}, {0, 0, 0}, {2.501f, 0, 0}},
      {"a long move across it", {-8, 0, 0}, {9, 0, 0}, {1.499f, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Room room;
    room.WallX(2);
    Vector3 out;
    room.Move(c.from, c.to, {0.5f, 0.5f, 0.5f}, out);
    EXPECT_NEAR(out.x, c.expected.x, 2e-3f);
    EXPECT_NEAR(out.y, c.expected.y, 2e-3f);
    EXPECT_NEAR(out.z, c.expected.z, 2e-3f);
  }
}

// A polygon whose first vertex is the end of the vertex array and which has
// no vertices (nothing to read) is passed over; the wall after it holds.
TEST(BspCollisionTest, AFaceWithoutVerticesIsPassedOver) {
  Room room;
  room.WallX(2);
  BSPFaceData empty;
  empty.type = kBSPPolygon;
  empty.firstVertex = static_cast<int32_t>(room.level.vertices.size());
  empty.firstIndex = static_cast<int32_t>(room.level.indices.size());
  room.AddFace(empty);
  room.level.vertices.shrink_to_fit();
  Vector3 out;
  EXPECT_TRUE(room.Move({0, 0, 0}, {3, 0, 0}, {0.5f, 0.5f, 0.5f}, out));
  EXPECT_NEAR(out.x, 1.499f, kNear);
}

TEST(BspCollisionTest, APatchIsSteppedOnto) {
  Room room;
  room.GridPatch(3, [](uint32_t r, uint32_t c) {
    BSPVertexData v;
    v.x = static_cast<float>(c) * 2.0f - 2, v.y = 0.5f, v.z = static_cast<float>(r) * 2.0f - 2;
    return v;
  });
  Vector3 out;
  EXPECT_TRUE(room.Move({0.3f, 3, 0.2f}, {0.3f, 0, 0.2f}, {0.5f, 0.5f, 0.5f}, out));
  EXPECT_NEAR(out.y, 1.001f, kNear);
  EXPECT_NEAR(out.x, 0.3f, kNear);
}

// A finely tessellated bumpy patch and a wall are swept through the
// collision tree: each leaf's box holds its triangles, the leaves hold every
// triangle once, and sweeps of spheres and ellipsoids across it, short and
// long, from above, below and the side, end bit for bit where the sweep over
// every triangle in order ends.
TEST(BspCollisionTest, ASweepThroughTheTreeEndsWhereEveryTriangleWouldSayIt) {
  Room room;
  constexpr uint32_t kSide = 65;
  room.GridPatch(kSide, [](uint32_t r, uint32_t c) {
    BSPVertexData v;
    v.x = static_cast<float>(c) * 0.25f - 8, v.z = static_cast<float>(r) * 0.25f - 8;
    v.y = 0.6f * std::sin(v.x * 1.3f) * std::cos(v.z * 0.7f);
    return v;
  });
  room.WallX(7.5f);
  BuildBSPCollisionTree(room.level);
  const BSPCollisionTree& tree = room.level.collision;
  ASSERT_EQ(tree.triangles.size(), (kSide - 1) * (kSide - 1) * 2 + 2);
  ASSERT_GT(tree.nodes.size(), 100u);
  std::vector<int> held(tree.triangles.size(), 0);
  for (const BSPCollisionNode& node : tree.nodes) {
    if (node.count == 0) continue;
    EXPECT_LE(node.count, kBSPCollisionLeafTriangles);
    for (uint32_t i = node.first; i < node.first + node.count; ++i) {
      const uint32_t number = tree.order[i];
      ++held[number];
      const BSPCollisionTriangle& triangle = tree.triangles[number];
      for (int k = 0; k < 3; ++k) {
        const BSPVertexData& v =
            BSPCollisionCorner(room.level, room.level.faces[static_cast<size_t>(triangle.face)], triangle.first, k);
        const float p[3] = {v.x, v.y, v.z};
        for (int axis = 0; axis < 3; ++axis) {
          EXPECT_LE(node.box.min[axis], p[axis]);
          EXPECT_GE(node.box.max[axis], p[axis]);
        }
      }
    }
  }
  EXPECT_EQ(std::count(held.begin(), held.end(), 1), static_cast<long>(held.size()));

  Room plain = room;
  plain.tree = false;
  uint32_t state = 12345;
  const auto next = [&state](float lo, float hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
  };
  int met = 0;
  for (int i = 0; i < 400; ++i) {
    const Vector3 from{next(-9, 9), next(-2, 3), next(-9, 9)};
    const float reach = i % 4 == 0 ? 20.0f : 2.0f;
    const Vector3 to{from.x + next(-reach, reach), from.y + next(-reach, reach), from.z + next(-reach, reach)};
    const float r = next(0.1f, 0.8f);
    const Vector3 radii = i % 3 == 0 ? Vector3{r, r * 1.8f, r} : Vector3{r, r, r};
    Vector3 pieced, whole;
    const bool a = room.Move(from, to, radii, pieced);
    const bool b = plain.Move(from, to, radii, whole);
    ASSERT_EQ(a, b) << i;
    ASSERT_EQ(std::memcmp(&pieced, &whole, sizeof pieced), 0) << i;
    met += a;
  }
  EXPECT_GT(met, 100);
}

// A patch with one control point near the end of what a float holds, the
// rest at the origin or a few hundred units off (the level the fuzzing of
// the loader made, with a quad and a patch of one point): its triangles are slivers whose normals and inside tests
// are all rounding, and which are met before the sphere reaches their
// planes. Sweeps out from the middle of its vertices along the axes and a
// slant, with spheres and ellipsoids, through the tree end bit for bit where
// the sweep over every triangle in order ends.
TEST(BspCollisionTest, SliversAreMetAsThoughTakenInOrder) {
  testsupport::LevelWriter w;
  w.lumps[1].Name("t", 64).I(0).I(0);
  for (int i = 0; i < 18; ++i) w.Vertex(i == 1 ? 9.668959e-44f : 0, 0, 0);
  const float far[4][3] = {{1536, 256, 3000}, {1024, 512, 0}, {1280, 512, 3000}, {1536, 512, -2.179933913e38f}};
  for (const auto& p : far) w.Vertex(p[0], p[1], p[2]);
  for (int32_t i : {0, 1, 2, 0, 2, 3}) w.lumps[11].I(i);
  w.Face(0, kBSPPolygon, 0, 4, 0, 6, -1);
  w.Face(0, kBSPPatch, 4, 9, 0, 0, -1, 3, 3);
  w.Face(0, kBSPPatch, 13, 9, 0, 0, -1, 3, 3);
  Room room;
  BSPShaderTable shaders;
  ASSERT_EQ(LoadIBSPLevel(w.Build(), shaders, {}, room.level), BSPLoadResult::kLoaded);
  ASSERT_FALSE(room.level.collision.triangles.empty());
  Room plain = room;
  plain.tree = false;
  float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (const BSPVertexData& v : room.level.vertices) {
    const float p[3] = {v.x, v.y, v.z};
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
  }
  const Vector3 middle{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
  double extent = 1;
  for (int k = 0; k < 3; ++k) extent = std::max(extent, 2.0 * (double{hi[k]} - lo[k]));
  const auto clamp = [](double v) {
    return static_cast<float>(std::clamp(v, -double{std::numeric_limits<float>::max()},
                                         double{std::numeric_limits<float>::max()}));
  };
  int met = 0, sweeps = 0;
  for (const Vector3 radii : {Vector3{0.5f, 0.5f, 0.5f}, Vector3{0.5f, 1.0f, 0.5f}}) {
    for (const auto& d : {std::array{1.0, 0.0, 0.0}, std::array{-1.0, 0.0, 0.0}, std::array{0.0, 1.0, 0.0},
                          std::array{0.0, -1.0, 0.0}, std::array{0.0, 0.0, 1.0}, std::array{0.0, 0.0, -1.0},
                          std::array{1.0, 0.3, 0.1}}) {
      for (const double length : {1.0, 0.3, 0.01, 1e-4, 0.0}) {
        Vector3 to{clamp(middle.x + d[0] * extent * length), clamp(middle.y + d[1] * extent * length),
                   clamp(middle.z + d[2] * extent * length)};
        if (length == 0) {  // through the first corner of a patch, as far again beyond it
          const BSPVertexData& v = room.level.patches[sweeps % room.level.patches.size()].vertices[0];
          to = {clamp(2.0 * v.x - middle.x), clamp(2.0 * v.y - middle.y), clamp(2.0 * v.z - middle.z)};
        }
        Vector3 through, every;
        const bool a = room.Move(middle, to, radii, through);
        const bool b = plain.Move(middle, to, radii, every);
        ASSERT_EQ(a, b) << sweeps;
        ASSERT_EQ(std::memcmp(&through, &every, sizeof through), 0) << sweeps;
        met += a, ++sweeps;
      }
    }
  }
  EXPECT_GT(met, 0);
}

// A 3 x 3 patch whose middle row and column stand 3,000 units up: a dome
// over 128 triangles in several leaves of the tree. A sphere or ellipsoid
// rising straight under its top meets the triangles around the top at one
// and the same time; the contact is the first of them in the level's order,
// as over every triangle in order, to the bit, though the tree reaches
// their leaves in another order.
TEST(BspCollisionTest, TrianglesMetAtOneTimeGiveTheFirstInOrder) {
  testsupport::LevelWriter w;
  w.lumps[1].Name("t", 64).I(0).I(0);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      w.Vertex(-512.0f + 512.0f * static_cast<float>(c), -512.0f + 512.0f * static_cast<float>(r),
               r == 1 || c == 1 ? 3000.0f : 0.0f);
  w.Face(0, kBSPPatch, 0, 9, 0, 0, -1, 3, 3);
  Room room;
  BSPShaderTable shaders;
  ASSERT_EQ(LoadIBSPLevel(w.Build(), shaders, {}, room.level), BSPLoadResult::kLoaded);
  ASSERT_GT(room.level.collision.nodes.size(), 1u);
  Room plain = room;
  plain.tree = false;
  for (const Vector3 radii : {Vector3{0.5f, 0.5f, 0.5f}, Vector3{0.5f, 1.0f, 0.5f}}) {
    SCOPED_TRACE(radii.y);
    Vector3 through, every;
    ASSERT_TRUE(room.Move({0, 10, 0}, {0, 1000, 0}, radii, through));
    ASSERT_TRUE(plain.Move({0, 10, 0}, {0, 1000, 0}, radii, every));
    EXPECT_LT(through.y, 3000 * kBSPUnitScale - radii.y);
    EXPECT_EQ(std::memcmp(&through, &every, sizeof through), 0)
        << through.x << " " << through.y << " " << through.z << " / " << every.x << " " << every.y << " " << every.z;
  }
}

// Slivers of a patch the level fuzzing made: three corners on one line but
// for a z of the smallest floats, so that the plane and inside tests of each
// are rounding alone. A sphere moving along y through the whole range of
// floats crosses their plane 70 units off them, at x about 0: each alone,
// swept through the tree and over every triangle, lets it pass.
TEST(BspCollisionTest, ASliverStopsNothingFarFromIt) {
  const Vector3 slivers[][3] = {
      {{0x1.1df0a4p+6f, 0, 0}, {0x1.29bcb6p+6f, 0, 0}, {0x1.37919cp+6f, 0, 0x1p-149f}},
      {{0x1.bd70a4p+3f, 0, 0}, {0x1.7cb168p+5f, 0, 0x1p-148f}, {0x1.7eccccp+4f, 0, 0x1.8p-148f}},
      {{0x1.37919cp+6f, 0, 0x1p-149f}, {0x1.0563c2p+6f, 0, 0x1p-148f}, {0x1.10747ap+6f, 0x1p-149f, 0x1p-147f}},
  };
  const Vector3 from{0x1.44ccccp+6f, -0x1.4cf7c4p+121f, 0x1.820c4ap-2f}, to{-from.x, -from.y, -from.z};
  for (const auto& corners : slivers) {
    for (const bool tree : {true, false}) {
      SCOPED_TRACE(corners[0].x);
      SCOPED_TRACE(tree ? "through the tree" : "over every triangle");
      Room room;
      const Vector3 quad[4] = {corners[0], corners[1], corners[2], corners[2]};
      room.Quad(quad, {0, 1, 0});
      room.tree = tree;
      Vector3 out;
      EXPECT_FALSE(room.Move(from, to, {0.5f, 0.5f, 0.5f}, out));
      EXPECT_NEAR(out.x, to.x, 1e-3f);
      EXPECT_NEAR(out.z, to.z, 1e-3f);
    }
  }
}

// What a sweep costs, counted: the triangles it tests and the boxes of the
// collision tree it looks at, on floors of side x side unit cells made of
// polygon quads or of one patch, at two sizes. A sphere that glides just
// clear of the floor along its diagonal passes a strip of cells as long as
// the side, so its count grows as the side does (not as the floor's area,
// which the box of the whole move holds); one dropped onto the floor near a
// corner tests the same few triangles at both sizes; one moved along the
// diagonal into a wall at its far end ends against the wall; and one
// stopped by a wall near the start of the diagonal tests no more than a
// few drops do, at both sizes: the search ends at the contact.
TEST(BspCollisionTest, ASweepCostsWhatItPassesNotWhatTheLevelHolds) {
  struct Counts {
    uint64_t glideTriangles, glideBoxes, dropTriangles, dropBoxes;
  };
  const auto floor = [](bool patch, int side) {
    Room room;
    if (patch) {
      room.GridPatch(static_cast<uint32_t>(side) + 1, [](uint32_t r, uint32_t c) {
        BSPVertexData v;
        v.x = static_cast<float>(c), v.z = static_cast<float>(r);
        return v;
      });
    } else {
      for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
          const float x = static_cast<float>(c), z = static_cast<float>(r);
          const Vector3 corners[4] = {{x, 0, z}, {x, 0, z + 1}, {x + 1, 0, z + 1}, {x + 1, 0, z}};
          room.Quad(corners, {0, 1, 0});
        }
    }
    return room;
  };
  for (const bool patch : {false, true}) {
    SCOPED_TRACE(patch ? "patch" : "polygons");
    Counts counts[2];
    const int sides[2] = {64, 128};
    for (int i = 0; i < 2; ++i) {
      const int side = sides[i];
      const float far = static_cast<float>(side) - 0.5f;
      Room room = floor(patch, side);
      Vector3 out;
      const Vector3 radii{0.5f, 0.5f, 0.5f};
      EXPECT_FALSE(room.Move({0.5f, 0.503f, 0.5f}, {far, 0.503f, far}, radii, out));
      counts[i].glideTriangles = room.scratch.trianglesTested;
      counts[i].glideBoxes = room.scratch.boxesVisited;
      EXPECT_TRUE(room.Move({3.2f, 2, 2.7f}, {3.4f, 0.2f, 2.9f}, radii, out));
      EXPECT_NEAR(out.y, 0.501f, 1e-3f);
      counts[i].dropTriangles = room.scratch.trianglesTested;
      counts[i].dropBoxes = room.scratch.boxesVisited;
      // A glide of a quarter of the diagonal tests about a quarter as much.
      EXPECT_FALSE(room.Move({0.5f, 0.503f, 0.5f}, {far / 4, 0.503f, far / 4}, radii, out));
      EXPECT_LT(room.scratch.trianglesTested, counts[i].glideTriangles / 2);

      // The leaves the glide passes (runs of 32 triangles, some 4 x 4
      // cells) hold some 25 triangles a unit of the side; the floor holds 2
      // a unit of its area.
      const uint64_t floorTriangles = 2ull * static_cast<uint64_t>(side * side);
      EXPECT_LE(counts[i].glideTriangles, 32ull * static_cast<uint64_t>(side)) << side;
      EXPECT_LT(counts[i].glideTriangles, floorTriangles / 4) << side;
      EXPECT_LE(counts[i].dropTriangles, 64u) << side;
      const Vector3 wall[4] = {{far, 0, far}, {far, 3, far - 3}, {far, 3, far + 3}, {far, 0, far}};
      room.Quad(wall, {-1, 0, 0});
      EXPECT_TRUE(room.Move({0.5f, 0.503f, 0.5f}, {far + 5, 0.503f, far + 5}, radii, out));
      EXPECT_LT(out.x, far - 0.49f);
      // A wall across the diagonal near its start: the glide ends against it
      // having looked no further along the floor than the wall (its search
      // through the tree ends at the contact).
      const Vector3 near[4] = {{1, 0, 5}, {1, 3, 5}, {5, 3, 1}, {5, 0, 1}};
      room.Quad(near, {-0.7071f, 0, -0.7071f});
      EXPECT_TRUE(room.Move({0.5f, 0.503f, 0.5f}, {far, 0.503f, far}, radii, out));
      EXPECT_LT(out.x + out.z, 6 - 0.7f);
      EXPECT_LE(room.scratch.trianglesTested, 4 * counts[i].dropTriangles) << side;
    }
    // At twice the side the glide is twice as long: its counts may grow about
    // twice (not four times); the drop's stay put but for the tree's depth.
    EXPECT_LE(counts[1].glideTriangles * 10, counts[0].glideTriangles * 25);
    EXPECT_LE(counts[1].glideBoxes * 10, counts[0].glideBoxes * 25);
    EXPECT_LE(counts[1].dropTriangles, counts[0].dropTriangles + 32);
    EXPECT_LE(counts[1].dropBoxes, counts[0].dropBoxes + 16);
  }
}

}  // namespace
