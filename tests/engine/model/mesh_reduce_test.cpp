// Mesh reduction with its skirt, the cleaning steps under it, and block
// meshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <tuple>
#include <vector>

#include "engine/model/matrices.h"
#include "engine/model/mesh_data.h"
#include "engine/model/mesh_reduce.h"
#include "engine/model/primitives.h"
#include "platform/gfxutil/mesh_simplify.h"

namespace {

using namespace engine::model;
using namespace platform::gfxutil;

const float* At(const MeshData& m, int32_t n) {
  return reinterpret_cast<const float*>(m.vertices + static_cast<size_t>(n) * m.vertexSize);
}

// A height field of columns x rows vertices one unit apart in x and z, with
// a bump in the middle, as 16-bit indexed triangles (position only).
void MakeGrid(MeshData* mesh, int32_t columns, int32_t rows) {
  ASSERT_TRUE(SetupMeshData(mesh, 0x002, columns * rows, 6 * (columns - 1) * (rows - 1)));
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c) {
      float* p = reinterpret_cast<float*>(mesh->vertices + static_cast<size_t>(r * columns + c) * mesh->vertexSize);
      p[0] = static_cast<float>(c);
      p[1] = std::sin(0.7f * c) * std::cos(0.5f * r) * 0.3f;
      p[2] = static_cast<float>(r);
    }
  int32_t k = 0;
  for (int32_t r = 0; r + 1 < rows; ++r)
    for (int32_t c = 0; c + 1 < columns; ++c) {
      const uint16_t a = static_cast<uint16_t>(r * columns + c), b = static_cast<uint16_t>(a + 1),
                     d = static_cast<uint16_t>(a + columns), e = static_cast<uint16_t>(d + 1);
      for (uint16_t i : {a, d, b, b, d, e}) mesh->indices[k++] = i;
    }
  mesh->primitiveType = 4;
  mesh->drawVertexCount = mesh->vertexCount;
  mesh->drawPrimitiveCount = mesh->indexCount / 3;
}

struct Split {
  int32_t surface = 0, skirt = 0, skirtTriangles = 0;
};

// The reduced surface's vertices come first, then the skirt's at y = -1;
// every face names a vertex of the mesh and none repeats one.
Split CheckReduced(const MeshData& m) {
  Split s;
  while (s.surface < m.vertexCount && At(m, s.surface)[1] != -1.0f) ++s.surface;
  s.skirt = m.vertexCount - s.surface;
  EXPECT_EQ(m.drawPrimitiveCount * 3, m.indexCount);
  for (int32_t f = 0; f < m.indexCount / 3; ++f) {
    const uint16_t* i = m.indices + 3 * f;
    EXPECT_TRUE(i[0] < m.vertexCount && i[1] < m.vertexCount && i[2] < m.vertexCount);
    EXPECT_TRUE(i[0] != i[1] && i[1] != i[2] && i[0] != i[2]) << "face " << f;
    if (i[0] >= s.surface) ++s.skirtTriangles;
  }
  return s;
}

TEST(MeshReduce, ReducedToTheCountWithBordersAndSkirt) {
  MeshData grid;
  MakeGrid(&grid, 10, 10);
  const std::vector<uint8_t> before(grid.vertices, grid.vertices + 100 * grid.vertexSize);
  std::set<std::tuple<float, float, float>> border;
  for (int32_t v = 0; v < 100; ++v) {
    const float* p = At(grid, v);
    if (p[0] == 0 || p[0] == 9 || p[2] == 0 || p[2] == 9) border.insert({p[0], p[1], p[2]});
  }

  struct Case {
    int32_t target;
    int32_t lowest, highest;  // the surface's vertex count lies within
  } cases[] = {{60, 36, 60}, {1, 36, 60}, {100000, 100, 100}};
  int32_t minimum = -1;
  for (const Case& c : cases) {
    MeshData* reduced = nullptr;
    ASSERT_TRUE(ReduceMesh(&grid, c.target, &reduced)) << c.target;
    const Split s = CheckReduced(*reduced);
    EXPECT_GE(s.surface, c.lowest);
    EXPECT_LE(s.surface, c.highest);
    if (c.target == 1) minimum = s.surface;
    // Every border vertex is kept.
    std::set<std::tuple<float, float, float>> kept;
    for (int32_t v = 0; v < s.surface; ++v) kept.insert({At(*reduced, v)[0], At(*reduced, v)[1], At(*reduced, v)[2]});
    for (const auto& b : border) EXPECT_EQ(kept.count(b), 1u);
    // Four sides of 10 copies (corners in two sides each), 9 x 2 triangles a side.
    EXPECT_EQ(s.skirt, 40);
    EXPECT_EQ(s.skirtTriangles, 72);
    // Normals were added for the simplifier.
    EXPECT_EQ(reduced->fvf, 0x012u);
    delete reduced;
  }
  // Below the minimum means the minimum.
  MeshData* atMinimum = nullptr;
  ASSERT_TRUE(ReduceMesh(&grid, minimum, &atMinimum));
  EXPECT_EQ(CheckReduced(*atMinimum).surface, minimum);
  delete atMinimum;
  // The source is untouched.
  EXPECT_EQ(std::memcmp(before.data(), grid.vertices, before.size()), 0);
  EXPECT_FALSE(ReduceMesh(&grid, 10, nullptr));
}

