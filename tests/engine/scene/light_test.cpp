// The light module and the device capability commands on the real device:
// lights, ambient light and fog read back from the device, and one lit,
// fogged quad read back as pixels.
#include "engine/scene/light.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>

#include "engine/core/core_data.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/data/vectors.h"
#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"
#include "engine/scene/camera.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/light_internal.h"
#include "engine/scene/light_module.h"
#include "engine/scene/objects.h"
#include "engine/scene/objects_module.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "tests/support/display_fixture.h"
#include "tests/support/module_start.h"
#include "tests/support/vector_kinds.h"

namespace {

using namespace engine;
namespace gfx = platform::gfx;
namespace lt = engine::light;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// Absolute tolerance for values that come out of trigonometry, where zero is a possible result.
// Values passed straight through are compared with EXPECT_FLOAT_EQ or EXPECT_EQ instead.
constexpr float kTolerance = 1e-5f;

// One window and one device serve the whole suite, so device state outlives a case. SetUp resets
// the light module, but lights enabled on the device by earlier cases can still be on, which is
// why the cases that read pixels first switch a run of device lights off.
class LightTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    window_ = testsupport::StartDisplayOnOwnWindow(kWidth, kHeight);
    ASSERT_NE(window_, 0);
    testsupport::StartModules({"vectors", "camera", "light", "basic3d"});
  }

  // Device() comes from the display module, so the modules that work on the device are destroyed
  // before it, and the window goes last, after the device that draws into it.
  static void TearDownTestSuite() {
    objects::Destructor();
    lt::Destructor();
    camera::Destructor();
    display::Destructor();
    platform::window::DestroyWindow(window_);
  }

  // Every case starts from the set-up state: light 0 alone, default ambient
  // light and fog, no error.
  void SetUp() override {
    // A fatal failure in SetUp keeps the case body from running, so the helpers and cases can use
    // Device() without checking it again.
    ASSERT_NE(Device(), nullptr);
    // The pair of calls, 0 and then 1, plays a device reset through the light module. It drops the
    // lights of the previous case, so a case can make light 1 again without error 7302. The error
    // is cleared last so that nothing raised here reaches the case.
    lt::RefreshD3D(0);
    lt::RefreshD3D(1);
    SetRunTimeError(0);
  }

  static gfx::Device* Device() { return display::GetDirect3DDevice(); }

  // Reads the light from the device and not from the module's stored copy, so a case can tell a
  // setting that was sent from one that is only stored. The index is the light number itself.
  static gfx::Light DeviceLight(uint32_t index) {
    gfx::Light light;
    EXPECT_TRUE(gfx::Succeeded(Device()->GetLight(index, &light))) << index;
    return light;
  }
  static bool DeviceLightOn(uint32_t index) {
    bool on = false;
    Device()->GetLightEnable(index, &on);
    return on;
  }
  static uint32_t DeviceState(uint32_t state) {
    uint32_t value = 0;
    Device()->GetRenderState(state, &value);
    return value;
  }
  // Fog distances are kept in 32-bit render states as the bits of a float. A numeric cast would be
  // wrong: 100.0f is stored as 0x42C80000, which converts to 1120403456.
  static float DeviceFloatState(uint32_t state) { return std::bit_cast<float>(DeviceState(state)); }

  // The centre pixel of a white quad facing the camera 10 units ahead,
  // drawn lit by whatever lights are on (the camera at the origin looking
  // down +z).
  static uint32_t LitQuadCentre() {
    // The member order has to match the vertex format given to SetFVF, position first and then
    // normal, with sizeof(Vertex) as the stride.
    struct Vertex {
      float x, y, z, nx, ny, nz;
    };
    // The corners are in triangle strip order. The normals point back at the camera, so a light
    // shining along +z meets the surface head on and gives its full diffuse colour.
    const Vertex quad[4] = {
        {-5, -5, 10, 0, 0, -1}, {-5, 5, 10, 0, 0, -1}, {5, -5, 10, 0, 0, -1}, {5, 5, 10, 0, 0, -1}};
    // White diffuse and ambient reflect the light unchanged, so the pixel shows the light colours
    // themselves.
    gfx::Material material;
    material.diffuse = {1, 1, 1, 1};
    material.ambient = {1, 1, 1, 1};
    gfx::Matrix identity;
    // Only the diagonal is written; the other elements have to be zero already in a new
    // gfx::Matrix.
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
    gfx::Device* d = Device();
    // The target is cleared to black because the corner check below expects black, and depth to
    // 1.0, the far end, so that the quad passes the depth test.
    d->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    d->BeginScene();
    d->SetTransform(gfx::D3DTS_WORLD, &identity);
    d->SetRenderState(gfx::D3DRS_LIGHTING, 1);
    // With culling off, the winding of the strip does not matter.
    d->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
    d->SetMaterial(&material);
    d->SetFVF(gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL);
    d->DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    d->EndScene();
    // The back buffer is read after EndScene and without presenting, so the pixels are those of
    // the frame just drawn.
    testsupport::SurfaceImage image = testsupport::ReadSurface(Core().backBufferSurface);
    EXPECT_EQ(image.width, kWidth);
    // ASSERT macros cannot be used in a function that returns a value, so the expectation above is
    // followed by an explicit return. It keeps a capture of the wrong width from being sampled.
    if (image.width != kWidth) return 0u;
    // The corners stay the clear colour: the quad covers only the middle.
    EXPECT_EQ(image.at(0, 0) & 0xFFFFFFu, 0u);
    return image.at(kWidth / 2, kHeight / 2) & 0xFFFFFFu;
  }

  static platform::window::Handle window_;
};
platform::window::Handle LightTest::window_ = 0;

