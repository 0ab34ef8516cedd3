// Picking and the object queries on the real device: squares of distinct
// colours are drawn through the object manager, a pixel is read back, and the
// ray through that pixel must pick the object drawn there (the nearest, the
// right limb, the right distance), also with the camera moved and turned.
#include "engine/scene/object_picking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/checklist.h"
#include "engine/core/core_data.h"
#include "engine/core/errors.h"
#include "engine/core/file_services.h"
#include "engine/core/startup.h"
#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"
#include "engine/model/frames.h"
#include "engine/model/matrices.h"
#include "engine/model/mesh_data.h"
#include "engine/model/mesh_geometry.h"
#include "engine/model/object_manager.h"
#include "engine/model/vertex_edit.h"
#include "engine/scene/camera.h"
#include "engine/scene/camera_internal.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/object_meshes.h"
#include "engine/scene/object_meshes_internal.h"
#include "engine/scene/object_transform.h"
#include "engine/scene/objects.h"
#include "engine/scene/objects_internal.h"
#include "engine/scene/objects_module.h"
#include "platform/gfx/gfx.h"
#include "platform/gfxutil/maths.h"
#include "platform/window/window.h"
#include "tests/support/display_fixture.h"
#include "tests/support/module_start.h"
#include "tests/support/object_frame.h"

namespace gu = platform::gfxutil;
using gu::operator-;

namespace {

using namespace engine;
using namespace engine::objects;

// The display and its back buffer have the same size.
constexpr int kWidth = 640, kHeight = 480;
constexpr uint32_t kColourFvf = gfx::D3DFVF_XYZ | gfx::D3DFVF_DIFFUSE;
constexpr uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff, kYellow = 0xffff00, kWhite = 0xffffff;

int32_t TakeError() {
  const int32_t error = GetRunTimeError();
  SetRunTimeError(0);
  return error;
}

struct ColourVertex {
  float x, y, z;
  uint32_t colour;
};

// A square of side size in the x-y plane around the origin, in one colour,
// as mesh number n.
void MakeSquareMesh(int32_t n, float size, uint32_t colour) {
  const float h = size / 2;
  const ColourVertex v[6] = {{-h, -h, 0, colour}, {-h, h, 0, colour}, {h, -h, 0, colour},
                             {h, -h, 0, colour},  {-h, h, 0, colour}, {h, h, 0, colour}};
  ASSERT_TRUE(MakeMeshFromBlock(n, kColourFvf, sizeof(ColourVertex), reinterpret_cast<const uint8_t*>(v), 6));
}

// Object n: a square of that colour at (x, y, z), unlit and drawn from both
// sides.
void MakeSquareObject(int32_t n, float size, uint32_t colour, float x, float y, float z) {
  MakeSquareMesh(100, size, 0xff000000u | colour);
  MakeObjectFromMesh(n, 100, 0);
  DeleteMesh(100);
  model::ObjectData* object = FindObject(n);
  ASSERT_NE(object, nullptr);
  for (int32_t m = 0; m < object->meshCount; ++m) {
    object->meshList[m]->lighting = 0;
    object->meshList[m]->culling = 0;
  }
  PositionObject(n, x, y, z);
}

class ObjectPickingTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    window_ = testsupport::StartDisplayOnOwnWindow(kWidth, kHeight);
    ASSERT_NE(window_, 0);
    Core().allocateString = AllocateEngineString;
    testsupport::StartModules({"vectors", "camera", "light", "basic3d"});
  }
  static void TearDownTestSuite() {
    objects::Destructor();
    camera::Destructor();
    display::Destructor();
    platform::window::DestroyWindow(window_);
  }

 protected:
  void SetUp() override {
    camera::AutomaticCameraPlacementOff();
    camera::ResetCamera(0);
    camera::PositionCamera(0, 0, 0, -20);
    camera::RotateCamera(0, 0, 0, 0);
    SetRunTimeError(0);
  }
  void TearDown() override {
    for (int32_t n = 1; n < State().objectTableSize; ++n)
      if (ObjectLoaded(n)) RemoveObjectNumber(n);
  }

  static gfx::Device* Device() { return display::GetDirect3DDevice(); }

  // One frame of the current camera through the module's draw hooks, read
  // back.
  static testsupport::SurfaceImage Render() {
    camera::GetCameraData(0);
    camera::UpdateCameraView();
    return testsupport::RunObjectFrames(1, 0xFF000000u);
  }

  static platform::window::Handle window_;
};
platform::window::Handle ObjectPickingTest::window_ = 0;

