// Lightmaps built through the object commands and drawn on the device: a
// textured, coloured plane lit by one point light draws as (lightmap +
// vertex colour) x texture, with the lightmap as the formulas give it, and a
// box of the static world shadows it where the geometry says; a lightmapped
// static world saved draws in another program as it was built.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/graphics2d/image.h"
#include "engine/scene/object_appearance.h"
#include "engine/scene/object_limbs.h"
#include "engine/scene/object_loading.h"
#include "engine/scene/object_matrices.h"
#include "engine/scene/object_meshes.h"
#include "engine/scene/object_textures.h"
#include "engine/scene/object_transform.h"
#include "engine/scene/objects.h"
#include "engine/scene/objects_module.h"
#include "engine/world/lightmap/lightmap_internal.h"
#include "platform/os/files.h"
#include "platform/os/os.h"
#include "tests/engine/scene/object_scene_fixture.h"
#include "tests/support/file_steps.h"
#include "tests/support/x_session.h"

namespace {

namespace ob = engine::objects;
using engine::model::Vector3;

class LightMapRenderTest : public objscene::ObjectSceneTest {};

// Objects 1 to 10, boxes in a row lit from one side and collected: each
// face's triangles come out different, so they need more than the 16
// blocks of 128 x 128 a page holds.
void LightTenBoxesFromOneSide() {
  ob::LightMapLightCommand(0, 15, 20, 150, 255, 200, 100, 100, 0);
  for (int32_t n = 1; n <= 10; ++n) {
    ob::MakeObjectBox(n, 10);
    ob::PositionObject(n, static_cast<float>(n - 5) * 12, 0, 40);
    ob::LightMapObjectCommand(n);
  }
}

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

// Meshes wait on the list until the build: an object deleted, or a static
// world made anew, before then takes its meshes off it.
TEST_F(LightMapRenderTest, MeshesThatGoBeforeTheBuildLeaveTheList) {
  engine::lightmap::CLightMapper& m = engine::lightmap::LightMapper();
  m.meshes.clear();
  ob::MakeObjectBox(1, 10);
  ob::MakeObjectBox(2, 10);
  ob::LightMapObjectCommand(1);
  ob::LightMapObjectCommand(2);
  ob::AddObjectToUniverseCommand(2, 0, 0, 0, 0);
  ob::BuildUniverseCommand();
  ob::LightMapUniverseCommand();
  const size_t withUniverse = m.meshes.size();
  ASSERT_GT(withUniverse, 2u);
  ob::DeleteObject(1);
  EXPECT_EQ(m.meshes.size(), withUniverse - 1);
  ob::MakeUniverse(1000, 1000, 1000);
  ASSERT_EQ(m.meshes.size(), 1u);
  EXPECT_EQ(m.meshes[0].object, ob::FindObject(2));
  EXPECT_EQ(ob::BuildLightMapsCommand(8, 0, ""), 1);
  EXPECT_TRUE(m.meshes.empty());
  engine::SetRunTimeError(0);
}

// Every command that frees a mesh of an object whose meshes wait on the list
// takes the mesh off it: the list names only meshes the object still has, and
// the build reads nothing freed.
TEST_F(LightMapRenderTest, CommandsThatFreeACollectedMeshTakeItOffTheList) {
  engine::lightmap::CLightMapper& m = engine::lightmap::LightMapper();
  const struct {
    const char* name;
    void (*free)();
    size_t left;
  } cases[] = {
      {"RemoveLimb", [] { ob::RemoveLimb(1, 1); }, 1},
      {"ChangeLimbMesh", [] { ob::ChangeLimbMesh(1, 1, 1); }, 1},
      {"MakeEmptyObjectMesh", [] { ob::MakeEmptyObjectMesh(1, 0x112, 3, 3); }, 0},
      {"DeleteMesh of the limb's source: the limb has a copy of its own", [] { ob::DeleteMesh(1); }, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m.meshes.clear();
    ob::MakeObjectBox(2, 4);
    ob::MakeMeshFromObjectNumber(1, 2);
    ob::MakeObjectBox(1, 10);
    ob::AddLimb(1, 1, 1);
    ob::LightMapObjectCommand(1);
    ASSERT_EQ(m.meshes.size(), 2u);
    c.free();
    EXPECT_EQ(m.meshes.size(), c.left);
    const engine::model::ObjectData* object = ob::FindObject(1);
    for (const engine::lightmap::LightMapMeshData& entry : m.meshes) {
      bool held = false;
      for (int32_t f = 0; f < object->frameCount; ++f)
        held = held || (object->frameList[f] != nullptr && object->frameList[f]->mesh == entry.mesh);
      EXPECT_TRUE(held);
    }
    EXPECT_EQ(ob::BuildLightMapsCommand(8, 0, ""), 1);
    ob::DeleteObject(1);
    ob::DeleteObject(2);
    if (ob::MeshExist(1)) ob::DeleteMesh(1);
    engine::SetRunTimeError(0);
  }
}

// A build puts its page first and moves every stage the mesh had one place
// up with its texture: a mesh textured on two stages keeps both, and so does
// a mesh built a second time.
TEST_F(LightMapRenderTest, ABuildKeepsEveryTextureTheMeshHolds) {
  namespace image = engine::image;
  image::MakeImage(1, 4, 4);
  image::MakeImage(2, 4, 4);
  ob::MakeObjectBox(1, 10);
  ob::TextureObjectStage(1, 0, 1);
  ob::TextureObjectStage(1, 1, 2);
  const engine::model::MeshData* mesh = ob::FindObject(1)->meshList[0];
  ASSERT_EQ(mesh->stageCount, 2);
  // The first build puts its page in front of both stages; the second
  // replaces its own page and leaves the mesh's textures where they are. The
  // test holds a reference of its own to the first page: once the second
  // build has replaced it, that reference is the last.
  platform::gfx::Texture* firstPage = nullptr;
  for (int build = 1; build <= 2; ++build) {
    SCOPED_TRACE(build);
    ob::LightMapObjectCommand(1);
    ASSERT_EQ(ob::BuildLightMapsCommand(8, 0, ""), 1);
    ASSERT_EQ(mesh->stageCount, 3);
    ASSERT_NE(mesh->stages[0].texture, nullptr);
    EXPECT_EQ(mesh->stages[0].ownTexture, mesh->stages[0].texture) << "the stage holds its page";
    EXPECT_EQ(mesh->stages[0].texCoordMode, 11);
    if (build == 1) {
      firstPage = mesh->stages[0].texture;
      firstPage->AddRef();
    } else {
      EXPECT_NE(mesh->stages[0].texture, firstPage) << "the second build's page replaces the first";
    }
    EXPECT_EQ(mesh->stages[1].texture, image::GetImageTexture(1));
    EXPECT_EQ(mesh->stages[2].texture, image::GetImageTexture(2));
    for (int32_t s = 0; s < mesh->stageCount; ++s) EXPECT_EQ(mesh->stages[s].stage, s) << "stage " << s;
  }
  ASSERT_NE(firstPage, nullptr);
  EXPECT_EQ(firstPage->Release(), 0u) << "the first page is released";
  engine::SetRunTimeError(0);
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

TEST_F(LightMapRenderTest, LightsOfAMeshComeFromTheStaticWorld) {
  namespace lm = engine::lightmap;
  lm::CLightMapper& m = lm::LightMapper();
  // Two boxes copied into the static world: only the one of shadow mode 3
  // shadows lightmaps.
  ob::MakeObjectBox(2, 8);
  ob::PositionObject(2, 0, 0, 30);
  ob::AddObjectToUniverseCommand(2, 0, 0, 3, 0);
  ob::MakeObjectBox(3, 8);
  ob::PositionObject(3, 20, 0, 30);
  ob::AddObjectToUniverseCommand(3, 0, 0, 0, 0);
  ob::BuildUniverseCommand();
  m.meshes.clear();
  ob::LightMapUniverseCommand();
  ob::LightMapUniverseCommand();
  ASSERT_EQ(m.meshes.size(), 2u);
  EXPECT_EQ(m.meshes[0].object, nullptr);
  EXPECT_NE(m.meshes[0].mesh, m.meshes[1].mesh);
  m.meshes.clear();
  // A light outside every node has node 0; lights in reach of the mesh's box
  // are chosen, with the shadow mode 3 box as their occluder.
  ob::ClearLightMapLightsCommand();
  ob::LightMapLightCommand(10, 0, 60, 100, 255, 255, 255, 100, 1);  // in reach
  ob::LightMapLightCommand(10, 0, 60, 10, 255, 255, 255, 100, 1);   // 30 from the box: too short
  ob::LightMapLightCommand(5000, 0, 0, 6000, 255, 255, 255, 100, 1);
  lm::AssignLightNodes(m);
  EXPECT_EQ(m.lights[2].node, 0);
  lm::SelectMeshLights(m, {-10, -10, 0}, {30, 10, 20});
  ASSERT_EQ(m.meshLights.size(), 2u);
  EXPECT_EQ(m.meshLights[0].light, &m.lights[0]);
  EXPECT_EQ(m.meshLights[1].light, &m.lights[2]);
  ASSERT_EQ(m.meshLights[0].occluders.size(), 1u);
  EXPECT_EQ(m.meshLights[0].occluders[0]->universeShadowMode, 3);
  lm::ClearMeshLights(m);
  ob::ClearLightMapLightsCommand();
  ob::MakeUniverse(3000, 3000, 3000);
}

TEST_F(LightMapRenderTest, FullPagesGoOnToTheNextAndAMeshTooLargeKeepsItsStages) {
  // Boxes lit from one side: each face's triangles come out different, so
  // ten boxes need more than the 16 blocks of 128 x 128 a page holds. A
  // sphere needs more than a fresh page: tried twice, it keeps its stage.
  testsupport::TempFolder folder("lightmap-two");
  ob::ClearLightMapLightsCommand();
  LightTenBoxesFromOneSide();
  ob::MakeObjectSphere(11, 20, 16, 16);
  ob::PositionObject(11, 0, 0, 25);
  ob::LightMapObjectCommand(11);
  ASSERT_EQ(ob::BuildLightMapsCommand(200, 300, folder.path().c_str()), 1);
  EXPECT_EQ(engine::lightmap::LightMapper().texelWidth, 128);
  EXPECT_EQ(engine::lightmap::LightMapper().quality, 255);
  EXPECT_TRUE(std::filesystem::exists(folder.File("0.dds")));
  EXPECT_TRUE(std::filesystem::exists(folder.File("1.dds")));
  const std::string first = folder.path().string() + "\\0.dds";
  EXPECT_STREQ(ob::FindObject(1)->meshList[0]->stages[0].fileName, first.c_str());
  for (int32_t n = 1; n <= 10; ++n) EXPECT_EQ(ob::FindObject(n)->meshList[0]->stageCount, 2);
  EXPECT_STRNE(ob::FindObject(10)->meshList[0]->stages[0].fileName, first.c_str());
  EXPECT_EQ(ob::FindObject(11)->meshList[0]->stageCount, 1);
  ob::ClearLightMapLightsCommand();
}

TEST_F(LightMapRenderTest, ABuildThatCannotWriteAPageReplacesNoneOfItsPages) {
  // Seven pages of an earlier build, the second made read-only: the build
  // needs more than one page, so it meets the read-only one.
  testsupport::TempFolder folder("lightmap-readonly");
  const auto old = [](int n) { return "old page " + std::to_string(n); };
  for (int n = 0; n < 7; ++n) {
    const std::string text = old(n);
    ASSERT_TRUE(platform::os::WriteWholeFile(folder.File(std::to_string(n) + ".dds"), text.data(), text.size()));
  }
  ASSERT_EQ(chmod(folder.File("1.dds").c_str(), 0444), 0);
  ob::ClearLightMapLightsCommand();
  LightTenBoxesFromOneSide();
  engine::SetRunTimeError(0);
  EXPECT_EQ(ob::BuildLightMapsCommand(128, 0, folder.path().c_str()), 0);
  EXPECT_EQ(engine::GetRunTimeError(), 104);
  for (int n = 0; n < 7; ++n) {
    const auto bytes = platform::os::ReadWholeFile(folder.File(std::to_string(n) + ".dds"));
    EXPECT_TRUE(bytes && std::string(bytes->begin(), bytes->end()) == old(n)) << n << ".dds was replaced";
  }
  // No mesh draws a page that is not in its file, and nothing is left beside.
  for (int32_t n = 1; n <= 10; ++n) EXPECT_EQ(ob::FindObject(n)->meshList[0]->stageCount, 1) << n;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 7);
  ob::ClearLightMapLightsCommand();
  engine::SetRunTimeError(0);
}

int Channel(uint32_t colour, int c) { return static_cast<int>((colour >> (16 - 8 * c)) & 255u); }

TEST_F(LightMapRenderTest, LitPlaneDrawsLightMapPlusVertexColourTimesTexture) {
  // A texture of one colour T, a vertex colour C (emissive only), a plane of
  // 40 x 40 at z = 50 whose lit face looks toward +z, and a light behind it.
  constexpr int T[3] = {200, 160, 240};
  constexpr uint32_t kVertexColour = 0x302010u;
  engine::image::MakeImage(1, 4, 4);
  engine::image::LockImage(1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) engine::image::WriteImagePixel(1, y, x, 255, T[0], T[1], T[2]);
  engine::image::UnlockImage(1);
  ob::MakeObjectPlane(1, 40, 40);
  ob::PositionObject(1, 0, 0, 50);
  ob::TextureObject(1, 1);
  testsupport::PaintObject(1, kVertexColour);
  const Vector3 light{4, -3, 75};
  constexpr float kRadius = 60, kColour = 150;
  ob::ClearLightMapLightsCommand();
  ob::LightMapLightCommand(light.x, light.y, light.z, kRadius, kColour, kColour, kColour, 100, 0);
  ob::LightMapObjectCommand(1);
  ASSERT_EQ(ob::BuildLightMapsCommand(64, 0, ""), 1);
  const engine::model::MeshData* mesh = ob::FindObject(1)->meshList[0];
  ASSERT_EQ(mesh->stageCount, 2);
  EXPECT_NE(mesh->stages[0].texture, nullptr);
  const testsupport::SurfaceImage image = Render();
  for (const Vector3 p :
       {Vector3{0, 0, 50}, Vector3{4, -3, 50}, Vector3{-12, 9, 50}, Vector3{13, 12, 50}, Vector3{-14, -15, 50}}) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    const float dx = light.x - p.x, dy = light.y - p.y, dz = light.z - p.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float lit = d < kRadius ? kColour * (1 - d / kRadius) * (1 + dz / d) : 0;
    const uint32_t pixel = testsupport::PixelOfPoint(image, p);
    for (int c = 0; c < 3; ++c) {
      const float sum = std::min(255.0f, lit + static_cast<float>(Channel(kVertexColour, c)));
      EXPECT_NEAR(Channel(pixel, c), sum * static_cast<float>(T[c]) / 255.0f, 10.0) << "channel " << c;
    }
  }
  ob::ClearLightMapLightsCommand();
}

TEST_F(LightMapRenderTest, ABoxOfTheStaticWorldShadowsThePlane) {
  // The lit plane of 60 x 60 at z = 50 looks toward +z; a box of side 8 at
  // z = 65, copied into the static world as an occluder (shadow mode 3),
  // stands between it and a shadowing light at z = 80.
  constexpr int T[3] = {220, 220, 220};
  constexpr uint32_t kVertexColour = 0x202020u;
  engine::image::MakeImage(1, 4, 4);
  engine::image::LockImage(1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) engine::image::WriteImagePixel(1, y, x, 255, T[0], T[1], T[2]);
  engine::image::UnlockImage(1);
  ob::MakeObjectPlane(1, 60, 60);
  ob::PositionObject(1, 0, 0, 50);
  ob::TextureObject(1, 1);
  testsupport::PaintObject(1, kVertexColour);
  ob::MakeObjectBox(2, 8);
  ob::PositionObject(2, 0, 0, 65);
  ob::AddObjectToUniverseCommand(2, 0, 0, 3, 0);
  ob::BuildUniverseCommand();
  const Vector3 light{0, 0, 80};
  constexpr float kRadius = 100, kColour = 100;
  ob::ClearLightMapLightsCommand();
  ob::LightMapLightCommand(light.x, light.y, light.z, kRadius, kColour, kColour, kColour, 100, 1);
  ob::LightMapObjectCommand(1);
  ASSERT_EQ(ob::BuildLightMapsCommand(64, 0, ""), 1);
  ob::HideObject(2);
  const testsupport::SurfaceImage image = Render();
  // Behind the box as the light sees it (the shadow reaches about 6 to 11
  // units from the axis): the vertex colour alone. Elsewhere the light.
  for (const Vector3 p : {Vector3{0, 0, 50}, Vector3{3, -3, 50}, Vector3{-2, 4, 50}}) {
    SCOPED_TRACE(testing::Message() << "shadow " << p.x << "," << p.y);
    const uint32_t pixel = testsupport::PixelOfPoint(image, p);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(Channel(pixel, c), Channel(kVertexColour, c) * T[c] / 255.0, 8.0) << "channel " << c;
  }
  for (const Vector3 p : {Vector3{18, 0, 50}, Vector3{0, -18, 50}, Vector3{-16, 14, 50}}) {
    SCOPED_TRACE(testing::Message() << "lit " << p.x << "," << p.y);
    const float dx = light.x - p.x, dy = light.y - p.y, dz = light.z - p.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float lit = kColour * (1 - d / kRadius) * (1 + dz / d);
    const uint32_t pixel = testsupport::PixelOfPoint(image, p);
    for (int c = 0; c < 3; ++c) {
      const float sum = std::min(255.0f, lit + static_cast<float>(Channel(kVertexColour, c)));
      EXPECT_NEAR(Channel(pixel, c), sum * static_cast<float>(T[c]) / 255.0f, 10.0) << "channel " << c;
    }
  }
  ob::ClearLightMapLightsCommand();
  ob::MakeUniverse(3000, 3000, 3000);
}

// ---- A lightmapped static world saved, and drawn by another program -------------------

// A red floor and a green wall of the static world in front of camera 0,
// lightmapped by one white light into the folder.
void BuildLitWorld(const std::string& pageFolder) {
  ob::MakeUniverse(1000, 1000, 1000);
  ob::MakeObjectBox(1, 120, 5, 120);
  ob::PositionObject(1, 0, -27.5f, 80);
  testsupport::PaintObject(1, 0x600000u);
  ob::AddObjectToUniverseCommand(1, 0, 1, 0, 0);
  ob::MakeObjectBox(2, 120, 70, 5);
  ob::PositionObject(2, 0, 5, 102.5f);
  testsupport::PaintObject(2, 0x006000u);
  ob::AddObjectToUniverseCommand(2, 0, 2, 0, 0);
  ASSERT_EQ(ob::BuildUniverseCommand(), 1);
  ob::ClearLightMapLightsCommand();
  ob::LightMapLightCommand(0, 10, 70, 120, 90, 90, 90, 100, 0);
  ob::LightMapUniverseCommand();
  ASSERT_EQ(ob::BuildLightMapsCommand(16, 0, pageFolder.c_str()), 1);
}

// The pixels of two images of one size of which a channel differs by more
// than 3.
int Differing(const testsupport::SurfaceImage& a, const testsupport::SurfaceImage& b) {
  int differing = 0;
  for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
    for (int ch = 0; ch < 3; ++ch)
      if (std::abs(Channel(a.pixels[i], ch) - Channel(b.pixels[i], ch)) > 3) {
        ++differing;
        break;
      }
  return differing;
}

// Run by LightMapRenderTest.ASavedLightmappedWorldDrawsInAnotherProgramAsBuilt
// in a program of its own: from the folder it is given, loads the universe
// it is given and writes what camera 0 sees to the file it is given.
TEST_F(LightMapRenderTest, PeerDrawsTheUniverseItIsGiven) {
  const char* universe = std::getenv("VANTREL_LIGHTMAP_PEER");
  const char* from = std::getenv("VANTREL_LIGHTMAP_PEER_FOLDER");
  const char* out = std::getenv("VANTREL_LIGHTMAP_PEER_PIXELS");
  if (universe == nullptr || from == nullptr || out == nullptr) GTEST_SKIP() << "runs only as the child of another test";
  ASSERT_TRUE(platform::os::ChangeDirectory(from));
  ob::LoadUniverseCommand(universe, 0);
  ASSERT_EQ(engine::GetRunTimeError(), 0);
  const testsupport::SurfaceImage image = Render();
  ASSERT_TRUE(platform::os::WriteWholeFile(out, image.pixels.data(), image.pixels.size() * sizeof(uint32_t)));
}

// The world drawn in this program as its lightmaps were built, and by a
// second program, started in another folder, that loads it from its files:
// the same pixels, the light on the floor and the wall included.
TEST_F(LightMapRenderTest, ASavedLightmappedWorldDrawsInAnotherProgramAsBuilt) {
  testsupport::TempFolder folder("lightmap-world");
  testsupport::TempFolder elsewhere("lightmap-elsewhere");
  const std::filesystem::path start = std::filesystem::current_path();
  // The pages' folder named from this program's folder, which holds the
  // universe; or named in full, the universe named from here.
  const struct {
    const char* name;
    std::string pages, universe;
  } cases[] = {{"pages in a folder named from the program's folder", "lm", "level.zmx"},
               {"pages in a folder named in full", folder.File("pages"), "full.zmx"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::current_path(folder.path());
    std::filesystem::create_directory(c.pages);
    BuildLitWorld(c.pages);
    const testsupport::SurfaceImage built = Render();
    // The light shows: the floor below it and the wall before it are
    // brighter than their paint, each in its own colour.
    const Vector3 floorPoint{0, -25, 70}, wallPoint{0, 10, 100};
    const uint32_t lit = testsupport::PixelOfPoint(built, floorPoint), wall = testsupport::PixelOfPoint(built, wallPoint);
    EXPECT_GT(Channel(lit, 0), 0x70);
    EXPECT_GT(Channel(lit, 0), Channel(lit, 1) + 0x30);
    EXPECT_GT(Channel(wall, 1), 0x70);
    EXPECT_GT(Channel(wall, 1), Channel(wall, 0) + 0x30);
    ob::SaveUniverseCommand(c.universe.c_str());
    ASSERT_EQ(engine::GetRunTimeError(), 0);
    // Drawn from its node meshes after the save, as it was built.
    EXPECT_EQ(Differing(Render(), built), 0);
    std::filesystem::current_path(start);

    const std::string pixels = folder.File("pixels.bin");
    testsupport::ChildProcess child;
    ASSERT_TRUE(child.Start({"/proc/self/exe", "--gtest_filter=LightMapRenderTest.PeerDrawsTheUniverseItIsGiven"},
                            {"VANTREL_LIGHTMAP_PEER=" + folder.File(c.universe),
                             "VANTREL_LIGHTMAP_PEER_FOLDER=" + elsewhere.path().string(),
                             "VANTREL_LIGHTMAP_PEER_PIXELS=" + pixels}));
    int status = 0;
    ASSERT_TRUE(child.WaitForExit(120000, &status));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto drawn = platform::os::ReadWholeFile(pixels);
    ASSERT_TRUE(drawn.has_value());
    ASSERT_EQ(drawn->size(), built.pixels.size() * sizeof(uint32_t));
    testsupport::SurfaceImage theirs = built;
    std::memcpy(theirs.pixels.data(), drawn->data(), drawn->size());
    EXPECT_EQ(Differing(theirs, built), 0) << "of " << theirs.pixels.size() << " pixels; this program drew "
                                           << std::hex << lit << " on the lit floor and " << wall
                                           << " on the wall, the other " << testsupport::PixelOfPoint(theirs, floorPoint)
                                           << " and " << testsupport::PixelOfPoint(theirs, wallPoint);
    std::filesystem::remove(pixels);
    for (int32_t n : {1, 2}) ob::DeleteObject(n);
  }
  ob::ClearLightMapLightsCommand();
  ob::MakeUniverse(3000, 3000, 3000);
}

// A build of the pages of a saved lightmapped universe, killed at each step
// of its writer in turn: the universe's next load finishes it before it
// reads a page, so the pages are then all of one build, the old or the new,
// and no side or set file of the build is left beside them.
TEST_F(LightMapRenderTest, ALoadedUniverseFinishesAKilledBuildOfItsPages) {
  testsupport::TempFolder folder("lightmap-killed-build");
  const std::filesystem::path start = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  std::filesystem::create_directory("lm");
  BuildLitWorld("lm");
  ob::SaveUniverseCommand("level.zmx");
  std::filesystem::current_path(start);
  ASSERT_EQ(engine::GetRunTimeError(), 0);
  std::vector<std::string> pages;
  std::vector<std::vector<uint8_t>> old;
  for (const auto& entry : std::filesystem::directory_iterator(folder.File("lm"))) {
    pages.push_back(entry.path().string());
    old.push_back(platform::os::ReadWholeFile(pages.back()).value_or(std::vector<uint8_t>{}));
  }
  ASSERT_FALSE(pages.empty());
  const std::vector<uint8_t> fresh = {'n', 'e', 'w'};
  const int steps = 8 + 4 * static_cast<int>(pages.size());
  for (int step = 0; step <= steps; ++step) {
    SCOPED_TRACE("killed at step " + std::to_string(step));
    for (size_t n = 0; n < pages.size(); ++n)
      ASSERT_TRUE(platform::os::WriteWholeFile(pages[n], old[n].data(), old[n].size()));
    const pid_t build = testsupport::StartKilledAtStep(step, [&] {
      std::vector<engine::lightmap::PendingLightMapPage> pending;
      for (const std::string& page : pages) pending.push_back({page, fresh, {}});
      return engine::lightmap::PutLightMapPagesInPlace(pending) ? 0 : 1;
    });
    testsupport::WaitForChild(build);
    ob::LoadUniverseCommand(folder.File("level.zmx").c_str(), 0);
    size_t renewed = 0;
    for (size_t n = 0; n < pages.size(); ++n) {
      const auto bytes = platform::os::ReadWholeFile(pages[n]);
      ASSERT_TRUE(bytes.has_value());
      EXPECT_TRUE(*bytes == old[n] || *bytes == fresh) << pages[n];
      renewed += *bytes == fresh;
    }
    EXPECT_TRUE(renewed == 0 || renewed == pages.size()) << renewed << " of " << pages.size() << " pages new";
    for (const auto& entry : std::filesystem::directory_iterator(folder.File("lm")))
      EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  }
  engine::SetRunTimeError(0);
  for (int32_t n : {1, 2}) ob::DeleteObject(n);
  ob::ClearLightMapLightsCommand();
  ob::MakeUniverse(3000, 3000, 3000);
}

// A device reset destroys every object and the static world: the meshes
// collected before it go with them, so a build after it lights nothing of
// theirs (and reads nothing freed). The lights stay; objects made and
// collected after the reset build as usual. (Last of the file: a fresh
// object module draws with other settings than the cases above expect.)
TEST_F(LightMapRenderTest, AResetBetweenCollectAndBuildLeavesNothingFreedOnTheList) {
  testsupport::TempFolder folder("lightmap-reset");
  engine::lightmap::CLightMapper& m = engine::lightmap::LightMapper();
  m.meshes.clear();
  ob::ClearLightMapLightsCommand();
  ob::MakeObjectBox(1, 10);
  ob::MakeObjectBox(2, 10);
  ob::InstanceObject(3, 2);
  ob::LightMapObjectCommand(1);
  ob::LightMapObjectCommand(3);
  ob::AddObjectToUniverseCommand(1, 0, 0, 0, 0);
  ob::BuildUniverseCommand();
  ob::LightMapUniverseCommand();
  ob::LightMapLightCommand(0, 20, 0, 100, 255, 255, 255, 100, false);
  ASSERT_GE(m.meshes.size(), 2u);
  ob::RefreshD3D(0);
  ob::RefreshD3D(1);
  EXPECT_TRUE(m.meshes.empty());
  EXPECT_EQ(m.lights.size(), 1u);
  EXPECT_EQ(ob::BuildLightMapsCommand(8, 0, folder.path().c_str()), 1);
  EXPECT_EQ(engine::GetRunTimeError(), 0);
  EXPECT_FALSE(std::filesystem::exists(folder.File("0.dds"))) << "nothing was left to light";
  ob::MakeObjectBox(1, 10);
  ob::LightMapObjectCommand(1);
  ASSERT_EQ(ob::BuildLightMapsCommand(8, 0, folder.path().c_str()), 1);
  EXPECT_TRUE(std::filesystem::exists(folder.File("0.dds")));
  EXPECT_EQ(ob::FindObject(1)->meshList[0]->stageCount, 2);
  ob::ClearLightMapLightsCommand();
}

}  // namespace
