// Object matrices on the real device: glue to a limb (drawn where the limb
// is), unglue, pivots, orientation copies, world matrices set and read, the
// current camera's axes, freezing, the buffer mode, mipmap bias and the
// full-screen quad drawing camera 0's image.
#include "engine/scene/object_matrices.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "engine/core/core_data.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"
#include "engine/graphics2d/image.h"
#include "engine/model/frames.h"
#include "engine/model/matrices.h"
#include "engine/model/object_manager.h"
#include "engine/scene/camera.h"
#include "engine/scene/camera_internal.h"
#include "engine/scene/camera_module.h"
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

namespace {

using namespace engine;
namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;
namespace obj = engine::objects;
using gu::operator*;
using model::FrameData;
using model::Matrix;
using model::ObjectData;
using model::Vector3;

constexpr uint32_t kBackdrop = 0xFF000080u;
constexpr uint32_t kRed = 0xFF0000u;

class ObjectMatricesTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    window_ = testsupport::StartDisplayOnOwnWindow(640, 480);
    ASSERT_NE(window_, 0);
    testsupport::StartModules({"image", "vectors", "camera", "light", "basic3d"});
  }
  static void TearDownTestSuite() {
    obj::Destructor();
    camera::Destructor();
    display::Destructor();
    platform::window::DestroyWindow(window_);
  }

 protected:
  void SetUp() override {
    ASSERT_NE(display::GetDirect3DDevice(), nullptr);
    obj::RefreshD3D(0);
    obj::RefreshD3D(1);
    camera::SetCurrentCamera(0);
    camera::ResetCamera(0);
    camera::RotateCamera(0, 0, 0, 0);
    camera::AutomaticCameraPlacementOff();
    camera::PositionCamera(0, 0, 0, -20);
    SetRunTimeError(0);
  }

  static ObjectData* Object(int32_t n) { return obj::FindObject(n); }

  // Object n gets a second limb (frame 1, without a mesh) at the offset.
  static void AddLimbAt(int32_t n, float x, float y, float z) {
    ObjectData* o = Object(n);
    ASSERT_TRUE(model::AddFrame(o, nullptr, "arm"));
    ASSERT_TRUE(model::SetupObject(o));
    ASSERT_EQ(o->frameCount, 2);
    model::SetFrameOffset(o->frameList[1], x, y, z);
    model::ResetFrameLocalMatrices(o->rootFrame);
    const Matrix identity = gu::MatrixIdentity();
    model::UpdateFrameCombinedMatrices(o->rootFrame, &identity);
  }

  static void ExpectMatrixNear(const Matrix& a, const Matrix& b, const char* what) {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-4f) << what << " [" << r << "][" << c << "]";
  }

  static Matrix Rotation(const ObjectData* o) {
    Matrix m = o->transform.worldMatrix;
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0;
    return m;
  }

  static inline platform::window::Handle window_ = 0;
};

TEST_F(ObjectMatricesTest, AGluedObjectIsDrawnWhereTheLimbIs) {
  // Target 1 with limb 1 four units along its x axis; a red cube 2 glued to
  // that limb (its own position then an offset from the limb).
  obj::MakeObjectBox(1, 1);
  AddLimbAt(1, 4, 0, 0);
  obj::PositionObject(1, -3, 0, 0);
  obj::MakeObjectBox(2, 1);
  testsupport::PaintObject(2, kRed);
  obj::GlueObjectToLimbMode(2, 1, 1, 2);  // mode 2: sits on the limb
  ASSERT_EQ(GetRunTimeError(), 0);
  EXPECT_EQ(Object(2)->transform.glued, 1);
  EXPECT_EQ(Object(2)->transform.glueLimb, 1);
  EXPECT_EQ(Object(2)->transform.position.x, 0.0f);
  auto image = testsupport::RunObjectFrames(1, kBackdrop);
  EXPECT_EQ(testsupport::PixelOfPoint(image, {1, 0, -0.5f}), kRed);

  // The glued object follows the target's moves and turns: the target
  // turned 90 degrees about y carries the limb to (-3, 2, -4).
  obj::PositionObject(1, -3, 2, 0);
  obj::YRotateObject(1, 90);
  image = testsupport::RunObjectFrames(1, kBackdrop);
  EXPECT_EQ(testsupport::PixelOfPoint(image, {-3, 2, -4.5f}), kRed);
  EXPECT_NE(testsupport::PixelOfPoint(image, {1, 0, -0.5f}), kRed);

  // Unglued, it stays where the limb held it.
  obj::UnglueObject(2);
  const Vector3 at = Object(2)->transform.position;
  EXPECT_NEAR(at.x, -3, 1e-4f);
  EXPECT_NEAR(at.y, 2, 1e-4f);
  EXPECT_NEAR(at.z, -4, 1e-4f);
  EXPECT_EQ(Object(2)->transform.glued, 0);
  EXPECT_EQ(Object(2)->transform.glueObject, 0);
  obj::PositionObject(1, 5, 5, 5);
  image = testsupport::RunObjectFrames(1, kBackdrop);
  EXPECT_EQ(testsupport::PixelOfPoint(image, {-3, 2, -4.5f}), kRed);
}