// The colour drawn at the object's place on the screen, and the object the
// ray through that pixel picks.
struct Seen {
  uint32_t colour;
  int32_t picked;
};
Seen LookAt(const testsupport::SurfaceImage& image, int32_t object, int32_t first = 1, int32_t last = 1000) {
  const int32_t x = ObjectScreenX(object), y = ObjectScreenY(object);
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return {0xdeadbeef, -1};
  return {image.at(x, y) & 0xffffffu, PickObjectNormal(x, y, first, last)};
}

TEST_F(ObjectPickingTest, TheRayThroughAPixelPicksWhatIsDrawnThere) {
  MakeSquareObject(1, 4, kRed, -5, 0, 0);
  MakeSquareObject(2, 4, kGreen, 5, 0, 10);
  MakeSquareObject(3, 40, kWhite, 0, 0, 30);  // behind both
  const testsupport::SurfaceImage image = Render();

  const Seen red = LookAt(image, 1);
  EXPECT_EQ(red.colour, kRed);
  EXPECT_EQ(red.picked, 1);
  // From (0, 0, -20) to the square's centre at (-5, 0, 0), give or take the
  // pixel the centre falls in.
  const float expected = std::sqrt(5.0f * 5.0f + 20.0f * 20.0f);
  EXPECT_NEAR(PickDistance(), expected, 0.1f);
  const float length =
      std::sqrt(PickVectorX() * PickVectorX() + PickVectorY() * PickVectorY() + PickVectorZ() * PickVectorZ());
  EXPECT_NEAR(length, PickDistance(), 1e-3f);
  EXPECT_NEAR(PickVectorZ(), 20.0f, 0.1f);
  EXPECT_NEAR(PickVectorX(), -5.0f, 0.1f);

  const Seen green = LookAt(image, 2);
  EXPECT_EQ(green.colour, kGreen);
  EXPECT_EQ(green.picked, 2);
  EXPECT_NEAR(PickDistance(), std::sqrt(25.0f + 900.0f), 0.15f);

  // The white square lies behind the red one on that ray: only a range that
  // leaves the red one out picks it.
  const int32_t x = ObjectScreenX(1), y = ObjectScreenY(1);
  EXPECT_EQ(PickObjectNormal(x, y, 3, 3), 3);
  EXPECT_NEAR(PickDistance(), expected * 50.0f / 20.0f, 0.3f);
  // A range without any object there: 0, and the last pick stays readable.
  EXPECT_EQ(PickObjectNormal(x, y, 2, 2), 0);
  EXPECT_NEAR(PickDistance(), expected * 50.0f / 20.0f, 0.3f);

  // A hidden object is never picked: the ray goes on to the white square.
  FindObject(1)->visible = 0;
  EXPECT_EQ(PickObjectNormal(x, y, 1, 1000), 3);
  FindObject(1)->visible = 1;

  // The background corner shows nothing and picks nothing.
  EXPECT_EQ(image.at(2, 2) & 0xffffffu, 0u);
  EXPECT_EQ(PickObjectNormal(2, 2, 1, 1000), 0);

  // PickScreen gives the point at a distance along the same ray.
  PickScreen(x, y, 10);
  EXPECT_FLOAT_EQ(PickDistance(), 10.0f);
  EXPECT_NEAR(PickVectorZ() / PickVectorX(), 20.0f / -5.0f, 0.05f);
}

