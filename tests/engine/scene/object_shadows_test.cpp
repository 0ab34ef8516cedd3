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
#include "engine/model/primitives.h"
#include "engine/model/shadow_volume.h"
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
    camera::AutomaticCameraPlacementOff();
    SetRunTimeError(0);
  }

  static gfx::Device* Device() { return display::GetDirect3DDevice(); }
  static ObjectData* Object(int32_t n) { return obj::FindObject(n); }

  static testsupport::SurfaceImage Frame() { return testsupport::RunObjectFrames(2, kBackdrop); }
  static uint32_t At(const testsupport::SurfaceImage& image, Vector3 p) { return testsupport::PixelOfPoint(image, p); }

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

TEST_F(ObjectShadowsTest, ShadowColourLayersAndSwitchReachTheDimming) {
  MakeShadowScene();
  obj::SetObjectShadowOn(2);
  const Vector3 inside{4, 0, 0}, outside{-4, 0, 0};
  // Red at alpha 128 over white.
  obj::SetShadowColour(255, 0, 0, 128);
  auto image = Frame();
  EXPECT_EQ(At(image, inside), 0xFF7F7Fu);
  EXPECT_EQ(At(image, outside), kWhite);
  // Four layers: the fill selects the stencil values 1..3 (inside one, two
  // and three volumes) in turn, each with as many shares of the alpha, then
  // every other shadowed value with all four.
  obj::SetShadowSteps(4);
  std::vector<uint32_t> refs;
  Device()->SetTraceRecorder([&](const gfx::TraceRecord& r) {
    if (r.call == gfx::TraceCall::SetRenderState && r.state == gfx::D3DRS_STENCILREF) refs.push_back(r.value);
  });
  image = Frame();
  Device()->SetTraceRecorder(nullptr);
  const std::vector<uint32_t> fill = {1, 2, 3, 0};
  ASSERT_GE(refs.size(), fill.size());
  EXPECT_EQ(std::vector<uint32_t>(refs.end() - 4, refs.end()), fill);
  // Inside the one volume: one step, alpha 128 / 4 = 32 over white.
  EXPECT_EQ(At(image, inside), 0xFFDFDFu);

  // Switched off: the stencil is neither cleared nor used to dim.
  const auto stencilClears = [&](int* clears) {
    *clears = 0;
    Device()->SetTraceRecorder([&](const gfx::TraceRecord& r) {
      *clears += r.call == gfx::TraceCall::Clear && r.state == gfx::D3DCLEAR_STENCIL;
    });
    image = Frame();
    Device()->SetTraceRecorder(nullptr);
  };
  int clears = 0;
  stencilClears(&clears);
  EXPECT_EQ(clears, 2);  // once in each of the two frames
  obj::SetShadowRenderingOff();
  stencilClears(&clears);
  EXPECT_EQ(clears, 0);
  EXPECT_EQ(At(image, inside), kWhite);
}

TEST_F(ObjectShadowsTest, ClippingKeepsEffectVolumesOfLimbsOutsideTheBounds) {
  MakeShadowScene();
  obj::SetObjectShadow(2, 0, -1, 1);
  const MeshData* volume = Object(2)->frameList[0]->shadowMesh;
  ASSERT_NE(volume, nullptr);
  ASSERT_NE(volume->effect, nullptr) << "the effect volume fell back";
  EXPECT_EQ(volume->bounds.boundingRadius, 1000.0f);
  const Vector3 inside{4, 0, 0};
  EXPECT_NE(At(Frame(), inside), kWhite);
  // The cube's limb lies at world z 0.
  obj::SetShadowClipping(1, 0.5f, 10);
  EXPECT_EQ(At(Frame(), inside), kWhite);
  obj::SetShadowClipping(1, -1, 0);
  EXPECT_NE(At(Frame(), inside), kWhite);
}

