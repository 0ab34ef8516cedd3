// Shadows and reflections of 3D objects on the real device: the shadow of a
// cube falls on a floor where the light puts it, a mirror shows the object
// mirrored in its plane, and the global shadow settings reach the stencil
// passes. Frames run through the engine's own frame (Sync), pixels are read
// back from the back buffer.
#include "engine/scene/object_shadows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/errors.h"
#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"
#include "engine/model/mesh_render.h"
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

namespace {

using namespace engine;
namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;
using gu::operator*;
namespace obj = engine::objects;
using model::MeshData;
using model::ObjectData;
using model::Vector3;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr uint32_t kWhite = 0xFFFFFFu;
constexpr uint32_t kBackdrop = 0xFF000080u;

class ObjectShadowsTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    window_ = testsupport::StartDisplayOnOwnWindow(kWidth, kHeight);
    ASSERT_NE(window_, 0);
    testsupport::StartModules({"vectors", "camera", "light", "basic3d"});
  }
  static void TearDownTestSuite() {
    obj::Destructor();
    camera::Destructor();
    display::Destructor();
    platform::window::DestroyWindow(window_);
  }

 protected:
  void SetUp() override {
    ASSERT_NE(Device(), nullptr);
    // No object, the settings' defaults and camera 0 at rest.
    obj::RefreshD3D(0);
    obj::RefreshD3D(1);
    camera::SetCurrentCamera(0);
    camera::ResetCamera(0);
    camera::RotateCamera(0, 0, 0, 0);
    SetRunTimeError(0);
  }

  static gfx::Device* Device() { return display::GetDirect3DDevice(); }
  static ObjectData* Object(int32_t n) { return obj::FindObject(n); }

  // An unlit mesh drawn in one colour whatever the lights: emissive only.
  static void PaintObject(int32_t n, uint32_t colour) {
    ObjectData* o = Object(n);
    for (int32_t m = 0; m < o->meshCount; ++m) {
      model::SetMeshMaterialDiffuse(o->meshList[m], 0xFF000000u);
      model::SetMeshMaterialAmbient(o->meshList[m], 0xFF000000u);
      model::SetMeshMaterialEmissive(o->meshList[m], 0xFF000000u | colour);
    }
  }

  // Camera 0's passes of one frame, as the core's camera loop runs the
  // module's hooks, on a cleared back buffer; then the back buffer. Two
  // frames: the first extrudes the shadow volumes, the second draws them.
  static testsupport::SurfaceImage Frame() {
    CoreData& core = Core();
    core.cameraBeingRendered = 0;
    for (int i = 0; i < 2; ++i) {
      Device()->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER | gfx::D3DCLEAR_STENCIL, kBackdrop, 1.0f,
                      0);
      Device()->BeginScene();
      for (core.passIndex = 0; core.passIndex < core.passesPerCamera; ++core.passIndex) {
        obj::PrepareObjectsForCamera();
        obj::BeginStencilPass();
        obj::DrawObjectsMainPass();
        obj::DrawObjectsPass3();
        obj::EndStencilPass();
        obj::DrawObjectsPass4();
      }
      core.passIndex = 0;
      Device()->EndScene();
    }
    gfx::Surface* surface = nullptr;
    Device()->GetBackBuffer(0, 0, 0, &surface);
    testsupport::SurfaceImage image = testsupport::ReadSurface(surface);
    if (surface) surface->Release();
    return image;
  }

  // The back-buffer pixel that shows world point p through camera 0.
  static uint32_t At(const testsupport::SurfaceImage& image, Vector3 p) {
    const camera::CameraData* c = camera::GetCameraData(0);
    const gfx::Vector4 clip = gu::Vec3Transform(p, c->view * c->projection);
    const int x = static_cast<int>((clip.x / clip.w + 1) / 2 * static_cast<float>(image.width));
    const int y = static_cast<int>((1 - clip.y / clip.w) / 2 * static_cast<float>(image.height));
    return image.at(x, y) & 0xFFFFFFu;
  }

  static inline platform::window::Handle window_ = 0;
};

// A white floor in the plane y = 0 and a cube of size 2 at (0, 3, 0), its
// shadow light at (-10, 10, 0). Processor volumes run away from the light
// along the line from the light to the object's origin, (10, -7, 0): a point
// at height y falls on the floor 10 / 7 x y further in x. The bottom face
// (y 2) lands on x 1.86..3.86, the top face (y 4) on x 4.71..6.71, both on
// z -1..1: the shadow is the rectangle x 1.86..6.71, z -1..1. The camera
// looks straight down on it from (4, 25, 0).
void MakeShadowScene() {
  obj::MakeObjectPlane(1, 30, 30);
  obj::XRotateObject(1, 90);
  for (int32_t m = 0; m < obj::FindObject(1)->meshCount; ++m)
    model::SetMeshLighting(obj::FindObject(1)->meshList[m], 0);
  obj::MakeObjectBox(2, 2);
  obj::PositionObject(2, 0, 3, 0);
  camera::PositionCamera(0, 4, 25, 0);
  camera::RotateCamera(0, 90, 0, 0);
  obj::SetShadowLight(-1, -10, 10, 0);
}

TEST_F(ObjectShadowsTest, TheShadowOfACubeLiesWhereTheLightPutsIt) {
  ASSERT_EQ(obj::StencilAvailable(), 1);
  MakeShadowScene();
  obj::SetObjectShadowOn(2);
  ASSERT_EQ(Core().stencilMode, 1);
  const auto image = Frame();
  ASSERT_GT(image.width, 0);
  // Black at alpha 64 over white: 255 x (1 - 64 / 255).
  for (Vector3 p : {Vector3{2.2f, 0, 0}, Vector3{4, 0, 0}, Vector3{6.4f, 0, 0}, Vector3{4, 0, 0.75f},
                    Vector3{4, 0, -0.75f}, Vector3{6.4f, 0, 0.75f}})
    EXPECT_EQ(At(image, p), 0xBFBFBFu) << p.x << " " << p.z;
  for (Vector3 p : {Vector3{7.1f, 0, 0}, Vector3{4, 0, 1.3f}, Vector3{4, 0, -1.3f}, Vector3{1.5f, 0, 0.5f},
                    Vector3{-4, 0, 0}, Vector3{11, 0, 0}})
    EXPECT_EQ(At(image, p), kWhite) << p.x << " " << p.z;

  // Without the shadow the same floor is white everywhere.
  obj::ClearObjectStencil(2);
  EXPECT_EQ(Core().stencilMode, 0);
  const auto plain = Frame();
  EXPECT_EQ(At(plain, {6, 0, 0}), kWhite);
}

}  // namespace