TEST_F(ObjectPickingTest, TheRightLimbIsHitWithTheCameraMovedAndTurned) {
  // Object 1: a blue square in its root frame and a yellow one in a limb
  // placed 6 units above it.
  MakeSquareObject(1, 4, kBlue, 0, 0, 0);
  model::ObjectData* object = FindObject(1);
  auto* arm = new model::MeshData();
  const gfx::Matrix identity = gu::MatrixIdentity();
  ASSERT_TRUE(model::MakeMeshFromMesh(true, arm, object->rootFrame->mesh, &identity));
  model::SetMeshVerticesDiffuse(arm, 0xff000000u | kYellow);
  arm->lighting = 0;
  arm->culling = 0;
  arm->stages = new model::TextureStageData[1];
  arm->stageCount = 1;
  ASSERT_TRUE(model::AddFrame(object, arm, "arm"));
  ASSERT_TRUE(model::BuildObjectLists(object));
  ASSERT_EQ(object->frameCount, 2);
  model::SetFrameOffset(object->frameList[1], 0, 6, 0);
  model::UpdateFrameCombinedMatrices(object->rootFrame, nullptr);
  ASSERT_TRUE(model::CalculateObjectBounds(object));
  Manager().FlagObjectForRebuild(object);

  // The camera stands off to the side and turns to the object.
  camera::PositionCamera(0, 15, 10, -15);
  camera::PointCamera(0, 0, 3, 0);
  const testsupport::SurfaceImage image = Render();

  // The limb's world position on the screen: the ray through that pixel.
  EXPECT_NEAR(LimbPositionY(1, 1), 6.0f, 1e-4f);
  const camera::CameraData* cam = camera::GetCameraData(0);
  const gfx::Vector3 arm3d{LimbPositionX(1, 1), LimbPositionY(1, 1), LimbPositionZ(1, 1)};
  const gfx::Vector3 projected = gu::Vec3TransformCoord(gu::Vec3TransformCoord(arm3d, cam->view), cam->projection);
  const gfx::Viewport& port = cam->viewViewport;
  const int32_t x = static_cast<int32_t>((projected.x + 1) * 0.5f * static_cast<float>(port.width));
  const int32_t y = static_cast<int32_t>((1 - projected.y) * 0.5f * static_cast<float>(port.height));
  EXPECT_EQ(image.at(x, y) & 0xffffffu, kYellow);
  ASSERT_EQ(PickObjectNormal(x, y, 1, 1), 1);
  EXPECT_EQ(ChecklistRow(0)->valueA, 1) << "the limb hit";
  const gfx::Vector3 eye{15, 10, -15};
  EXPECT_NEAR(PickDistance(), gu::Vec3Length(arm3d - eye), 0.15f);
  // The vector from the camera leads to the limb.
  EXPECT_NEAR(PickVectorX() + eye.x, arm3d.x, 0.15f);
  EXPECT_NEAR(PickVectorY() + eye.y, arm3d.y, 0.15f);

  // The root square, through its own pixel, is limb 0.
  const Seen blue = LookAt(image, 1);
  EXPECT_EQ(blue.colour, kBlue);
  EXPECT_EQ(blue.picked, 1);
  EXPECT_EQ(ChecklistRow(0)->valueA, 0);
}