TEST_F(ObjectMatricesTest, GlueModesAndUnglueEdgeCases) {
  obj::MakeObjectBox(1, 1);
  AddLimbAt(1, 0, 3, 0);
  obj::MakeObjectBox(2, 1);
  obj::PositionObject(2, 7, 7, 7);
  // Mode 1 stores the limb negated (position only) and keeps the position.
  obj::GlueObjectToLimbMode(2, 1, 1, 1);
  EXPECT_EQ(Object(2)->transform.glueLimb, -1);
  EXPECT_EQ(Object(2)->transform.position.x, 7.0f);
  obj::UnglueObject(2);
  EXPECT_NEAR(Object(2)->transform.position.y, 3, 1e-4f);
  // Not glued: nothing changes.
  obj::PositionObject(2, 7, 7, 7);
  obj::UnglueObject(2);
  EXPECT_EQ(Object(2)->transform.position.y, 7.0f);
  // The target deleted: nothing changes either.
  obj::GlueObjectToLimb(2, 1, 1);
  obj::RemoveObjectNumber(1);
  obj::UnglueObject(2);
  EXPECT_EQ(Object(2)->transform.position.y, 7.0f);
  // A missing limb is refused by the limb check.
  obj::MakeObjectBox(3, 1);
  obj::GlueObjectToLimb(2, 3, 4);
  EXPECT_EQ(GetRunTimeError(), errors::kLimbNotExist);
}

TEST_F(ObjectMatricesTest, GlueForThePositionOnlyLeavesTheTargetLimbAsItIs) {
  // Limb 1 of the target turned 90 degrees about z and scaled; object 2
  // follows its place only.
  obj::MakeObjectBox(1, 1);
  AddLimbAt(1, 0, 3, 0);
  FrameData* limb = Object(1)->frameList[1];
  const Matrix turned = gu::MatrixRotationZ(1.5707964f) * gu::MatrixScaling(2, 2, 2);
  Matrix combined = turned;
  combined.m[3][1] = 3;
  limb->combinedMatrix = combined;
  obj::MakeObjectBox(2, 1);
  obj::GlueObjectToLimbMode(2, 1, 1, 1);
  ASSERT_EQ(GetRunTimeError(), 0);
  model::UpdateObjectWorldMatrix(Object(2));
  ExpectMatrixNear(Rotation(Object(2)), gu::MatrixIdentity(), "the glued object does not turn");
  EXPECT_NEAR(Object(2)->transform.worldMatrix.m[3][1], 3, 1e-4f);
  ExpectMatrixNear(limb->combinedMatrix, combined, "the target limb keeps its turn and scale");
  Matrix world;
  obj::GetLimbWorldMatrix(1, 1, &world);
  ExpectMatrixNear(world, combined, "and so does its world matrix");
}

