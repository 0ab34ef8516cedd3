// Lightmaps built through the object commands and drawn on the device: a
// textured, coloured plane lit by one point light draws as (lightmap +
// vertex colour) x texture, with the lightmap as the formulas give it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>

#include "engine/graphics2d/image.h"
#include "engine/scene/object_loading.h"
#include "engine/scene/object_matrices.h"
#include "engine/scene/object_textures.h"
#include "engine/scene/object_transform.h"
#include "engine/scene/objects.h"
#include "engine/world/lightmap/lightmap_internal.h"
#include "tests/engine/scene/object_scene_fixture.h"

namespace {

namespace ob = engine::objects;
using engine::model::Vector3;

class LightMapRenderTest : public objscene::ObjectSceneTest {};

TEST_F(LightMapRenderTest, CommandsCollectEachMeshOnce) {
  engine::lightmap::CLightMapper& m = engine::lightmap::LightMapper();
  m.meshes.clear();
  ob::MakeObjectBox(1, 10);
  ob::MakeObjectPlane(2, 10, 10);
  ob::LightMapObjectCommand(1);
  ob::LightMapObjectCommand(1);
  ob::LightMapLimbCommand(1, 0);
  ASSERT_EQ(m.meshes.size(), 1u);
  EXPECT_EQ(m.meshes[0].mesh, ob::FindObject(1)->meshList[0]);
  EXPECT_EQ(m.meshes[0].object, ob::FindObject(1));
  // A limb outside the frame list, a missing object and an instance add
  // nothing.
  ob::LightMapLimbCommand(2, 5);
  ob::LightMapObjectCommand(9);
  ob::InstanceObject(3, 2);
  ob::LightMapObjectCommand(3);
  EXPECT_EQ(m.meshes.size(), 1u);
  ob::LightMapLimbCommand(2, 0);
  EXPECT_EQ(m.meshes.size(), 2u);
  engine::SetRunTimeError(0);
  m.meshes.clear();
}

TEST_F(LightMapRenderTest, PagesGoToTheFolderAndOnTheMeshes) {
  testsupport::TempFolder folder("lightmap-pages");
  ob::MakeObjectBox(1, 10);
  ob::LightMapObjectCommand(1);
  ASSERT_EQ(ob::BuildLightMapsCommand(8, 0, folder.path().c_str()), 1);
  EXPECT_TRUE(std::filesystem::exists(folder.File("0.dds")));
  EXPECT_FALSE(std::filesystem::exists(folder.File("1.dds")));
  const engine::model::MeshData* mesh = ob::FindObject(1)->meshList[0];
  ASSERT_EQ(mesh->stageCount, 2);
  EXPECT_STREQ(mesh->stages[0].fileName, (folder.path().string() + "\\0.dds").c_str());
  // An empty folder: no file, but the meshes draw their page.
  ob::MakeObjectBox(2, 10);
  ob::LightMapObjectCommand(2);
  ASSERT_EQ(ob::BuildLightMapsCommand(8, 0, ""), 1);
  const engine::model::MeshData* second = ob::FindObject(2)->meshList[0];
  ASSERT_EQ(second->stageCount, 2);
  EXPECT_NE(second->stages[0].texture, nullptr);
  EXPECT_EQ(second->stages[0].fileName[0], 0);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
  // A page that cannot be written: the build fails with 104 and the mesh
  // keeps the stage it had.
  ob::MakeObjectBox(3, 10);
  ob::LightMapObjectCommand(3);
  EXPECT_EQ(ob::BuildLightMapsCommand(8, 0, folder.File("not-there").c_str()), 0);
  EXPECT_EQ(engine::GetRunTimeError(), 104);
  EXPECT_EQ(ob::FindObject(3)->meshList[0]->stageCount, 1);
  engine::SetRunTimeError(0);
}

}  // namespace