TEST_F(ObjectPickingTest, SizesScreenPlacesAndLimbQueries) {
  MakeObjectBox(1, 4, 6, 8);
  ScaleObject(1, 200, 100, 50);
  EXPECT_FLOAT_EQ(ObjectSizeX(1), 4.0f);
  EXPECT_FLOAT_EQ(ObjectSizeY(1, 1), 6.0f);
  EXPECT_FLOAT_EQ(ObjectSizeZ(1, 1), 4.0f);
  EXPECT_FLOAT_EQ(ObjectSizeX(1, 1), 8.0f);
  const float radius = FindObject(1)->bounds.collisionRadius;
  EXPECT_FLOAT_EQ(ObjectSize(1), radius);
  EXPECT_FLOAT_EQ(ObjectSize(1, 1), radius * (2.0f + 1.0f + 0.5f) / 3.0f);

  // Straight ahead in the middle of the view; behind the camera off screen.
  PositionObject(1, 0, 0, 0);
  EXPECT_EQ(ObjectInScreen(1), 1);
  EXPECT_EQ(ObjectScreenX(1), Core().displayWidth / 2);
  EXPECT_EQ(ObjectScreenY(1), Core().displayHeight / 2);
  PositionObject(1, 0, 0, -60);
  EXPECT_EQ(ObjectInScreen(1), 0);
  PositionObject(1, 500, 0, 0);
  EXPECT_EQ(ObjectInScreen(1), 0);

  EXPECT_EQ(ObjectExist(1), 1);
  EXPECT_EQ(ObjectExist(2), 0);
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(ObjectExist(0), 0);
  EXPECT_EQ(TakeError(), 7006);
  EXPECT_EQ(ObjectVisible(1), 1);
  EXPECT_EQ(ObjectLimbCount(1), 1);

  EXPECT_EQ(LimbExist(1, 0), 1);
  EXPECT_EQ(LimbExist(1, 1), 0);
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(LimbExist(1, -1), 0);
  EXPECT_EQ(TakeError(), 7021);
  EXPECT_EQ(LimbCheck(1, 1), 0);
  EXPECT_EQ(TakeError(), 7023);
  EXPECT_EQ(LimbCheck(1, 0), 1);

  model::FrameData* root = FindObject(1)->rootFrame;
  model::SetFrameOffset(root, 1, 2, 3);
  model::SetFrameRotation(root, 0, 90, 0);
  model::SetFrameScale(root, 0.5f, 1, 2);
  EXPECT_FLOAT_EQ(LimbOffsetZ(1, 0), 3.0f);
  EXPECT_FLOAT_EQ(LimbAngleY(1, 0), 90.0f);
  EXPECT_FLOAT_EQ(LimbScaleX(1, 0), 50.0f);
  EXPECT_FLOAT_EQ(LimbScaleZ(1, 0), 200.0f);
  EXPECT_EQ(LimbVisible(1, 0), 1);
  EXPECT_EQ(LimbTexture(1, 0), 0);
  EXPECT_EQ(LimbTextureStage(1, 0, 9), 0);

  // An instance of the object, placed elsewhere: its limb position is its
  // own, and reading it leaves the source's position the source's.
  MakeObjectBox(3, 2.0f);
  PositionObject(3, 1, 2, 3);
  GrowObjectArray(4);
  State().objects[4] = new model::ObjectData();
  State().objects[4]->instanceSource = FindObject(3);
  State().objects[4]->instanceLimbVisible = new uint8_t[1]{1};  // one byte per limb of the source
  AddObjectToInUseList(4);
  PositionObject(4, 10, 0, 0);
  EXPECT_FLOAT_EQ(LimbPositionX(3, 0), 1.0f);
  EXPECT_FLOAT_EQ(LimbPositionX(4, 0), 10.0f);
  EXPECT_FLOAT_EQ(LimbPositionY(3, 0), 2.0f);
  EXPECT_FLOAT_EQ(LimbPositionX(3, 0), 1.0f);
  EXPECT_EQ(LimbPositionX(4, 1), 0.0f) << "beyond the source's limbs";
  EXPECT_EQ(LimbVisible(4, 0), 1);
  EXPECT_EQ(LimbVisible(4, 3), 0);
  EXPECT_EQ(ObjectLimbCount(4), 0) << "instances refused";
  EXPECT_EQ(ObjectVisible(4), 1);
  EXPECT_EQ(ObjectExist(4), 1);

  // Names through the engine's strings; the previous one is freed.
  std::strcpy(root->name, "body");
  char* name = LimbName(1, 0);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "body");
  name = LimbName(name, 1, 0);
  EXPECT_STREQ(name, "body");
  std::strcpy(root->mesh->stages[0].fileName, "wall.bmp");
  name = LimbTextureName(name, 1, 0, 0);
  EXPECT_STREQ(name, "wall.bmp");
  name = LimbTextureName(name, 1, 0, 5);
  EXPECT_STREQ(name, "");
  name = LimbName(name, 1, 4);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(TakeError(), 7023);
  AllocateEngineString(&name, 0);
}

}  // namespace