TEST_F(ObjectMatricesTest, FixedPivotsKeepTheOrientationShown) {
  // Each step turns the object, fixes the pivot and checks that the world
  // matrix is the same after the fix, with the angles back at 0.
  obj::MakeObjectBox(1, 1);
  const Vector3 turns[] = {{30, 0, 0}, {0, 45, 0}, {0, 0, 60}, {20, 70, 10}};
  for (const Vector3& turn : turns) {
    obj::RotateObject(1, turn.x, turn.y, turn.z);
    const Matrix before = Rotation(Object(1));
    obj::FixObjectPivot(1);
    obj::RotateObject(1, 0, 0, 0);
    EXPECT_EQ(Object(1)->transform.pivotOn, 1);
    EXPECT_EQ(Object(1)->transform.angles.y, 0.0f);
    ExpectMatrixNear(Rotation(Object(1)), before, "after the fix");
  }
  // The axes follow the fixed orientation: the first turn's pivot alone
  // (30 degrees about x) turns the look axis down.
  obj::MakeObjectBox(2, 1);
  obj::XRotateObject(2, 30);
  obj::FixObjectPivot(2);
  EXPECT_NEAR(Object(2)->transform.lookVector.z, 1, 1e-4f);  // angles 0, rotation identity
  EXPECT_EQ(Object(2)->transform.freeRotation, 0);
}

TEST_F(ObjectMatricesTest, OrientationCopies) {
  obj::MakeObjectBox(1, 1);
  obj::MakeObjectBox(2, 1);
  obj::RotateObject(1, 10, 20, 30);
  obj::TurnObjectLeft(1, 15);  // free flight
  obj::XRotateObject(3, 1);    // no object: a failed check only
  SetRunTimeError(0);
  obj::CopyObjectOrientation(2, 1);
  const auto& a = Object(1)->transform;
  const auto& b = Object(2)->transform;
  EXPECT_EQ(b.freeRotation, 1);
  EXPECT_EQ(std::memcmp(&b.freeRotationMatrix, &a.freeRotationMatrix, sizeof(Matrix)), 0);
  EXPECT_EQ(b.angles.x, a.angles.x);
  EXPECT_EQ(b.lookVector.y, a.lookVector.y);
  EXPECT_EQ(b.pivotOn, 0);
  // The pivot-copying form also takes the pivot.
  obj::FixObjectPivot(1);
  obj::CopyObjectOrientationWithPivot(2, 1, -1, 1);
  EXPECT_EQ(b.pivotOn, 1);
  EXPECT_EQ(std::memcmp(&b.pivotMatrix, &a.pivotMatrix, sizeof(Matrix)), 0);

  // From a limb: the limb's turn only, the object keeps its position.
  obj::MakeObjectBox(3, 1);
  AddLimbAt(3, 5, 6, 7);
  model::SetFrameRotation(Object(3)->frameList[1], 0, 90, 0);
  model::ResetFrameLocalMatrices(Object(3)->rootFrame);
  const Matrix identity = gu::MatrixIdentity();
  model::UpdateFrameCombinedMatrices(Object(3)->rootFrame, &identity);
  obj::MakeObjectBox(4, 1);
  obj::PositionObject(4, 1, 2, 3);
  obj::CopyObjectOrientation(4, 3, 1);
  EXPECT_EQ(Object(4)->transform.freeRotation, 1);
  obj::PositionObject(4, 1, 2, 3);
  const Matrix& world = Object(4)->transform.worldMatrix;
  EXPECT_NEAR(world.m[3][0], 1, 1e-4f);
  EXPECT_NEAR(world.m[3][2], 3, 1e-4f);
  ExpectMatrixNear(Rotation(Object(4)), gu::MatrixRotationY(90 * model::kDegreesToRadians), "the limb's turn");
  EXPECT_EQ(GetRunTimeError(), 0);
  obj::CopyObjectOrientation(4, 3, 2);
  EXPECT_EQ(GetRunTimeError(), errors::kLimbNotExist);
}

