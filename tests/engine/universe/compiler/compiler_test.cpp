// The staged compiler: reading meshes, hidden-surface removal between two
// meshes, the BSP stage, and the output fanned per leaf or from every face.
#include "engine/universe/compiler/compiler.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/model/primitives.h"
#include "platform/gfxutil/maths.h"
#include "tests/engine/universe/compiler/compiler_shapes.h"

namespace {

using namespace engine::compiler;
using compilertest::Soup;
using engine::model::MeshData;

const engine::model::Matrix kIdentity = platform::gfxutil::MatrixIdentity();

void MakeBox(MeshData* mesh, float x0, float y0, float z0, float x1, float y1, float z1) {
  // ASSERT_TRUE needs a function that returns void, and on failure it leaves only this helper; the
  // calling test carries on with the mesh as it stands.
  ASSERT_TRUE(engine::model::MakeBoxMesh(true, mesh, x0, y0, z0, x1, y1, z1, kCompilerFvf, 0xffffffffu));
}

// Every vertex's u set to a tag, to tell the meshes' faces apart.
void Tag(MeshData* mesh, float tag) {
  // The cast holds because the meshes tagged here are built with kCompilerFvf, so their records
  // have the layout of CompilerVertex.
  auto* v = reinterpret_cast<CompilerVertex*>(mesh->vertices);
  for (int i = 0; i < mesh->vertexCount; ++i) v[i].u = tag;
}

// With the BSP stage off, the result of the hidden-surface stage stays in meshes[0], where the
// tests read it.
void HiddenSurfaceOnly(cCompiler* c) {
  c->hsrStage = true;
  c->bspOptions.stageFlag = false;
}

float Area(const cMesh& mesh) {
  float area = 0;
  // The list holds cPolygon pointers; the downcast relies on each one being a cFace, which alone
  // is asked for its area.
  for (int i = 0; i < mesh.polygonCount; ++i) area += static_cast<const cFace*>(mesh.polygons[i])->GetFaceArea();
  return area;
}

TEST(CompilerTest, OneMeshHasNoHiddenSurfaces) {
  MeshData box;
  MakeBox(&box, -1, -1, -1, 1, 1, 1);
  cCompiler c;
  HiddenSurfaceOnly(&c);
  ASSERT_TRUE(c.CompileMeshes(&box, kIdentity, nullptr, kIdentity));
  EXPECT_EQ(c.currentStage, 6);  // the flags of the empty stages are on
  // Block 0 holds the counts of hidden-surface removal and block -1 those of reading the meshes,
  // so a lone mesh shows up only in the second.
  HSRStats stats;
  c.GetCompilerStats(0, &stats);
  EXPECT_EQ(stats.meshes + stats.polygonsIn + stats.polygonsOut + stats.polygonsRemoved, 0);
  CompileStats read;
  c.GetCompilerStats(-1, &read);
  EXPECT_EQ(read.meshes, 1);
  EXPECT_EQ(read.polygons, 12);
  ASSERT_EQ(c.meshes.size(), 1u);
  EXPECT_EQ(c.meshes[0]->polygonCount, 12);
  const auto* face = static_cast<const cFace*>(c.meshes[0]->polygons[0]);
  EXPECT_NEAR(face->faceNormal.Length(), 1.0f, 1e-5f);
}

TEST(CompilerTest, OverlappingCubesKeepTheirOutsideSurfaces) {
  MeshData a, b;
  MakeBox(&a, -1, -1, -1, 1, 1, 1);
  MakeBox(&b, 0, -1, -1, 2, 1, 1);  // overlapping by half the width, tops coplanar
  Tag(&b, 5);
  cCompiler c;
  HiddenSurfaceOnly(&c);
  ASSERT_TRUE(c.CompileMeshes(&a, kIdentity, &b, kIdentity));
  ASSERT_NE(c.meshes[0], nullptr);
  // Two separate cubes have 2 x 24 = 48 of surface. Each loses the 2 x 2 end buried in the other
  // (8), and the four 1 x 2 strips they share count once instead of twice (8), which leaves 32.
  const cMesh& result = *c.meshes[0];
  // The surface of the union box (3 x 2 x 2), with no face twice.
  EXPECT_NEAR(Area(result), 32.0f, 1e-3f);
  for (int i = 0; i < result.polygonCount; ++i) {
    const cPolygon& p = *result.polygons[i];
    // The mean of a convex polygon's corners lies within it, so one point tells which region the
    // face is in. The 0.01 margins below keep faces on the boundary planes out of the checks.
    CompilerVector3 centre;
    for (int k = 0; k < p.vertexCount; ++k) centre += p.P(k);
    centre /= static_cast<float>(p.vertexCount);
    // Inside the other cube: nothing. On the shared surfaces: the second
    // cube's copy.
    EXPECT_FALSE(centre.x > 0.01f && centre.x < 0.99f && std::fabs(centre.y) < 0.99f && std::fabs(centre.z) < 0.99f);
    if (centre.x > 0.01f && centre.x < 0.99f) {
      EXPECT_EQ(p.vertices[0].u, 5.0f);
    }
  }
  HSRStats stats;
  c.GetCompilerStats(0, &stats);
  EXPECT_EQ(stats.meshes, 2);
  EXPECT_EQ(stats.polygonsIn, 24);
  EXPECT_EQ(stats.polygonsOut, result.polygonCount);
  EXPECT_EQ(stats.polygonsRemoved, stats.polygonsIn - stats.polygonsOut);
}

TEST(CompilerTest, MeshesApartAreNeverClipped) {
  MeshData a, b;
  MakeBox(&a, -1, -1, -1, 1, 1, 1);
  // Only x separates the boxes, by 0.21; their y and z ranges are the same.
  MakeBox(&b, 1.21f, -1, -1, 3, 1, 1);
  cCompiler c;
  HiddenSurfaceOnly(&c);
  ASSERT_TRUE(c.CompileMeshes(&a, kIdentity, &b, kIdentity));
  HSRStats stats;
  c.GetCompilerStats(0, &stats);
  EXPECT_EQ(stats.polygonsRemoved, 0);
  EXPECT_EQ(stats.polygonsOut, 24);
}

TEST(CompilerTest, OutputFansFacesPerLeafOrOnce) {
  // The wall's plane cuts the floor: with a candidate limit of 1 the floor
  // is listed in the leaves on both sides.
  Soup soup;
  // The floor goes in first so that it is face 0 below. The wall starts at y = 1 and never touches
  // it; only the wall's plane, x = 0, runs through the floor's middle.
  soup.Add({{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}}, {0, 1, 0});
  soup.Add({{0, 1, -1}, {0, 2, -1}, {0, 2, 1}, {0, 1, 1}}, {1, 0, 0});
  cCompiler c;
  c.tree = new cBSPTree;
  BSPTreeOptions options;
  options.candidateLimit = 1;
  c.tree->SetTreeOptions(options);
  c.tree->AddPolygons(soup.data(), soup.count(), true);
  ASSERT_EQ(c.tree->BuildBSPTree(), 0);
  ASSERT_TRUE(c.BuildCompilerOutput(false));
  ASSERT_EQ(c.outputCount, 12);
  // A quad becomes (0, 1, 2) and (0, 2, 3).
  const cBSPFace* floor = c.tree->GetFace(0);
  const int order[6] = {0, 1, 2, 0, 2, 3};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(c.output[k].position, floor->P(order[k]));
  // True writes a fan for each leaf that lists a face: two quads written once gave 2 x 6 = 12
  // records, and the floor's second leaf adds 6.
  ASSERT_TRUE(c.BuildCompilerOutput(true));
  EXPECT_EQ(c.outputCount, 18);  // the floor twice
  c.ReleaseCompiler();
  EXPECT_EQ(c.tree, nullptr);
  EXPECT_EQ(c.outputCount, 0);
}

TEST(CompilerTest, OutputGrowsPastHalfAMillionRecords) {
  // One convex face of 200,000 corners fans into 199,998 triangles.
  Soup soup;
  // The face starts without corners, since so many cannot sensibly be listed; AddVertices then
  // makes room for them.
  cFace* disc = soup.Add({}, {0, 1, 0});
  constexpr int kCorners = 200000;
  ASSERT_EQ(disc->AddVertices(kCorners), 0);
  for (int k = 0; k < kCorners; ++k) {
    // The angle runs backwards so that the corners wind to match the normal: from (1, 0, 0)
    // towards (0, 0, -1) the cross product points along +y.
    const float a = -6.2831853f * static_cast<float>(k) / kCorners;
    disc->vertices[k] = CompilerVertex({std::cos(a), 0, std::sin(a)});
  }
  cCompiler c;
  c.tree = new cBSPTree;
  c.tree->SetTreeOptions(BSPTreeOptions());
  c.tree->AddPolygons(soup.data(), soup.count(), true);
  ASSERT_EQ(c.tree->BuildBSPTree(), 0);
  // 3 x 199,998 is 599,994 records. The last triangle of the fan is (0, 199998, 199999), so the
  // final record must be the last corner.
  ASSERT_TRUE(c.BuildCompilerOutput(true));
  EXPECT_EQ(c.outputCount, 3 * (kCorners - 2));
  EXPECT_EQ(c.output.back().position, disc->P(kCorners - 1));
}

TEST(CompilerTest, MeshesTheCompilerCannotRead) {
  MeshData strip;
  ASSERT_TRUE(engine::model::MakeSphereMesh(true, &strip, 0, 0, 0, 1, 4, 4, kCompilerFvf, 0xffffffffu));
  cCompiler c;
  EXPECT_FALSE(c.CompileMeshes(&strip, kIdentity, nullptr, kIdentity));
  MeshData box;
  MakeBox(&box, -1, -1, -1, 1, 1, 1);
  box.indices[7] = 24;  // one past the vertices
  EXPECT_FALSE(c.CompileMeshes(&box, kIdentity, nullptr, kIdentity));
  // The same compiler has now failed twice, and neither failure may leave a mesh behind in it.
  EXPECT_TRUE(c.meshes.empty());
  EXPECT_FALSE(c.CompileMeshes(nullptr, kIdentity, nullptr, kIdentity));
}

TEST(CompilerTest, OptionBlocks) {
  cCompiler c;
  EXPECT_EQ(c.GetCompilerOption(0, nullptr), 1);
  BSPTreeOptions options;
  c.GetCompilerOption(2, &options);
  EXPECT_EQ(options.candidateLimit, 60);
  EXPECT_FLOAT_EQ(options.splitWeight, 3.0f);
  EXPECT_TRUE(options.discardBackFaces);
  // The block read above is a copy, so the new limit reaches the compiler only through
  // SetCompilerOption.
  options.candidateLimit = 7;
  c.SetCompilerOption(2, &options);
  EXPECT_EQ(c.bspOptions.candidateLimit, 7);
  // Option values are passed by address, even a single bool. The numbers count from 0, so 5 is the
  // sixth stage's flag and 1 the second stage's block.
  const bool off = false;
  EXPECT_EQ(c.SetCompilerOption(5, &off), 0);
  EXPECT_FALSE(c.stageSix);
  EXPECT_EQ(c.SetCompilerOption(9, &off), 0);
  StageTwoOptions two;
  c.GetCompilerOption(1, &two);
  EXPECT_FALSE(two.flag);
  EXPECT_EQ(two.last, -1);
}

}  // namespace