TEST(MeshReduce, LongSidesKeepTheirFirstEntriesAndNothingUnwrittenIsDrawn) {
  // 250 vertices along x: the sides at minimum and maximum z keep 199 each.
  MeshData strip;
  MakeGrid(&strip, 250, 3);
  MeshData* reduced = nullptr;
  ASSERT_TRUE(ReduceMesh(&strip, 100000, &reduced));
  const Split s = CheckReduced(*reduced);
  EXPECT_EQ(s.surface, 750);
  EXPECT_EQ(s.skirt, 199 + 3 + 199 + 3);
  EXPECT_EQ(s.skirtTriangles, 2 * (198 + 2 + 198 + 2));
  EXPECT_EQ(reduced->indexCount, 6 * 249 * 2 + 6 * (198 + 2 + 198 + 2));
  delete reduced;
}

TEST(MeshReduce, SkirtPastSixteenBitVertexNumbersIsRefused) {
  // 21845 separate triangles: 65535 vertices, all on borders.
  MeshData soup;
  constexpr int32_t kTriangles = 21845;
  ASSERT_TRUE(SetupMeshData(&soup, 0x002, 3 * kTriangles, 3 * kTriangles));
  for (int32_t t = 0; t < kTriangles; ++t) {
    const float x = static_cast<float>(t);
    const float corners[9] = {x, 0, 0, x + 0.5f, 0, 1, x + 0.75f, 0, 0};
    std::memcpy(soup.vertices + static_cast<size_t>(3 * t) * soup.vertexSize, corners, sizeof corners);
    for (int k = 0; k < 3; ++k) soup.indices[3 * t + k] = static_cast<uint16_t>(3 * t + k);
  }
  soup.drawVertexCount = soup.vertexCount;
  soup.drawPrimitiveCount = kTriangles;
  MeshData* reduced = nullptr;
  EXPECT_FALSE(ReduceMesh(&soup, 100000, &reduced));
  EXPECT_EQ(reduced, nullptr);
}

TEST(MeshSimplify, CleanWeldAndValidity) {
  // Two faces back to back on three vertices, and a duplicate of vertex 0.
  MeshPtr mesh = Mesh::CreateFVF(2, 4, 0, 0x002);
  ASSERT_TRUE(mesh);
  const float p[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0};
  std::memcpy(mesh->LockVertexBuffer(), p, sizeof p);
  const uint32_t faces[6] = {0, 1, 2, 3, 2, 1};
  for (uint32_t k = 0; k < 6; ++k) mesh->SetIndex(k, faces[k]);
  EXPECT_TRUE(ValidMesh(*mesh));

  MeshPtr welded = WeldVertices(*mesh);
  ASSERT_TRUE(welded);
  EXPECT_EQ(welded->GetNumVertices(), 3u);
  EXPECT_EQ(welded->Index(3), 0u);

  MeshPtr cleaned = CleanMeshBackFacing(*welded);
  ASSERT_TRUE(cleaned);
  EXPECT_EQ(cleaned->GetNumVertices(), 6u);
  std::set<uint32_t> used;
  for (uint32_t k = 0; k < 6; ++k) used.insert(cleaned->Index(k));
  EXPECT_EQ(used.size(), 6u);  // the faces share no vertex any more

  struct Case {
    uint32_t a, b, c;
    bool valid;
  } cases[] = {{0, 1, 2, true}, {0, 1, 3, true}, {0, 1, 4, false}, {0, 0, 2, false}, {2, 1, 2, false}};
  for (const Case& c : cases) {
    mesh->SetIndex(3, c.a);
    mesh->SetIndex(4, c.b);
    mesh->SetIndex(5, c.c);
    EXPECT_EQ(ValidMesh(*mesh), c.valid) << c.a << " " << c.b << " " << c.c;
  }
}

TEST(MeshSimplify, ProgressiveMeshRange) {
  MeshData grid;
  MakeGrid(&grid, 8, 8);
  MeshPtr mesh = CreateD3DXMeshFromMesh(&grid, nullptr, 0);
  ASSERT_TRUE(mesh);
  auto pm = ProgressiveMesh::Create(*mesh);
  ASSERT_TRUE(pm);
  EXPECT_EQ(pm->GetMaxVertices(), 64u);
  EXPECT_GE(pm->GetMinVertices(), 28u);  // the border
  EXPECT_LT(pm->GetMinVertices(), 64u);
  for (uint32_t target : {1u, 30u, 40u, 50u, 64u, 1000u}) {
    ASSERT_TRUE(pm->SetNumVertices(target));
    const uint32_t expected = std::clamp(target, pm->GetMinVertices(), 64u);
    EXPECT_LE(pm->GetNumVertices(), expected) << target;
    MeshPtr level = pm->CloneMesh();
    ASSERT_TRUE(level);
    EXPECT_EQ(level->GetNumVertices(), pm->GetNumVertices());
    EXPECT_TRUE(ValidMesh(*level));
    if (target <= pm->GetMinVertices()) {
      EXPECT_EQ(pm->GetNumVertices(), pm->GetMinVertices());
    }
  }
  EXPECT_FALSE(pm->SetNumVertices(0));
}