TEST_F(ObjectMatricesTest, ObjectsTakeTheCurrentCamerasOrientation) {
  obj::MakeObjectBox(1, 1);
  camera::RotateCamera(0, 10, 20, 0);
  obj::SetObjectToCameraOrientation(1);
  const camera::CameraData* c = camera::GetCameraData(0);
  const auto& t = Object(1)->transform;
  EXPECT_EQ(t.lookVector.x, c->look.x);
  EXPECT_EQ(t.upVector.y, c->up.y);
  EXPECT_EQ(t.rightVector.z, c->right.z);
  EXPECT_EQ(t.angles.x, 10.0f);
  EXPECT_EQ(t.angles.y, 20.0f);
  EXPECT_EQ(t.freeRotation, c->freeFlight);
  // The camera's order 1 (x, y, z) is the object's order 0.
  EXPECT_EQ(c->rotationOrder, 1);
  EXPECT_EQ(t.rotationOrder, 0);
  camera::SetCameraRotationZYX(0);
  obj::SetObjectToCameraOrientation(1);
  EXPECT_EQ(t.rotationOrder, 1);

  // The camera's axes and view, as the camera holds them.
  Vector3 v;
  obj::CameraLookVector(&v);
  EXPECT_EQ(v.z, c->look.z);
  obj::CameraRightVector(&v);
  EXPECT_EQ(v.x, c->right.x);
  obj::CameraUpVector(&v);
  EXPECT_EQ(v.y, c->up.y);
  obj::CameraPositionVector(&v);
  EXPECT_EQ(v.z, -20.0f);
  Matrix view;
  obj::CameraViewMatrix(&view);
  EXPECT_EQ(std::memcmp(&view, &c->view, sizeof view), 0);
}

TEST_F(ObjectMatricesTest, WorldMatricesSetAndRead) {
  obj::MakeObjectBox(1, 1);
  testsupport::PaintObject(1, kRed);
  // A given world matrix holds against the transform commands.
  obj::SetObjectWorldMatrix(1, gu::MatrixTranslation(5, 0, 0));
  obj::PositionObject(1, -5, 0, 0);
  EXPECT_EQ(Object(1)->transform.worldMatrix.m[3][0], 5.0f);
  const auto image = testsupport::RunObjectFrames(1, kBackdrop);
  EXPECT_EQ(testsupport::PixelOfPoint(image, {5, 0, -0.5f}), kRed);
  EXPECT_EQ(testsupport::PixelOfPoint(image, {-5, 0, -0.5f}), kBackdrop & 0xFFFFFFu);

  // The transform block: position first, the world matrix up to date.
  obj::MakeObjectBox(2, 1);
  obj::PositionObject(2, 1, 2, 3);
  model::ObjectTransformData* block = nullptr;
  obj::GetObjectWorldMatrixPointer(2, &block);
  ASSERT_EQ(block, &Object(2)->transform);
  EXPECT_EQ(reinterpret_cast<const float*>(block)[1], 2.0f);
  EXPECT_EQ(block->worldMatrix.m[3][2], 3.0f);
  obj::GetObjectWorldMatrixPointer(9, &block);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(GetRunTimeError(), errors::kObjectNotExist);

  // A limb's world matrix: its combined matrix times the object's.
  SetRunTimeError(0);
  AddLimbAt(2, 0, 4, 0);
  Matrix m;
  obj::GetLimbWorldMatrix(2, 1, &m);
  EXPECT_EQ(GetRunTimeError(), 0);
  EXPECT_NEAR(m.m[3][0], 1, 1e-5f);
  EXPECT_NEAR(m.m[3][1], 6, 1e-5f);
  EXPECT_NEAR(m.m[3][2], 3, 1e-5f);
  // Limbs outside the list give the identity with the limb check's error.
  struct Bad {
    int32_t limb;
    int32_t error;
  };
  for (Bad bad : {Bad{2, errors::kLimbNotExist}, Bad{-1, errors::kLimbNumberIllegal}}) {
    SetRunTimeError(0);
    obj::GetLimbWorldMatrix(2, bad.limb, &m);
    EXPECT_EQ(GetRunTimeError(), bad.error) << bad.limb;
    EXPECT_TRUE(gu::IsIdentity(m)) << bad.limb;
  }
  SetRunTimeError(0);
  EXPECT_EQ(obj::GetObjectDataChecked(2), Object(2));
  EXPECT_EQ(obj::GetObjectDataChecked(3), nullptr);
  EXPECT_EQ(GetRunTimeError(), errors::kObjectNotExist);
}

