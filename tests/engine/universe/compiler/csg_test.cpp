// CSG through the object commands on the primitive objects: the volumes of
// the closed results against the analytic volumes, closed results from
// closed inputs, mesh B left as it was, the edge cases of each operation,
// the refusal of results too large for a mesh, and a carved hole drawn on
// the device.
#include "engine/universe/compiler/csg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "engine/model/matrices.h"
#include "engine/model/mesh_data.h"
#include "engine/model/primitives.h"
#include "engine/scene/object_loading.h"
#include "engine/scene/object_matrices.h"
#include "engine/scene/object_transform.h"
#include "engine/scene/objects.h"
#include "platform/gfxutil/maths.h"
#include "tests/engine/scene/object_scene_fixture.h"
#include "tests/support/object_frame.h"

namespace {

using namespace engine;
using compiler::CompilerVertex;
using model::MeshData;
using model::Vector3;
namespace gu = platform::gfxutil;
using gu::operator+;
using gu::operator-;
using gu::operator*;

constexpr double kPi = 3.14159265358979;

MeshData* MeshOf(int32_t object) { return objects::FindObject(object)->meshList[0]; }

// Strips and fans as triangle lists: the compiler reads lists only.
void AsList(int32_t object) {
  MeshData* mesh = MeshOf(object);
  model::ConvertMeshToTriangleList(mesh);
  mesh->drawPrimitiveCount = mesh->indexCount / 3;
}

struct Triangle {
  Vector3 p[3];
};

// The triangles of a list mesh, moved by the matrix.
std::vector<Triangle> Triangles(const MeshData* mesh, const model::Matrix& m = gu::MatrixIdentity()) {
  std::vector<Triangle> out;
  const auto* v = reinterpret_cast<const float*>(mesh->vertices);
  const int stride = mesh->vertexSize / 4;
  for (int t = 0; t + 2 < mesh->indexCount; t += 3) {
    Triangle tri;
    for (int k = 0; k < 3; ++k) {
      const float* p = v + mesh->indices[t + k] * stride;
      tri.p[k] = gu::Vec3TransformCoord({p[0], p[1], p[2]}, m);
    }
    out.push_back(tri);
  }
  return out;
}

double SignedVolume(const std::vector<Triangle>& triangles) {
  double sum = 0;
  for (const Triangle& t : triangles) {
    const double ax = t.p[0].x, ay = t.p[0].y, az = t.p[0].z, bx = t.p[1].x, by = t.p[1].y, bz = t.p[1].z,
                 cx = t.p[2].x, cy = t.p[2].y, cz = t.p[2].z;
    sum += ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
  }
  return sum / 6.0;
}

// Edges of a closed surface, counted with their T-junctions resolved: each
// triangle edge is cut at every corner lying on it, and every piece must be
// matched by a piece running the other way. Answers the unmatched pieces.
// Corners count as one within a little more than the compiler's on-plane
// tolerance: a point within 0.01 of a plane is taken to lie on it, so two
// cuts that meet exactly in exact arithmetic may miss each other by that
// much.
int OpenEdges(const std::vector<Triangle>& triangles) {
  constexpr float kWeld = 0.012f;
  std::vector<Vector3> points;
  auto id = [&](const Vector3& p) {
    for (size_t i = 0; i < points.size(); ++i)
      if (std::fabs(points[i].x - p.x) < kWeld && std::fabs(points[i].y - p.y) < kWeld &&
          std::fabs(points[i].z - p.z) < kWeld)
        return static_cast<int>(i);
    points.push_back(p);
    return static_cast<int>(points.size()) - 1;
  };
  std::vector<std::array<int, 3>> ids;
  for (const Triangle& t : triangles) ids.push_back({id(t.p[0]), id(t.p[1]), id(t.p[2])});
  std::map<std::pair<int, int>, int> count;
  for (const auto& t : ids) {
    for (int k = 0; k < 3; ++k) {
      const int a = t[k], b = t[(k + 1) % 3];
      if (a == b) continue;
      const Vector3 pa = points[a], d = points[b] - pa;
      const float length2 = gu::Vec3Dot(d, d);
      std::vector<std::pair<float, int>> cuts{{0.0f, a}, {1.0f, b}};
      for (size_t i = 0; i < points.size(); ++i) {
        if (static_cast<int>(i) == a || static_cast<int>(i) == b) continue;
        const Vector3 w = points[i] - pa;
        const float s = gu::Vec3Dot(w, d) / length2;
        if (s <= 0.0f || s >= 1.0f) continue;
        const Vector3 off = w - d * s;
        if (gu::Vec3Dot(off, off) < kWeld * kWeld) cuts.push_back({s, static_cast<int>(i)});
      }
      std::sort(cuts.begin(), cuts.end());
      for (size_t c = 0; c + 1 < cuts.size(); ++c) {
        const int u = cuts[c].second, v = cuts[c + 1].second;
        if (u < v)
          ++count[{u, v}];
        else
          --count[{v, u}];
      }
    }
  }
  int open = 0;
  for (const auto& [edge, balance] : count) open += std::abs(balance);
  return open;
}

// The triangles without repeats: the union's per-leaf output writes a face
// once for every leaf that lists it.
std::vector<Triangle> WithoutRepeats(const std::vector<Triangle>& triangles) {
  std::vector<Triangle> out;
  for (const Triangle& t : triangles) {
    bool seen = false;
    for (const Triangle& o : out)
      for (int r = 0; r < 3 && !seen; ++r)
        seen = std::memcmp(&o.p[0], &t.p[r], sizeof(Vector3)) == 0 &&
               std::memcmp(&o.p[1], &t.p[(r + 1) % 3], sizeof(Vector3)) == 0 &&
               std::memcmp(&o.p[2], &t.p[(r + 2) % 3], sizeof(Vector3)) == 0;
    if (!seen) out.push_back(t);
  }
  return out;
}

std::vector<uint8_t> VertexBytes(const MeshData* mesh) {
  return {mesh->vertices, mesh->vertices + static_cast<size_t>(mesh->vertexCount) * mesh->vertexSize};
}

class CSGTest : public objscene::ObjectSceneTest {};

TEST_F(CSGTest, CubeMinusCubePokingOutLeavesAPocket) {
  objects::MakeObjectBox(1, 2);
  objects::MakeObjectBox(2, 1);
  objects::PositionObject(2, 1, 0, 0);  // half inside, half out through +x
  const std::vector<uint8_t> shapeB = VertexBytes(MeshOf(2));
  objects::PerformObjectCSGDifference(1, 2);
  const std::vector<Triangle> result = Triangles(MeshOf(1));
  EXPECT_NEAR(SignedVolume(result), 7.5, 0.075);
  EXPECT_EQ(OpenEdges(result), 0);
  // The pocket's walls are B's faces turned inward: its floor at x = 0.5
  // faces +x, out of the solid.
  bool pocketFloor = false;
  for (const Triangle& t : result)
    if (std::fabs(t.p[0].x - 0.5f) < 1e-4f && std::fabs(t.p[1].x - 0.5f) < 1e-4f && std::fabs(t.p[2].x - 0.5f) < 1e-4f)
      pocketFloor = gu::Vec3Cross(t.p[1] - t.p[0], t.p[2] - t.p[0]).x > 0;
  EXPECT_TRUE(pocketFloor);
  // B keeps its shape (its positions only travel out and back).
  const std::vector<uint8_t> after = VertexBytes(MeshOf(2));
  ASSERT_EQ(after.size(), shapeB.size());
  const std::vector<Triangle> b = Triangles(MeshOf(2));
  EXPECT_NEAR(SignedVolume(b), 1.0, 1e-4);
}

TEST_F(CSGTest, ClipOpensTheCubeWithoutWalls) {
  objects::MakeObjectBox(1, 2);
  objects::MakeObjectBox(2, 1);
  objects::PositionObject(2, 1, 0, 0);
  objects::PerformObjectCSGClip(1, 2);
  const std::vector<Triangle> result = Triangles(MeshOf(1));
  EXPECT_GT(OpenEdges(result), 0);  // open where B was
  for (const Triangle& t : result)
    for (const Vector3& p : t.p) EXPECT_FALSE(p.x > 0.51f && std::fabs(p.y) < 0.49f && std::fabs(p.z) < 0.49f);
  // No pocket walls: nothing at x = 0.5.
  for (const Triangle& t : result)
    EXPECT_FALSE(std::fabs(t.p[0].x - 0.5f) < 1e-4f && std::fabs(t.p[1].x - 0.5f) < 1e-4f &&
                 std::fabs(t.p[2].x - 0.5f) < 1e-4f);
}

TEST_F(CSGTest, CubeMinusCylinderDrillsAHole) {
  objects::MakeObjectBox(1, 2);
  objects::MakeObjectCylinder(2, 1);  // radius 0.5, an open tube of 30 sides
  objects::ScaleObject(2, 100, 300, 100);
  AsList(2);
  objects::PerformObjectCSGDifference(1, 2);
  // The tube has no caps, so nothing says the result is closed; its solid
  // (behind all 30 sides) is a prism through the whole cube.
  const std::vector<Triangle> result = Triangles(MeshOf(1));
  EXPECT_NEAR(SignedVolume(result), 8.0 - kPi * 0.25 * 2.0, 0.01 * (8.0 - kPi * 0.5));
  // No surface is left inside the hole.
  for (const Triangle& t : result) {
    const Vector3 c = (t.p[0] + t.p[1] + t.p[2]) * (1.0f / 3.0f);
    EXPECT_GT(c.x * c.x + c.z * c.z, 0.47f * 0.47f);
  }
}

TEST_F(CSGTest, CubeMinusSphereOnItsFace) {
  objects::MakeObjectBox(1, 2);
  objects::MakeObjectSphere(2, 1, 16, 16);
  objects::PositionObject(2, 1, 0, 0);  // half the sphere inside
  AsList(2);
  objects::PerformObjectCSGDifference(1, 2);
  const std::vector<Triangle> result = Triangles(MeshOf(1));
  const double expected = 8.0 - kPi / 12.0;
  EXPECT_NEAR(SignedVolume(result), expected, 0.01 * expected);
  EXPECT_EQ(OpenEdges(result), 0);
}

TEST_F(CSGTest, UnionOfCubesAndOfACubeAndASphere) {
  objects::MakeObjectBox(1, 2);
  objects::MakeObjectBox(2, 2);
  objects::PositionObject(2, 1, 1, 1);
  objects::PerformObjectCSGUnion(1, 2);
  std::vector<Triangle> result = WithoutRepeats(Triangles(MeshOf(1)));
  EXPECT_NEAR(SignedVolume(result), 15.0, 0.15);
  EXPECT_EQ(OpenEdges(result), 0);

  // A sphere of radius 0.8 half out of the cube. (Much smaller, and the
  // fans at its poles would lie within the on-plane tolerance of one
  // another's planes.)
  objects::MakeObjectBox(3, 2);
  objects::MakeObjectSphere(4, 1.6f, 16, 16);
  objects::PositionObject(4, 1, 0, 0);
  AsList(4);
  objects::PerformObjectCSGUnion(3, 4);
  result = WithoutRepeats(Triangles(MeshOf(3)));
  const double expected = 8.0 + 2.0 / 3.0 * kPi * 0.512;
  EXPECT_NEAR(SignedVolume(result), expected, 0.01 * expected);
  EXPECT_EQ(OpenEdges(result), 0);
}

TEST_F(CSGTest, AUnionOfNestedSolidsIsTheOuterSolid) {
  // B inside A, and A inside B; the inner one off centre so that no faces
  // are coplanar.
  const struct {
    float sizeA, sizeB;
    Vector3 atB;
    double volume;
  } cases[] = {{2, 1, {0.2f, 0.3f, -0.1f}, 8.0}, {1, 2, {0.1f, -0.2f, 0.3f}, 8.0}};
  int32_t n = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sizeA);
    objects::MakeObjectBox(n, c.sizeA);
    objects::MakeObjectBox(n + 1, c.sizeB);
    objects::PositionObject(n + 1, c.atB.x, c.atB.y, c.atB.z);
    objects::PerformObjectCSGUnion(n, n + 1);
    const std::vector<Triangle> result = WithoutRepeats(Triangles(MeshOf(n)));
    EXPECT_NEAR(SignedVolume(result), c.volume, 1e-3);
    EXPECT_EQ(OpenEdges(result), 0);
    n += 2;
  }
}