TEST_F(ObjectShadowsTest, AMirrorShowsTheObjectMirroredInItsPlane) {
  ASSERT_EQ(obj::ClipPlanesAvailable(), 1);
  // A mirror in the plane y = 0 facing up (its look axis is the plane's
  // normal, towards the side it mirrors), a red cube of size 1 above it at
  // (0, 2, 0), seen from (0, 6, -10) looking at the origin.
  obj::MakeObjectPlane(1, 20, 20);
  obj::XRotateObject(1, -90);
  obj::MakeObjectBox(2, 1);
  obj::PositionObject(2, 0, 2, 0);
  testsupport::PaintObject(2, 0xFF0000u);
  camera::PositionCamera(0, 0, 6, -10);
  camera::PointCamera(0, 0, 0, 0);
  obj::SetObjectReflection(1);
  EXPECT_EQ(Core().stencilMode, 2);
  EXPECT_EQ(Core().passesPerCamera, 2);
  const auto image = Frame();
  // The cube itself, undimmed; its mirror image about y = 0 (y -1.5..-2.5)
  // under the reflection colour, black at alpha 64: 255 x (1 - 64 / 255).
  // Beside it the mirror shows its own fill (blue 0x88, the manager's) as
  // dimmed, outside it the backdrop.
  EXPECT_EQ(At(image, {0, 2, -0.5f}), 0xFF0000u);
  for (Vector3 p : {Vector3{0, -2, -0.5f}, Vector3{0.4f, -1.6f, -0.5f}, Vector3{-0.4f, -2.4f, -0.5f}})
    EXPECT_EQ(At(image, p), 0xBF0000u) << p.x << " " << p.y;
  for (Vector3 p : {Vector3{0.6f, -2, -0.5f}, Vector3{0, -3, -0.5f}, Vector3{3, -2, -0.5f}})
    EXPECT_EQ(At(image, p), 0x000066u) << p.x << " " << p.y;
  EXPECT_EQ(At(image, {0, 0, 12}), 0x000080u);
  // Without the reflection the mirror's place shows the plain backdrop.
  obj::ClearObjectStencil(1);
  EXPECT_EQ(Core().stencilMode, 0);
  EXPECT_EQ(Core().passesPerCamera, 1);
}

TEST_F(ObjectShadowsTest, ShadowsAndReflectionsReplaceEachOther) {
  obj::MakeObjectBox(1, 2);
  obj::MakeObjectBox(2, 2);
  obj::SetObjectShadowOn(1);
  obj::SetObjectShadowOn(1);
  EXPECT_EQ(Core().shadowObjectCount, 1);
  EXPECT_EQ(Core().stencilMode, 1);
  ASSERT_NE(Object(1)->frameList[0]->shadowMesh, nullptr);
  // A shadowed object that becomes a mirror loses its volumes.
  obj::SetObjectReflection(1);
  EXPECT_EQ(Object(1)->castsShadow, 0);
  EXPECT_EQ(Object(1)->frameList[0]->shadowMesh, nullptr);
  EXPECT_EQ(Object(1)->reflecting, 1);
  EXPECT_EQ(Core().shadowObjectCount, 0);
  EXPECT_EQ(Core().reflectionObjectCount, 1);
  EXPECT_EQ(Core().stencilMode, 2);
  // And a mirror that gets a shadow stops reflecting.
  obj::SetObjectShadowOn(1);
  EXPECT_EQ(Object(1)->reflecting, 0);
  EXPECT_EQ(Core().reflectionObjectCount, 0);
  EXPECT_EQ(Core().stencilMode, 1);
  EXPECT_EQ(Core().passesPerCamera, 1);
  // Instances are refused by the reflection and the clearing, silently.
  obj::ClearObjectStencil(1);
  EXPECT_EQ(Core().stencilMode, 0);
  EXPECT_EQ(GetRunTimeError(), 0);
}

TEST_F(ObjectShadowsTest, HiddenShadowsComeBackWithoutARebuild) {
  obj::MakeObjectBox(1, 2);
  obj::MakeObjectBox(2, 2);
  obj::SetObjectShadow(1, 0, -1, 1);  // an effect volume
  obj::SetObjectShadowOn(2);          // a processor volume
  const MeshData* effectVolume = Object(1)->frameList[0]->shadowMesh;
  const MeshData* processorVolume = Object(2)->frameList[0]->shadowMesh;
  ASSERT_NE(effectVolume, nullptr);
  ASSERT_NE(processorVolume, nullptr);
  ASSERT_NE(effectVolume->effect, nullptr);
  for (int32_t n : {1, 2}) {
    obj::HideObjectShadow(n);
    EXPECT_EQ(Object(n)->shadowHidden, 1);
    obj::SetObjectShadow(n, 0, 500, 1);
    EXPECT_EQ(Object(n)->shadowHidden, 0);
  }
  EXPECT_EQ(Object(1)->frameList[0]->shadowMesh, effectVolume);
  EXPECT_EQ(effectVolume->bounds.boundingRadius, 500.0f);
  EXPECT_EQ(effectVolume->bounds.radius, 500.0f);
  // A processor volume stays one: marked as an effect volume it would be
  // drawn without being extruded.
  EXPECT_EQ(Object(2)->frameList[0]->shadowMesh, processorVolume);
  EXPECT_EQ(processorVolume->bounds.boundingRadius, -1.0f);
  EXPECT_EQ(Core().shadowObjectCount, 2);
  // Hiding needs a shadow.
  obj::MakeObjectBox(3, 2);
  obj::HideObjectShadow(3);
  EXPECT_EQ(Object(3)->shadowHidden, 0);
}

