// The openings of an area's mesh found by the BSP compiler.
#include <gtest/gtest.h>

#include "engine/model/mesh_data.h"
#include "engine/model/mesh_geometry.h"
#include "engine/model/matrices.h"
#include "engine/model/primitives.h"
#include "engine/universe/universe.h"

namespace {

namespace uni = engine::universe;
using engine::model::MeshData;

// Two boxes side by side with a gap between them, as one mesh.
void TwoBoxes(MeshData* mesh) {
  MeshData second;
  ASSERT_TRUE(engine::model::MakeBoxMesh(true, mesh, 0, 0, 0, 40, 100, 100, 0x112, 0));
  ASSERT_TRUE(engine::model::MakeBoxMesh(true, &second, 60, 0, 0, 100, 100, 100, 0x112, 0));
  ASSERT_TRUE(engine::model::AddMeshToMesh(mesh, &second));
  engine::model::CalculateMeshBounds(mesh);
}

TEST(UniverseBspTest, FourCorneredOpeningsWithinTheMeshBecomePortalFaces) {
  MeshData mesh;
  TwoBoxes(&mesh);
  uni::UniverseAreaData area;
  area.meshes.push_back(&mesh);
  uni::FindAreaPortalsByBSP(&area);
  EXPECT_GT(area.portalFaceCount, 0);
  EXPECT_LE(static_cast<int32_t>(area.portalFaces.size()), area.portalFaceCount);
  for (const uni::UniverseFaceData& face : area.portalFaces) {
    for (const uni::UniverseBoxVertex& v : face.corner) {
      EXPECT_GE(v.position.x, -1.0f);
      EXPECT_LE(v.position.x, 101.0f);
      EXPECT_GE(v.position.y, -1.0f);
      EXPECT_LE(v.position.y, 101.0f);
      EXPECT_EQ(v.colour, 0xffff0000u);
    }
  }
  // An area with openings takes no walls.
  mesh.universeWallKind = 2;
  mesh.bounds.boundsMin = {0, 0, 0};
  area.centre = {50, 50, 50};
  area.halfSize = {50, 50, 50};
  uni::AssignAreaWallMeshes(&area);
  for (const uni::UniverseFaceData& face : area.faces) EXPECT_EQ(face.wallKind, 0);

  // A transparent mesh is left alone.
  uni::UniverseAreaData glass;
  mesh.transparency = 1;
  glass.meshes.push_back(&mesh);
  uni::FindAreaPortalsByBSP(&glass);
  EXPECT_EQ(glass.portalFaceCount, 0);
}

}  // namespace