TEST_F(CSGTest, APlaneWithoutIndicesIsCutByItsVertices) {
  // A plane wall of 4 x 4 (six vertices, no index list) with a cube of 1
  // through its middle: clip and difference keep the wall but the hole.
  for (const bool carve : {false, true}) {
    SCOPED_TRACE(carve);
    objects::MakeObjectPlane(1, 4.0f, 4.0f);
    ASSERT_EQ(MeshOf(1)->indices, nullptr);
    ASSERT_EQ(MeshOf(1)->vertexCount, 6);
    objects::MakeObjectBox(2, 1);
    if (carve)
      objects::PerformObjectCSGDifference(1, 2);
    else
      objects::PerformObjectCSGClip(1, 2);
    double wall = 0;
    for (const Triangle& t : Triangles(MeshOf(1))) {
      if (std::fabs(t.p[0].z) > 1e-4f || std::fabs(t.p[1].z) > 1e-4f || std::fabs(t.p[2].z) > 1e-4f) continue;
      wall += 0.5 * gu::Vec3Length(gu::Vec3Cross(t.p[1] - t.p[0], t.p[2] - t.p[0]));
      for (const Vector3& p : t.p) EXPECT_FALSE(std::fabs(p.x) < 0.49f && std::fabs(p.y) < 0.49f);
    }
    EXPECT_NEAR(wall, 15.0, 1e-3);
    objects::DeleteObject(1);
    objects::DeleteObject(2);
  }
}