TEST_F(LightTest, SetUpMakesTheSunAndTheDefaultAmbientLight) {
  gfx::Light sun = DeviceLight(0);
  EXPECT_EQ(sun.type, gfx::D3DLIGHT_DIRECTIONAL);
  EXPECT_FLOAT_EQ(sun.direction.x, 0.1f);
  EXPECT_FLOAT_EQ(sun.direction.y, -0.7f);
  EXPECT_FLOAT_EQ(sun.direction.z, 0.2f);
  EXPECT_FLOAT_EQ(sun.range, 5000.0f);
  EXPECT_FLOAT_EQ(sun.diffuse.r, 1.0f);
  EXPECT_TRUE(DeviceLightOn(0));
  EXPECT_EQ(lt::LightType(0), lt::kDirectionalLight);
  // White at the default 25 percent: 255 * 25 / 100 is 63.75, cut to 63, which is 0x3F in each
  // channel.
  EXPECT_EQ(DeviceState(gfx::D3DRS_AMBIENT), 0xFF3F3F3Fu);
  EXPECT_EQ(DeviceState(gfx::D3DRS_FOGENABLE), 0u);
  EXPECT_EQ(Core().fogOn, 0);
}

TEST_F(LightTest, LightKindsReachTheDevice) {
  lt::MakeLight(1);
  ASSERT_EQ(GetRunTimeError(), 0);
  gfx::Light point = DeviceLight(1);
  EXPECT_EQ(point.type, gfx::D3DLIGHT_POINT);
  EXPECT_FLOAT_EQ(point.range, 1000.0f);
  EXPECT_FLOAT_EQ(point.attenuation0, 1.0f);
  // The expected values fit 9 / range²: 9 / 1000² is 9.0e-6 here, and 9 / 300² is 0.0001 after the
  // range change below. The tolerances are tighter than kTolerance because 1e-5 would accept even
  // zero here.
  EXPECT_NEAR(point.attenuation2, 9.0e-6f, 1e-8f);
  EXPECT_FLOAT_EQ(point.specular.a, 1.0f);
  EXPECT_TRUE(DeviceLightOn(1));
  EXPECT_EQ(lt::LightType(1), lt::kPointLight);

  lt::SetLightRange(1, 300);
  EXPECT_FLOAT_EQ(DeviceLight(1).range, 300.0f);
  EXPECT_NEAR(DeviceLight(1).attenuation2, 0.0001f, 1e-9f);
  EXPECT_FLOAT_EQ(lt::LightRange(1), 300.0f);

  lt::MakeLight(2);
  lt::PositionLight(2, 5, 6, 7);
  lt::SetSpotLight(2, 30, 60);
  gfx::Light spot = DeviceLight(2);
  EXPECT_EQ(spot.type, gfx::D3DLIGHT_SPOT);
  // Making it a spot light puts it back at the origin pointing straight down, so the position 5,
  // 6, 7 set just before is gone. A caller has to position the light after choosing its kind.
  EXPECT_EQ(spot.position.x, 0.0f);
  EXPECT_EQ(spot.direction.y, -1.0f);
  // The two angles go in as degrees and reach the device as radians: 30 degrees is pi / 6, or
  // 0.5235988, and 60 degrees is pi / 3.
  EXPECT_NEAR(spot.theta, 0.5235988f, kTolerance);
  EXPECT_NEAR(spot.phi, 1.0471976f, kTolerance);
  EXPECT_FLOAT_EQ(spot.falloff, 1.0f);
  EXPECT_EQ(lt::LightType(2), lt::kSpotLight);

  lt::SetDirectionalLight(2, 0, 0, 1);
  EXPECT_EQ(DeviceLight(2).type, gfx::D3DLIGHT_DIRECTIONAL);
  // The kind also decides the specular alpha: 1 for the point light above, 0 for a directional
  // one.
  EXPECT_EQ(DeviceLight(2).specular.a, 0.0f);

  lt::ColorLight(2, 0x00FF8000u);
  EXPECT_FLOAT_EQ(DeviceLight(2).diffuse.g, 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(DeviceLight(2).diffuse.b, 0.0f);
  // Separate components are red, green, blue. Blue 51 becomes 51 / 255 = 0.2, and alpha comes out
  // as 0.
  lt::ColorLight(2, 0, 255, 51);
  EXPECT_FLOAT_EQ(DeviceLight(2).diffuse.b, 0.2f);
  EXPECT_FLOAT_EQ(DeviceLight(2).diffuse.a, 0.0f);
}

TEST_F(LightTest, DirectionsFromAnglesAndTargets) {
  lt::MakeLight(1);
  lt::RotateLight(1, 0, 90, 0);  // +z turned about y goes to +x
  EXPECT_NEAR(DeviceLight(1).direction.x, 1.0f, kTolerance);
  EXPECT_NEAR(DeviceLight(1).direction.z, 0.0f, kTolerance);
  lt::PositionLight(1, 0, 10, 0);
  // The direction runs from the light's position to the target and is normalised: (0, 10, -4)
  // minus (0, 10, 0) is (0, 0, -4), which becomes (0, 0, -1). The light must therefore be
  // positioned before it is pointed.
  lt::PointLight(1, 0, 10, -4);
  EXPECT_NEAR(lt::LightDirectionZ(1), -1.0f, kTolerance);
  EXPECT_FLOAT_EQ(lt::LightPositionY(1), 10.0f);
}

TEST_F(LightTest, StoredSettersWaitForTheNextSend) {
  lt::MakeLight(1);
  // The first value after the light number is not red: the second, 0.5, comes back as red and the
  // fourth, 0.125, as blue. The ambient setter takes its values in the same way.
  lt::SetLightSpecular(1, 1.0f, 0.5f, 0.25f, 0.125f);
  lt::SetLightAmbient(1, 1.0f, 0.2f, 0.2f, 0.2f);
  lt::SetLightFalloff(1, 2.0f);
  lt::SetLightAttenuation1(1, 0.5f);
  // The device still holds the values MakeLight sent. ApplyLight is what sends the stored ones,
  // all in one go.
  EXPECT_FLOAT_EQ(DeviceLight(1).specular.r, 1.0f);
  EXPECT_FLOAT_EQ(DeviceLight(1).attenuation1, 0.0f);
  lt::ApplyLight(1);
  gfx::Light sent = DeviceLight(1);
  EXPECT_FLOAT_EQ(sent.specular.r, 0.5f);
  EXPECT_FLOAT_EQ(sent.specular.b, 0.125f);
  EXPECT_FLOAT_EQ(sent.ambient.g, 0.2f);
  EXPECT_FLOAT_EQ(sent.falloff, 2.0f);
  EXPECT_FLOAT_EQ(sent.attenuation1, 0.5f);
  // They check only that the light exists.
  lt::SetLightSpecular(30000000, 1, 1, 1, 1);
  // The number is far above the range that gives 7301 elsewhere, yet the answer is 7303, since
  // these setters make no range check.
  EXPECT_EQ(GetRunTimeError(), 7303);
}

TEST_F(LightTest, HideShowAndDelete) {
  lt::MakeLight(3);
  lt::HideLight(3);
  EXPECT_FALSE(DeviceLightOn(3));
  EXPECT_EQ(lt::LightVisible(3), 0);
  lt::ShowLight(3);
  EXPECT_TRUE(DeviceLightOn(3));
  EXPECT_EQ(lt::LightVisible(3), 1);
  // The light is shown again before this, so the off state read next comes from the deletion and
  // not from the earlier HideLight.
  lt::DeleteLight(3);
  EXPECT_FALSE(DeviceLightOn(3));
  EXPECT_EQ(lt::LightExist(3), 0);
}

TEST_F(LightTest, CommandsRefuseBadAndMissingNumbers) {
  // Light 1 has to exist for two of the rows: making it twice, and the missing vector, which must
  // fail on the vector and not on the light.
  lt::MakeLight(1);
  struct Case {
    void (*command)();
    int32_t error;
    const char* what;
  };
  // The codes by cause: 7305 for making or deleting light 0, 7301 for a number below zero or above
  // the range, 7302 for a light that exists already, 7303 for one that does not, and 7801 for the
  // vector.
  const Case cases[] = {
      {[] { lt::MakeLight(0); }, 7305, "MakeLight 0"},
      {[] { lt::DeleteLight(0); }, 7305, "DeleteLight 0"},
      {[] { lt::MakeLight(-1); }, 7301, "MakeLight -1"},
      {[] { lt::MakeLight(22000001); }, 7301, "MakeLight above range"},
      {[] { lt::MakeLight(1); }, 7302, "MakeLight twice"},
      {[] { lt::DeleteLight(5); }, 7303, "DeleteLight missing"},
      {[] { lt::PositionLight(5, 1, 1, 1); }, 7303, "PositionLight missing"},
      {[] { lt::PositionLight(-2, 1, 1, 1); }, 7301, "PositionLight negative"},
      {[] { lt::ColorLight(22000001, 0u); }, 7301, "ColorLight above range"},
      {[] { lt::HideLight(5); }, 7303, "HideLight missing"},
      {[] { EXPECT_EQ(lt::LightType(5), -1); }, 7303, "LightType missing"},
      {[] { EXPECT_EQ(lt::LightExist(22000001), 0); }, 7301, "LightExist above range"},
      {[] { lt::SetLightPositionFromVector(1, 77); }, 7801, "missing vector"},
  };
  for (const Case& c : cases) {
    // Cleared before each row so that a code left by the previous command cannot pass for this
    // one's.
    SetRunTimeError(0);
    c.command();
    EXPECT_EQ(GetRunTimeError(), c.error) << c.what;
  }
  SetRunTimeError(0);
  // Asking about a missing light within the range is not an error: the answer is 0, and the zero
  // error checked below covers this query too.
  EXPECT_EQ(lt::LightExist(5), 0);
  lt::PositionLight(0, 1, 2, 3);  // light 0 takes every command but make and delete
  EXPECT_EQ(GetRunTimeError(), 0);
  EXPECT_FLOAT_EQ(DeviceLight(0).position.z, 3.0f);
}

TEST_F(LightTest, VectorExchange) {
  lt::MakeLight(1);
  vectors::CreateVector3(60);
  vectors::SetVector3(60, 1, 2, 3);
  lt::SetLightPositionFromVector(1, 60);
  EXPECT_FLOAT_EQ(DeviceLight(1).position.y, 2.0f);
  // The same vector now holds angles in degrees; 90 about y turns the light to +x.
  vectors::SetVector3(60, 0, 90, 0);
  lt::SetLightRotationFromVector(1, 60);
  EXPECT_NEAR(DeviceLight(1).direction.x, 1.0f, kTolerance);
  // The copies out take the vector number first and the light second, the reverse of the setters.
  // The z of 3 shows that the rotation left the position alone.
  lt::CopyLightPositionToVector(60, 1);
  EXPECT_FLOAT_EQ(vectors::GetVector3(60).z, 3.0f);
  lt::CopyLightDirectionToVector(60, 1);
  EXPECT_NEAR(vectors::GetVector3(60).x, 1.0f, kTolerance);
  vectors::DeleteVector3(60);
}

TEST_F(LightTest, AVectorOfAnotherKindLeavesTheLightAsItWas) {
  lt::MakeLight(1);
  lt::PositionLight(1, 4, 5, 6);
  lt::RotateLight(1, 0, 90, 0);
  for (const testsupport::OtherVectorKind& c : testsupport::kNotA3DVector) {
    c.make(61);
    // Cleared after the vector is made, so that 7801 can only come from the light commands.
    SetRunTimeError(0);
    lt::SetLightPositionFromVector(1, 61);
    EXPECT_EQ(GetRunTimeError(), 7801) << c.what;
    lt::SetLightRotationFromVector(1, 61);
    EXPECT_EQ(GetRunTimeError(), 7801) << c.what;
    EXPECT_FLOAT_EQ(DeviceLight(1).position.y, 5.0f) << c.what;
    EXPECT_NEAR(DeviceLight(1).direction.x, 1.0f, kTolerance) << c.what;
    // Vector 61 is removed on every pass so that the next kind can be made under the same number.
    vectors::DeleteVector2(61);
  }
  SetRunTimeError(0);
}

TEST_F(LightTest, AmbientLightIsTheColourScaledByThePercentage) {
  // Each channel is channel * percentage / 100, cut to a whole number and held to 0..255, with
  // alpha always 0xFF. For 0x804020 at 150 percent, 128, 64 and 32 become 192, 96 and 48, or
  // 0xC06030. At 400 percent the first two reach 512 and 256 and stop at 255, while 32 becomes
  // 128. With INT32_MAX the product of a full channel exceeds 32 bits, so it needs wider
  // arithmetic.
  const struct {
    uint32_t colour;
    int32_t percentage;
    uint32_t ambient;
  } cases[] = {{0xFFFFFF, 50, 0xFF7F7F7Fu},
               {0xFF8000, 50, 0xFF7F4000u},
               {0xFFFFFF, 100, 0xFFFFFFFFu},
               {0x102030, 0, 0xFF000000u},
               // Past 100 % a channel stays full and never spills into the
               // next; below 0 % every channel is dark.
               {0xFFFFFF, 101, 0xFFFFFFFFu},
               {0xFFFFFF, 150, 0xFFFFFFFFu},
               {0x804020, 150, 0xFFC06030u},
               {0x804020, 400, 0xFFFFFF80u},
               {0xFFFFFF, INT32_MAX, 0xFFFFFFFFu},
               {0xFFFFFF, -5, 0xFF000000u},
               {0x010101, INT32_MAX, 0xFFFFFFFFu},
               {0xFFFFFF, INT32_MIN, 0xFF000000u}};
  for (const auto& c : cases) {
    lt::ColorAmbientLight(c.colour);
    lt::SetAmbientLight(c.percentage);
    EXPECT_EQ(DeviceState(gfx::D3DRS_AMBIENT), c.ambient) << std::hex << c.colour << " " << std::dec << c.percentage;
  }
}

// Red, green and blue of any int: each component is its low byte.
TEST_F(LightTest, ColourComponentsOfAnyIntPackAsTheirLowBytes) {
  // For example, 300 is 0x12C and packs as 0x2C, 256 packs as 0, and both -1 and INT32_MAX pack as
  // 0xFF. No component may spill into its neighbour.
  const struct {
    int32_t red, green, blue;
    uint32_t packed;
  } cases[] = {{255, 128, 0, 0xFF8000u},
               {INT32_MAX, -1, 256, 0xFFFF00u},
               {INT32_MIN, 300, INT32_MAX, 0x002CFFu},
               {-1, -1, -1, 0xFFFFFFu}};
  for (const auto& c : cases) {
    // The colour reaches the device at once, without FogOn.
    lt::FogColor(c.red, c.green, c.blue);
    EXPECT_EQ(DeviceState(gfx::D3DRS_FOGCOLOR), c.packed) << c.red << "," << c.green << "," << c.blue;
  }
}

TEST_F(LightTest, FogStatesAndStoredColour) {
  lt::FogColor(255, 128, 0);
  // FogOn sends a whole set of states: the stored colour, linear vertex fog and the distances 0 to
  // 3000. Distances chosen by the caller therefore have to be set after it or they are replaced,
  // unless they were stored elsewhere first.
  lt::FogOn();
  EXPECT_EQ(DeviceState(gfx::D3DRS_FOGENABLE), 1u);
  EXPECT_EQ(DeviceState(gfx::D3DRS_FOGCOLOR), 0x00FF8000u);
  EXPECT_EQ(DeviceState(gfx::D3DRS_FOGVERTEXMODE), gfx::D3DFOG_LINEAR);
  EXPECT_EQ(DeviceFloatState(gfx::D3DRS_FOGSTART), 0.0f);
  EXPECT_EQ(DeviceFloatState(gfx::D3DRS_FOGEND), 3000.0f);
  EXPECT_EQ(Core().fogOn, 1);

  // A packed colour is sent but not kept.
  lt::FogColor(0x00123456u);
  EXPECT_EQ(DeviceState(gfx::D3DRS_FOGCOLOR), 0x00123456u);
  lt::FogOn();
  EXPECT_EQ(DeviceState(gfx::D3DRS_FOGCOLOR), 0x00FF8000u);

  // With one argument the value is the far end of the fog; with two they are start and end.
  lt::FogDistance(100);
  EXPECT_EQ(DeviceFloatState(gfx::D3DRS_FOGEND), 100.0f);
  lt::FogDistance(10, 50);
  EXPECT_EQ(DeviceFloatState(gfx::D3DRS_FOGSTART), 10.0f);
  EXPECT_EQ(DeviceFloatState(gfx::D3DRS_FOGEND), 50.0f);

  lt::FogOff();
  EXPECT_EQ(DeviceState(gfx::D3DRS_FOGENABLE), 0u);
  EXPECT_EQ(Core().fogOn, 0);

  lt::SpecularOn();
  EXPECT_EQ(DeviceState(gfx::D3DRS_SPECULARENABLE), 1u);
  lt::SpecularOff();
  EXPECT_EQ(DeviceState(gfx::D3DRS_SPECULARENABLE), 0u);
  lt::NormalizeNormalsOn();
  EXPECT_EQ(DeviceState(gfx::D3DRS_NORMALIZENORMALS), 1u);
  lt::NormalizeNormalsOff();
  EXPECT_EQ(DeviceState(gfx::D3DRS_NORMALIZENORMALS), 0u);
}

TEST_F(LightTest, DeviceResetLeavesOnlyTheSun) {
  lt::MakeLight(4);
  lt::SetAmbientLight(80);
  lt::FogOn();
  lt::RefreshD3D(0);
  lt::RefreshD3D(1);
  EXPECT_EQ(lt::LightExist(4), 0);
  EXPECT_EQ(lt::LightExist(0), 1);
  // The percentage falls back from 80 to the default 25, so a caller has to set the ambient light
  // again after a reset.
  EXPECT_EQ(lt::State().ambientPercentage, 25);
  EXPECT_EQ(DeviceState(gfx::D3DRS_FOGENABLE), 0u);
  EXPECT_EQ(Core().fogOn, 0);
}

// A quad facing the camera 10 units ahead, lit by a red directional light
// set through the light commands: its centre pixel follows the fixed-function
// formulas, and ambient light and fog change it as they should.
TEST_F(LightTest, LitQuadPixelsFollowLightAmbientAndFog) {
  // The quad is placed in world coordinates at z = 10, so the camera must be at the origin with no
  // rotation for it to fill the centre of the picture.
  camera::ResetCamera(0);
  camera::PositionCamera(0, 0, 0, 0);
  camera::RotateCamera(0, 0, 0, 0);
  // Only light 1 shines: the set-up of each case leaves the lights of
  // earlier cases enabled on the device, as a device reset would.
  for (uint32_t i = 0; i < 8; ++i) Device()->LightEnable(i, false);
  lt::MakeLight(1);
  lt::SetDirectionalLight(1, 0, 0, 1);  // shines along +z onto the quad's front
  lt::ColorLight(1, 255, 0, 0);

  auto centre = [] { return LitQuadCentre(); };
  // Unpacks the 0xRRGGBB pixel and allows each channel to be off by 3, which leaves room for
  // rounding in lighting, fog and rasterising.
  auto expectColour = [](uint32_t pixel, int red, int green, int blue, const char* what) {
    EXPECT_LE(std::abs(static_cast<int>((pixel >> 16) & 0xFF) - red), 3) << what << std::hex << " " << pixel;
    EXPECT_LE(std::abs(static_cast<int>((pixel >> 8) & 0xFF) - green), 3) << what << std::hex << " " << pixel;
    EXPECT_LE(std::abs(static_cast<int>(pixel & 0xFF) - blue), 3) << what << std::hex << " " << pixel;
  };

  lt::SetAmbientLight(0);
  expectColour(centre(), 255, 0, 0, "diffuse only: ");
  lt::SetAmbientLight(50);
  // Half ambient adds 127 to each channel; red is already full and stays at 255.
  expectColour(centre(), 255, 127, 127, "with half ambient: ");
  // Turned away, the light adds nothing: only the ambient light is left.
  lt::SetDirectionalLight(1, 0, 0, -1);
  // The colour is sent again after each change of direction, so the expected pixels do not depend
  // on whether SetDirectionalLight keeps it.
  lt::ColorLight(1, 255, 0, 0);
  expectColour(centre(), 127, 127, 127, "lit from behind: ");
  // Linear fog from 0 to 20 at depth 10: half the lit colour, half the fog's.
  lt::SetDirectionalLight(1, 0, 0, 1);
  lt::ColorLight(1, 255, 0, 0);
  lt::SetAmbientLight(0);
  lt::FogColor(0, 0, 255);
  // The fog factor is (20 - 10) / (20 - 0) = 0.5, so red 255 and fog blue 255 each end near 128.
  lt::FogDistance(0, 20);
  lt::FogOn();
  expectColour(centre(), 128, 0, 128, "fogged: ");
  lt::FogOff();
}

// The capability commands answer from the device's capabilities.
TEST_F(LightTest, CapabilityCommandsReadTheDevicesCaps) {
  gfx::Caps caps;
  ASSERT_TRUE(gfx::Succeeded(Device()->GetDeviceCaps(&caps)));
  // Each command must answer exactly 0 or 1, not the masked word: bit 11 is 0x800 in the word but
  // has to come back as 1.
  const struct {
    int32_t (*command)();
    uint32_t word;
    int bit;
    const char* what;
  } bits[] = {
      {objects::DeviceSupportsBlendOp, caps.primitiveMiscCaps, 11, "blend op"},
      {objects::DeviceSupportsCullCW, caps.primitiveMiscCaps, 5, "cull cw"},
      {objects::DeviceSupportsSeparateAlphaBlend, caps.primitiveMiscCaps, 17, "separate alpha"},
      {objects::DeviceHasHardwareTransformAndLight, caps.devCaps, 16, "hardware T&L"},
      {objects::DeviceSupportsFogVertex, caps.rasterCaps, 7, "vertex fog"},
      {objects::DeviceSupportsFogTable, caps.rasterCaps, 8, "table fog"},
      {objects::DeviceSupportsCubeMap, caps.textureCaps, 11, "cube map"},
      {objects::DeviceSupportsMipMap, caps.textureCaps, 14, "mipmap"},
      {objects::DeviceSupportsLineDepthTest, caps.lineCaps, 1, "line depth test"},
      {objects::DeviceSupportsFullscreenGamma, caps.caps2, 17, "fullscreen gamma"},
  };
  for (const auto& b : bits) EXPECT_EQ(b.command(), static_cast<int32_t>((b.word >> b.bit) & 1u)) << b.what;
  EXPECT_EQ(objects::DeviceType(), static_cast<int32_t>(caps.deviceType));
  EXPECT_EQ(objects::DeviceMaxTextureWidth(), static_cast<int32_t>(caps.maxTextureWidth));
  EXPECT_EQ(objects::DeviceMaxActiveLights(), static_cast<int32_t>(caps.maxActiveLights));
  EXPECT_EQ(objects::DevicePixelShader1xMaxValue(), caps.pixelShader1xMaxValue);
  // The low byte of the version is the minor number in tenths and the byte above it the major, so
  // 0x0101 reads as 1.1. The major byte is taken as signed, and a device without vertex streams
  // reports 0.
  const float vs = caps.maxStreams == 0
                       ? 0.0f
                       : static_cast<float>(static_cast<int8_t>((caps.vertexShaderVersion >> 8) & 0xFF)) +
                             static_cast<float>(caps.vertexShaderVersion & 0xFF) / 10.0f;
  EXPECT_FLOAT_EQ(objects::VertexShaderVersion(), vs);
  // The comparisons above would also pass if every capability were zero; this shows that the
  // device filled them in.
  EXPECT_GT(objects::DeviceMaxTextureWidth(), 0);
  EXPECT_EQ(objects::DeviceConstantQuery3(), 1);
}

TEST_F(LightTest, StatisticsReadTheFrameCounters) {
  // The two counters get different values so that a swap would show: Statistic(1) reads the first
  // and Statistic(5) the second.
  Core().frameStatistics[0] = 12;
  Core().frameStatistics[1] = 3;
  EXPECT_EQ(objects::Statistic(1), 12);
  EXPECT_EQ(objects::Statistic(5), 3);
  EXPECT_EQ(objects::Statistic(2), objects::StencilAvailable());
  for (int32_t n : {0, 3, 4, 6, 7, 8, 9, 10}) EXPECT_EQ(objects::Statistic(n), 0) << n;
  // Core() is shared by the whole suite, so the counters go back to zero for later cases.
  Core().frameStatistics[0] = Core().frameStatistics[1] = 0;
}

}  // namespace