// The sides of a block mesh by their normals.
std::vector<std::tuple<float, float, float>> SideNormals(const MeshData& m) {
  std::vector<std::tuple<float, float, float>> normals;
  for (int32_t v = 0; v < m.vertexCount; v += 4) normals.emplace_back(At(m, v)[3], At(m, v)[4], At(m, v)[5]);
  return normals;
}

TEST(BlockMesh, ClosedBoxGivesOneBlock) {
  MeshData box;
  ASSERT_TRUE(MakeBoxMesh(true, &box, -15, -15, -15, 15, 15, 15, 0x112, 0));
  MakeBlockMeshFromMesh(&box, 0, 0, 3, 1, 3);
  EXPECT_EQ(box.vertexCount, 24);
  EXPECT_EQ(box.indexCount, 36);
  EXPECT_EQ(box.drawPrimitiveCount, 12);
  EXPECT_TRUE(box.geometryChanged);
  ASSERT_TRUE(CalculateMeshBounds(&box));
  EXPECT_EQ(box.bounds.boundsMin.x, -15.0f);
  EXPECT_EQ(box.bounds.boundsMax.y, 15.0f);
  EXPECT_EQ(box.bounds.boundsMax.z, 15.0f);
  // Written in the order minimum z, maximum z, maximum y, minimum y,
  // maximum x, minimum x.
  using N = std::tuple<float, float, float>;
  EXPECT_EQ(SideNormals(box), (std::vector<N>{{0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}}));
  EXPECT_EQ(std::vector<uint16_t>(box.indices, box.indices + 6), (std::vector<uint16_t>{0, 1, 2, 2, 3, 0}));

  // Counts above 50 leave the mesh as it was.
  const std::vector<uint8_t> kept(box.vertices, box.vertices + 24 * box.vertexSize);
  MakeBlockMeshFromMesh(&box, 0, 0, 51, 1, 3);
  EXPECT_EQ(box.vertexCount, 24);
  EXPECT_EQ(std::memcmp(kept.data(), box.vertices, kept.size()), 0);
}

TEST(BlockMesh, ColumnThatNoRayHitsOpensAHole) {
  // Two boxes with a gap in the middle column of a 3 x 1 x 3 grid.
  MeshData left, right, both;
  ASSERT_TRUE(MakeBoxMesh(true, &left, -15, -15, -15, -5, 15, 15, 0x112, 0));
  ASSERT_TRUE(MakeBoxMesh(true, &right, 5, -15, -15, 15, 15, 15, 0x112, 0));
  ASSERT_TRUE(SetupMeshData(&both, 0x112, 48, 72));
  std::memcpy(both.vertices, left.vertices, 24 * static_cast<size_t>(left.vertexSize));
  std::memcpy(both.vertices + 24 * static_cast<size_t>(left.vertexSize), right.vertices,
              24 * static_cast<size_t>(right.vertexSize));
  for (int k = 0; k < 36; ++k) {
    both.indices[k] = left.indices[k];
    both.indices[36 + k] = static_cast<uint16_t>(right.indices[k] + 24);
  }
  both.drawVertexCount = 48;
  both.drawPrimitiveCount = 24;
  MakeBlockMeshFromMesh(&both, 0, 0, 3, 1, 3);
  // Two blocks, each with all six sides: the gap is carved through.
  EXPECT_EQ(both.vertexCount, 48);
  EXPECT_EQ(both.indexCount, 72);
  // The left block's maximum-x face lies at the gap.
  bool wall = false;
  for (int32_t v = 0; v < both.vertexCount; v += 4) wall = wall || (At(both, v)[3] == 1.0f && At(both, v)[0] == -5.0f);
  EXPECT_TRUE(wall);
}

TEST(BlockMesh, CellFacesStayInsideTheMesh) {
  MeshData mesh;
  ASSERT_TRUE(SetupMeshData(&mesh, 0x112, 8, 12));
  int32_t v = 0, k = 0;
  EXPECT_TRUE(AddCellFacesToMesh(&mesh, &v, &k, 0, 0, 0, 1, 1, 1, 0, true, false, false, false, false, true));
  EXPECT_EQ(v, 8);
  EXPECT_EQ(k, 12);
  // Minimum z first, then minimum x.
  EXPECT_EQ(At(mesh, 0)[5], -1.0f);
  EXPECT_EQ(At(mesh, 4)[3], -1.0f);
  EXPECT_FALSE(AddCellFacesToMesh(&mesh, &v, &k, 0, 0, 0, 1, 1, 1, 0, true, false, false, false, false, false));
  EXPECT_EQ(v, 8);
}

}  // namespace