TEST_F(CSGTest, IntersectionAsADifferenceOfADifference) {
  objects::MakeObjectBox(1, 2);
  objects::MakeObjectBox(2, 2);
  objects::PositionObject(2, 1, 1, 1);
  objects::CloneObject(3, 1);
  objects::PerformObjectCSGDifference(3, 2);  // A - B
  objects::PerformObjectCSGDifference(1, 3);  // A - (A - B)
  const std::vector<Triangle> result = Triangles(MeshOf(1));
  EXPECT_NEAR(SignedVolume(result), 1.0, 0.01);
  EXPECT_EQ(OpenEdges(result), 0);
}

TEST_F(CSGTest, MeshesApartAreNotCarved) {
  objects::MakeObjectBox(1, 2);
  objects::MakeObjectBox(2, 2);
  objects::PositionObject(2, 2.2f, 0, 0);  // 0.2 apart
  const int32_t indices = MeshOf(1)->indexCount;
  objects::PerformObjectCSGDifference(1, 2);
  EXPECT_EQ(MeshOf(1)->indexCount, indices);
  EXPECT_NEAR(SignedVolume(Triangles(MeshOf(1))), 8.0, 1e-4);
  EXPECT_FLOAT_EQ(MeshOf(2)->bounds.boundsMin.x, -1.0f);  // fresh bounds, in its own space
}