// Light numbers past eight light as the first eight do. Any number of lights
// can be on, and the device draws the lowest-numbered of them, as many as it
// has, the same ones every frame; a light on past those exists, keeps its
// settings and takes every command.
TEST_F(LightTest, AnyNumberOfLightsIsOnAndTheLowestNumberedDraw) {
  camera::ResetCamera(0);
  camera::PositionCamera(0, 0, 0, 0);
  camera::RotateCamera(0, 0, 0, 0);
  // Earlier cases left their lights on the device (see above).
  for (uint32_t i = 0; i < 32; ++i) Device()->LightEnable(i, false);
  lt::SetAmbientLight(0);
  lt::MakeLight(1000);
  ASSERT_EQ(GetRunTimeError(), 0);
  lt::SetDirectionalLight(1000, 0, 0, 1);
  lt::ColorLight(1000, 0, 255, 0);
  EXPECT_EQ(LitQuadCentre(), 0x00FF00u);
  EXPECT_TRUE(DeviceLightOn(1000));
  lt::DeleteLight(1000);

  // The sun and lights 1 up to the device's limit, on and black, fill what
  // the device draws; the two made past them are on and answer every command.
  const auto limit = static_cast<int32_t>(objects::DeviceMaxActiveLights());
  // The steps below hide lights 3 and 5 and delete light 1, and all of them must be among the
  // lights that draw at first.
  ASSERT_GT(limit, 5);
  // The loop above switched the sun off on the device; it has to be on again to take up one of the
  // places.
  lt::ShowLight(0);
  for (int32_t n = 0; n < limit; ++n) {
    // Light 0 exists already and cannot be made, so only its settings are changed. With a limit of
    // 8, lights 0 to 7 fill the places and 8 and 9 are past them.
    if (n > 0) lt::MakeLight(n);
    lt::SetDirectionalLight(n, 0, 0, 1);
    lt::ColorLight(n, 0, 0, 0);
  }
  ASSERT_EQ(GetRunTimeError(), 0);
  const int32_t past[2] = {limit, limit + 1};
  for (const int32_t n : past) {
    SCOPED_TRACE(n);
    lt::MakeLight(n);
    EXPECT_EQ(GetRunTimeError(), 0);
    EXPECT_EQ(lt::LightExist(n), 1);
    EXPECT_EQ(lt::LightVisible(n), 1);
    EXPECT_TRUE(DeviceLightOn(n));
    lt::PositionLight(n, 1, 2, 3);
    EXPECT_FLOAT_EQ(lt::LightPositionY(n), 2.0f);
    lt::SetLightRange(n, 300);
    EXPECT_FLOAT_EQ(lt::LightRange(n), 300.0f);
    lt::SetDirectionalLight(n, 0, 0, 1);
    EXPECT_EQ(lt::LightType(n), lt::kDirectionalLight);
    lt::HideLight(n);
    EXPECT_EQ(lt::LightVisible(n), 0);
    lt::ShowLight(n);
    EXPECT_EQ(lt::LightVisible(n), 1);
    EXPECT_EQ(GetRunTimeError(), 0);
  }
  // Red and green, so the centre pixel tells which of the two draws: red, green, or yellow for
  // both.
  lt::ColorLight(past[0], 255, 0, 0);
  lt::ColorLight(past[1], 0, 255, 0);
  EXPECT_FLOAT_EQ(DeviceLight(static_cast<uint32_t>(past[1])).diffuse.g, 1.0f);

  // Which lights draw follows only from which are on.
  const struct {
    void (*change)();
    uint32_t centre;
    const char* what;
  } steps[] = {
      {[] {}, 0x000000u, "the black ones draw"},
      {[] { lt::HideLight(3); }, 0xFF0000u, "one off: the first past them draws"},
      {[] { lt::HideLight(5); }, 0xFFFF00u, "two off: both draw, each with its own colour"},
      {[] { lt::ShowLight(3); }, 0xFF0000u, "one back on: the highest gives way"},
      {[] { lt::DeleteLight(1); }, 0xFFFF00u, "one deleted"},
      {[] {
         lt::MakeLight(1);
         lt::ColorLight(1, 0, 0, 0);
       },
       0xFF0000u, "made again"},
  };
  for (const auto& step : steps) {
    step.change();
    EXPECT_EQ(GetRunTimeError(), 0) << step.what;
    // Three frames with the same result show that the choice of lights does not shift between
    // frames.
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(LitQuadCentre(), step.centre) << step.what << ", frame " << frame;
  }
  // Starts at 1 because light 0 cannot be deleted. Light 5 is still hidden but exists, so it is
  // deleted like the others.
  for (int32_t n = 1; n <= limit + 1; ++n) lt::DeleteLight(n);
}