TEST_F(ObjectMatricesTest, FreezingBufferModeAndMipBias) {
  obj::MakeObjectBox(1, 1);
  // Frozen: the manager stops the object's updates (and an instance's
  // source's) but still draws it.
  obj::SetObjectUpdateOff(1);
  EXPECT_EQ(Object(1)->updateFrozen, 1);
  EXPECT_EQ(Object(1)->excluded, 0);
  obj::SetObjectUpdateOn(1);
  EXPECT_EQ(Object(1)->updateFrozen, 0);
  obj::SetObjectUpdateOff(40);  // no object: ignored without an error
  EXPECT_EQ(GetRunTimeError(), 0);

  // The buffer mode table; other values change nothing.
  const model::ObjectManager& m = obj::Manager();
  struct Mode {
    int32_t mode;
    uint8_t own, sorted;
  };
  for (Mode c : {Mode{1, 0, 1}, Mode{2, 1, 0}, Mode{3, 0, 0}, Mode{4, 0, 0}, Mode{-1, 0, 0}, Mode{0, 1, 1}}) {
    obj::SetObjectBufferMode(c.mode);
    EXPECT_EQ(m.ownBuffers, c.own) << c.mode;
    EXPECT_EQ(m.textureSorting, c.sorted) << c.mode;
  }
  obj::SetObjectBufferMode(1);
  obj::MakeObjectBox(2, 1);
  EXPECT_EQ(Object(2)->bufferMode, 0);
  obj::SetObjectBufferMode(0);

  // Mipmap bias: one mesh, every mesh, an index outside the list.
  ObjectData* o = Object(1);
  AddLimbAt(1, 1, 0, 0);
  o->frameList[1]->mesh = new model::MeshData();
  ASSERT_TRUE(model::BuildObjectLists(o));
  ASSERT_EQ(o->meshCount, 2);
  obj::SetObjectMeshMipBias(1, 1, 0.5f);
  EXPECT_EQ(o->meshList[0]->mipLodBias, 0.0f);
  EXPECT_EQ(o->meshList[1]->mipLodBias, 0.5f);
  obj::SetObjectMeshMipBias(1, 2, 9);
  obj::SetObjectMeshMipBias(1, -2, 9);
  EXPECT_EQ(o->meshList[1]->mipLodBias, 0.5f);
  obj::SetObjectMipBias(1, -1.5f);
  EXPECT_EQ(o->meshList[0]->mipLodBias, -1.5f);
  EXPECT_EQ(o->meshList[1]->mipLodBias, -1.5f);
}

TEST_F(ObjectMatricesTest, TheScreenQuadDrawsCameraZerosImage) {
  // Without a target image for camera 0 nothing is made.
  obj::TextureScreen(0, 1);
  obj::SetScreenEffect(1);
  EXPECT_EQ(obj::Manager().screenQuad, nullptr);
  EXPECT_EQ(obj::DrawScreenQuad(0), 0);

  // Camera 0 renders into image 7, filled here with one colour: the quad
  // shows it over the whole back buffer.
  gfx::Texture* texture = image::MakeImage(7, 64, 64);
  ASSERT_NE(texture, nullptr);
  gfx::LockedRect locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), gfx::D3D_OK);
  for (int y = 0; y < 64; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch);
    for (int x = 0; x < 64; ++x) row[x] = 0xFF20C040u;
  }
  texture->UnlockRect(0);
  camera::GetCameraData(0)->targetImage = 7;
  ASSERT_TRUE(obj::EnsureScreenQuad());
  ASSERT_NE(obj::Manager().screenQuad, nullptr);
  EXPECT_EQ(obj::DrawScreenQuad(0), 1);
  gfx::Device* d = display::GetDirect3DDevice();
  d->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, kBackdrop, 1.0f, 0);
  d->BeginScene();
  EXPECT_EQ(obj::DrawScreenQuad(1), 1);
  d->EndScene();
  gfx::Surface* surface = nullptr;
  d->GetBackBuffer(0, 0, 0, &surface);
  const auto image = testsupport::ReadSurface(surface);
  surface->Release();
  camera::GetCameraData(0)->targetImage = 0;
  ASSERT_GT(image.width, 0);
  for (auto [x, y] : {std::pair{1, 1}, std::pair{320, 240}, std::pair{638, 478}})
    EXPECT_EQ(image.at(x, y) & 0xFFFFFFu, 0x20C040u) << x << " " << y;
  image::DeleteImage(7);
}

}  // namespace