TEST_F(CSGTest, HiddenLimbsOfTheSecondObjectTakeNoPart) {
  objects::MakeObjectBox(1, 2);
  objects::MakeObjectBox(2, 1);
  objects::PositionObject(2, 1, 0, 0);
  MeshOf(2)->visible = 0;
  objects::PerformObjectCSGDifference(1, 2);
  EXPECT_EQ(MeshOf(1)->indexCount, 36);
  EXPECT_NEAR(SignedVolume(Triangles(MeshOf(1))), 8.0, 1e-4);
}

TEST_F(CSGTest, BoxCut) {
  // A box B enclosing A: every triangle goes, the vertices stay.
  objects::MakeObjectSphere(1, 1, 6, 6);
  AsList(1);
  objects::MakeObjectBox(2, 3);
  const int32_t vertices = MeshOf(1)->vertexCount;
  objects::PerformObjectCSGBoxCut(1, 2);
  EXPECT_EQ(MeshOf(1)->indexCount, 0);
  EXPECT_EQ(MeshOf(1)->drawPrimitiveCount, 0);
  EXPECT_EQ(MeshOf(1)->vertexCount, vertices);

  // Equal boxes: nothing changes.
  objects::MakeObjectBox(3, 2);
  objects::MakeObjectBox(4, 2);
  objects::PerformObjectCSGBoxCut(3, 4);
  EXPECT_EQ(MeshOf(3)->indexCount, 36);

  // A half-covering box takes only the triangles wholly inside it.
  objects::MakeObjectBox(5, 2);
  objects::MakeObjectBox(6, 2);
  objects::PositionObject(6, 1.5f, 0, 0);
  objects::PerformObjectCSGBoxCut(5, 6);
  EXPECT_EQ(MeshOf(5)->indexCount, 36 - 6);  // the +x side

  // A B that is not box-like is refused.
  objects::MakeObjectBox(7, 2);
  objects::MakeObjectSphere(8, 3, 12, 12);
  AsList(8);
  objects::PerformObjectCSGBoxCut(7, 8);
  EXPECT_EQ(MeshOf(7)->indexCount, 36);
}