TEST_F(ObjectShadowsTest, VolumesFromAStoredMeshAndFallbackAndCulling) {
  // From a stored mesh: only the first limb's slot, from that mesh.
  auto* cube = new MeshData();
  ASSERT_TRUE(model::MakeBoxMesh(true, cube, -1, -1, -1, 1, 1, 1, 0x112, 0xFFFFFFFFu));
  obj::StoreMesh(5, cube);
  obj::MakeObjectSphere(1, 2);
  obj::SetObjectShadow(1, 5, 300, 0);
  const MeshData* volume = Object(1)->frameList[0]->shadowMesh;
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->vertexCount, 36);  // a copy of each of the cube's 12 faces
  EXPECT_EQ(volume->bounds.radius, 300.0f);
  EXPECT_EQ(volume->bounds.boundingRadius, -1.0f);
  // A mesh number that holds no mesh leaves the shadow as it was.
  obj::SetObjectShadow(1, 6, -1, 0);
  EXPECT_EQ(Object(1)->frameList[0]->shadowMesh, volume);
  obj::MakeObjectSphere(2, 2);
  obj::SetObjectShadow(2, 6, -1, 0);
  EXPECT_EQ(Object(2)->castsShadow, 0);
  EXPECT_EQ(GetRunTimeError(), 0);

  // An effect volume that cannot get its effect stays a processor volume.
  model::SetShadowEffectAttacher(nullptr);
  obj::SetObjectShadow(2, 0, -1, 1);
  model::SetShadowEffectAttacher(model::AttachShadowEffect);
  ASSERT_NE(Object(2)->frameList[0]->shadowMesh, nullptr);
  EXPECT_EQ(Object(2)->frameList[0]->shadowMesh->bounds.boundingRadius, -1.0f);

  // The culling radius grows by 3000 over the bounds radius; an object that
  // is never culled (0) stays so.
  ObjectData* o = Object(1);
  EXPECT_FLOAT_EQ(o->bounds.cullingRadius, o->bounds.boundingRadius + 3000.0f);
  obj::MakeObjectBox(3, 2);
  Object(3)->bounds.cullingRadius = 0;
  obj::SetObjectShadowOn(3);
  EXPECT_EQ(Object(3)->bounds.cullingRadius, 0.0f);

  // Limbs left out of the shadow, inside the limb list only.
  obj::ExcludeLimbFromShadow(3, 0);
  EXPECT_EQ(Object(3)->frameList[0]->excludedLimb, 1);
  obj::ExcludeLimbFromShadow(3, 1);
  obj::IncludeLimbInShadow(3, 0);
  EXPECT_EQ(Object(3)->frameList[0]->excludedLimb, 0);
  obj::IncludeLimbInShadow(99, 0);
  EXPECT_EQ(GetRunTimeError(), 0);
}

TEST_F(ObjectShadowsTest, GlobalSettingsAsStored) {
  const model::ObjectManager& m = obj::Manager();
  EXPECT_EQ(m.shadowLightIndex, 0);
  EXPECT_EQ(m.shadowSteps, 1u);
  EXPECT_EQ(m.shadowAlpha, 64u);
  EXPECT_EQ(m.reflectionColour, 0x40000000u);
  struct Steps {
    int32_t given;
    uint32_t stored;
  };
  for (Steps c : {Steps{0, 1}, Steps{-5, 1}, Steps{1, 1}, Steps{17, 17}, Steps{64, 64}, Steps{100, 64}}) {
    obj::SetShadowSteps(c.given);
    EXPECT_EQ(m.shadowSteps, c.stored) << c.given;
  }
  obj::SetShadowColour(255, 0, 0, 128);
  EXPECT_EQ(m.shadowColour, 0x00FF0000u);
  EXPECT_EQ(m.shadowAlpha, 128u);
  obj::SetShadowColour(0x1FF, 0x102, 0x7F03, 9);  // low bytes only
  EXPECT_EQ(m.shadowColour, 0x00FF0203u);
  obj::SetReflectionColour(0, 0, 255, 64);
  EXPECT_EQ(m.reflectionColour, 0x400000FFu);
  obj::SetReflectionColour(0x112, 0x134, 0x156, 0x178);
  EXPECT_EQ(m.reflectionColour, 0x78123456u);
  obj::SetShadowLight(-1, 1, 2, 3);
  obj::SetShadowLight(3, 7, 8, 9);
  EXPECT_EQ(m.shadowLightIndex, 3);
  EXPECT_EQ(m.shadowLightPosition.x, 1.0f);
  EXPECT_EQ(m.shadowLightPosition.z, 3.0f);
  obj::SetShadowLight(-1, 4, 5, 6);
  EXPECT_EQ(m.shadowLightIndex, -1);
  EXPECT_EQ(m.shadowLightPosition.y, 5.0f);
  obj::SetShadowClipping(1, 9.5f, -2);
  EXPECT_EQ(m.shadowZRangeMode, 1);
  EXPECT_EQ(m.shadowZMinimum, 9.5f);
  EXPECT_EQ(m.shadowZMaximum, -2.0f);
}

}  // namespace