// The box cut with either mesh turned about y: a 2-unit cube A, and a box B
// that encloses it (10 units) or a slab beside it (2 units thick, 6 across,
// its near side 0.95 out along its own x axis; 0.85 with the 0.1 it is
// grown by). Turned 0 or 90 degrees, the cube's face toward the slab lies in
// it and its two triangles go; at 30 and 45 degrees only an edge of the
// cube reaches into the slab, and every triangle stays.
TEST(CSGHelpersTest, TheBoxCutTakesWhatLiesInsideHoweverEitherMeshIsTurned) {
  for (const bool turnA : {true, false}) {
    for (const float degrees : {0.0f, 30.0f, 45.0f, 90.0f}) {
      for (const bool enclosing : {true, false}) {
        SCOPED_TRACE(testing::Message() << (turnA ? "A" : "B") << " turned " << degrees
                                        << (enclosing ? ", enclosing" : ", beside"));
        MeshData a, b;
        ASSERT_TRUE(model::MakeBoxMesh(true, &a, -1, -1, -1, 1, 1, 1, compiler::kCompilerFvf, 0xffffffffu));
        if (enclosing)
          ASSERT_TRUE(model::MakeBoxMesh(true, &b, -5, -5, -5, 5, 5, 5, compiler::kCompilerFvf, 0xffffffffu));
        else
          ASSERT_TRUE(model::MakeBoxMesh(true, &b, -1, -3, -3, 1, 3, 3, compiler::kCompilerFvf, 0xffffffffu));
        model::CalculateMeshBounds(&a);
        model::CalculateMeshBounds(&b);
        ASSERT_EQ(a.indexCount, 36);
        const model::Matrix turn = gu::MatrixRotationY(static_cast<float>(degrees * kPi / 180.0));
        const model::Matrix matrixA = turnA ? turn : gu::MatrixIdentity();
        model::Matrix matrixB = turnA ? gu::MatrixIdentity() : turn;
        if (!enclosing) matrixB = matrixB * gu::MatrixTranslation(1.95f * matrixB.m[0][0], 0, 1.95f * matrixB.m[0][2]);
        compiler::CCSG csg;
        EXPECT_TRUE(csg.PerformCSGBoxCut(&a, matrixA, &b, matrixB));
        const bool faceIn = degrees == 0.0f || degrees == 90.0f;
        EXPECT_EQ(a.indexCount, enclosing ? 0 : faceIn ? 30 : 36);
        EXPECT_EQ(a.drawPrimitiveCount, a.indexCount / 3);
      }
    }
  }
}

TEST(CSGHelpersTest, AFailedCompileMovesBothBackAndLeavesAAsItWas) {
  MeshData a, b;
  ASSERT_TRUE(model::MakeBoxMesh(true, &a, -1, -1, -1, 1, 1, 1, compiler::kCompilerFvf, 0xffffffffu));
  ASSERT_TRUE(model::MakeSphereMesh(true, &b, 0, 0, 0, 1, 6, 6, compiler::kCompilerFvf, 0xffffffffu));  // a strip
  const std::vector<uint8_t> before = VertexBytes(&a);
  const model::Matrix turned = gu::MatrixRotationY(0.7f) * gu::MatrixTranslation(0.3f, 0.1f, 0);
  compiler::CCSG csg;
  EXPECT_FALSE(csg.PerformCSGDifference(&a, turned, &b, turned));
  EXPECT_FALSE(csg.PerformCSGClip(&a, turned, &b, turned));
  EXPECT_EQ(VertexBytes(&a), before);
  EXPECT_FALSE(csg.PerformCSGDifference(nullptr, turned, &b, turned));
  EXPECT_FALSE(csg.PerformCSGBoxCut(&a, turned, nullptr, turned));
  EXPECT_FALSE(compiler::PerformCSG(&a, turned, &b, turned, 5));
  // B's positions came back within rounding.
  const auto* v = reinterpret_cast<const CompilerVertex*>(b.vertices);
  EXPECT_NEAR(v[0].position.y, 1.0f, 1e-5f);
}

TEST(CSGHelpersTest, RebuildMergesIdenticalRecords) {
  MeshData mesh;
  ASSERT_TRUE(model::SetupMeshData(&mesh, compiler::kCompilerFvf, 3, 3));
  std::vector<CompilerVertex> records(6);
  for (int i = 0; i < 6; ++i) records[i].position = {static_cast<float>(i), 0, 0};
  records[3] = records[0];
  records[4] = records[1];
  ASSERT_TRUE(compiler::RebuildMeshFromRecords(&mesh, records));
  EXPECT_EQ(mesh.vertexCount, 4);
  EXPECT_EQ(mesh.indexCount, 6);
  const uint16_t expected[6] = {0, 1, 2, 0, 1, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(mesh.indices[i], expected[i]);
  std::vector<CompilerVertex> same(3);
  ASSERT_TRUE(compiler::RebuildMeshFromRecords(&mesh, same));
  EXPECT_EQ(mesh.vertexCount, 2);
  EXPECT_EQ(mesh.indices[0], 0);
  EXPECT_EQ(mesh.indices[1], 1);
  EXPECT_EQ(mesh.indices[2], 0);
  EXPECT_EQ(mesh.drawPrimitiveCount, 1);
}

TEST(CSGHelpersTest, ResultsTooLargeForAMeshLeaveItAsItWas) {
  MeshData mesh;
  ASSERT_TRUE(model::MakeBoxMesh(true, &mesh, 0, 0, 0, 1, 1, 1, compiler::kCompilerFvf, 0xffffffffu));
  const std::vector<uint8_t> before = VertexBytes(&mesh);
  // 65,538 records are refused; 65,535 distinct ones fit (each vertex
  // needs an index, so the index limit also keeps the vertices in range).
  std::vector<CompilerVertex> records(65538);
  for (size_t i = 0; i < records.size(); ++i) records[i].position = {static_cast<float>(i), 1, 0};
  EXPECT_FALSE(compiler::RebuildMeshFromRecords(&mesh, records));
  EXPECT_EQ(VertexBytes(&mesh), before);
  EXPECT_EQ(mesh.indexCount, 36);
  records.resize(65535);
  EXPECT_TRUE(compiler::RebuildMeshFromRecords(&mesh, records));
  EXPECT_EQ(mesh.vertexCount, 65535);
}

TEST_F(CSGTest, AnOperationWhoseResultDoesNotFitChangesNothing) {
  // A holds 65,520 indices of separate triangles on one plane; its union
  // with a box apart from it needs 36 more than a mesh can hold.
  MeshData a, b;
  std::vector<CompilerVertex> records;
  for (int i = 0; i < 21840; ++i) {
    const float x = static_cast<float>(i % 150) * 2.0f, z = static_cast<float>(i / 150) * 2.0f;
    CompilerVertex v[3];
    v[0].position = {x, 0, z};
    v[1].position = {x, 0, z + 1};
    v[2].position = {x + 1, 0, z};
    records.insert(records.end(), v, v + 3);
  }
  ASSERT_TRUE(model::SetupMeshData(&a, compiler::kCompilerFvf, 3, 3));
  ASSERT_TRUE(compiler::RebuildMeshFromRecords(&a, records));
  ASSERT_TRUE(model::MakeBoxMesh(true, &b, -50, -1, -50, -10, 1, -10, compiler::kCompilerFvf, 0xffffffffu));
  model::CalculateMeshBounds(&a);
  const std::vector<uint8_t> before = VertexBytes(&a);
  const int32_t indices = a.indexCount;
  const model::Matrix place = gu::MatrixTranslation(3, 0, 0);
  compiler::CCSG csg;
  EXPECT_FALSE(csg.PerformCSGUnion(&a, place, &b, gu::MatrixIdentity()));
  EXPECT_EQ(a.indexCount, indices);
  EXPECT_EQ(VertexBytes(&a), before);
}

TEST_F(CSGTest, TheCarvedHoleShowsOnTheDevice) {
  objects::MakeObjectBox(1, 4);
  objects::PositionObject(1, 0, 0, 10);
  objects::MakeObjectCylinder(2, 2);  // radius 1
  objects::ScaleObject(2, 100, 400, 100);
  objects::RotateObject(2, 90, 0, 0);  // its axis along the view
  objects::PositionObject(2, 0, 0, 10);
  AsList(2);
  objects::SetObjectUpdateOff(2);  // B is not drawn
  testsupport::PaintObject(1, 0x00FF0000u);
  testsupport::SurfaceImage before = testsupport::RunObjectFrames(1, 0xFF000000u | objscene::kBackground);
  EXPECT_EQ(testsupport::PixelOfPoint(before, {0, 0, 8}), 0xFF0000u);
  objects::PerformObjectCSGDifference(1, 2);
  testsupport::PaintObject(1, 0x00FF0000u);
  testsupport::SurfaceImage after = testsupport::RunObjectFrames(1, 0xFF000000u | objscene::kBackground);
  // Through the hole: the background; beside it: the cube's front.
  EXPECT_EQ(testsupport::PixelOfPoint(after, {0, 0, 8}), objscene::kBackground);
  EXPECT_EQ(testsupport::PixelOfPoint(after, {0, 1.6f, 8}), 0xFF0000u);
  EXPECT_EQ(testsupport::PixelOfPoint(after, {1.6f, 0, 8}), 0xFF0000u);
}

}  // namespace
