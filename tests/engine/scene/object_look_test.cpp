// How objects look, on the real device: every case builds a small scene
// through the object, camera and light commands, renders it with Sync and
// reads the back buffer. The camera stands at (0, 0, -10) looking along +z;
// the sun shines along +z, so a face turned to the camera gets the full
// diffuse light; the backdrop is a known colour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/calls/call_layer.h"
#include "engine/core/core_data.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/startup.h"
#include "engine/core/sync.h"
#include "engine/core/window.h"
#include "engine/data/vectors.h"
#include "engine/display/display_setup.h"
#include "engine/graphics2d/image.h"
#include "engine/model/object_data.h"
#include "engine/model/special_effects.h"
#include "engine/scene/camera.h"
#include "engine/scene/camera_internal.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/light.h"
#include "engine/scene/object_appearance.h"
#include "engine/scene/object_limbs.h"
#include "engine/scene/object_loading.h"
#include "engine/scene/object_matrices.h"
#include "engine/scene/object_textures.h"
#include "engine/scene/object_textures_internal.h"
#include "engine/scene/object_transform.h"
#include "engine/scene/objects.h"
#include "engine/scene/objects_internal.h"
#include "engine/scene/objects_module.h"
#include "platform/gfx/gfx.h"
#include "platform/os/os.h"
#include "tests/support/display_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace engine;
namespace gfx = platform::gfx;
namespace ob = engine::objects;

constexpr uint32_t kBackdrop = 0xFFFF0000u;  // red
constexpr int kCentreX = 320, kCentreY = 240;

struct Rgb {
  int r, g, b;
};
Rgb Split(uint32_t argb) {
  return {static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF), static_cast<int>(argb & 0xFF)};
}
::testing::AssertionResult Near(uint32_t got, Rgb want, int tolerance = 3) {
  const Rgb g = Split(got);
  if (std::abs(g.r - want.r) <= tolerance && std::abs(g.g - want.g) <= tolerance && std::abs(g.b - want.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << g.r << ", " << g.g << ", " << g.b << ") want (" << want.r << ", "
                                       << want.g << ", " << want.b << ")";
}

class ObjectLookTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    InitialiseCoreData();
    EngineErrorRecord().currentError = 0;
    SetErrorHandler(&EngineErrorRecord());
    ASSERT_EQ(OpenDisplayWindow(1, 640, 480, 32, nullptr, "objects", 0, 0, 0), 0);
    EnableManualSync();
    SetSyncRate(0);
    camera::ResetCamera(0);  // camera 0 takes the display's size
  }
  static void TearDownTestSuite() { CloseDisplayWindow(); }

  void SetUp() override {
    camera::AutomaticCameraPlacementOff();
    camera::PositionCamera(0, 0, 0, -10);
    camera::RotateCamera(0, 0, 0, 0);
    light::SetDirectionalLight(0, 0, 0, 1);
    light::ColorLight(0, 0xFFFFFFFFu);
    light::SetAmbientLight(0);
    light::FogOff();
    light::SpecularOff();
    SetRunTimeError(0);
  }
  void TearDown() override {
    for (int32_t n = 1; n <= 9; ++n) ob::RemoveObjectNumber(n);
  }

  // A cube of size 4 at the origin: its front face covers the centre.
  static void Cube(int32_t n, float z = 0) {
    ob::MakeObjectBox(n, 4, 4, 4);
    ob::PositionObject(n, 0, 0, z);
    ASSERT_EQ(GetRunTimeError(), 0);
  }
  // A white, unlit object shows its plain vertex colour.
  static void White(int32_t n) { ob::SetObjectLighting(n, 0); }

  // One frame of the engine over camera 0's backdrop, read back from the
  // back buffer.
  static uint32_t Pixel(int x = kCentreX, int y = kCentreY) {
    camera::SetCameraBackdropColour(0, kBackdrop);
    camera::CameraBackdropOn(0);
    Sync();
    const testsupport::SurfaceImage image = testsupport::ReadSurface(Core().backBufferSurface);
    if (image.pixels.empty()) return 0;
    return image.at(x, y) & 0x00FFFFFFu;
  }
  static model::ObjectData* Data(int32_t n) { return ob::FindObject(n); }
  // The full-screen quad goes again, so that later frames show the scene.
  static void DropScreenQuad() {
    model::ObjectManager& manager = ob::Manager();
    if (manager.screenQuad == nullptr) return;
    manager.RemoveMeshFromBuffers(manager.screenQuad, false);
    delete manager.screenQuad;
    manager.screenQuad = nullptr;
    model::DeleteSpecialEffect(manager.screenQuadEffect);
    manager.screenQuadEffect = nullptr;
  }
  // An instance of source under n, made as the instancing command makes it
  // (that command belongs to the loading commands).
  static void MakeInstance(int32_t n, int32_t source) {
    if (n >= ob::State().objectTableSize) ob::GrowObjectArray(n);
    auto* instance = new model::ObjectData;
    instance->instanceSource = ob::FindObject(source);
    instance->objectNumber = n;
    ob::State().objects[n] = instance;
    ob::AddObjectToInUseList(n);
  }
};

TEST_F(ObjectLookTest, FillModeCullingAndVisibility) {
  Cube(1);
  White(1);
  EXPECT_TRUE(Near(Pixel(), {255, 255, 255}));
  ob::SetObjectWireframe(1, 1);
  // Off the face's diagonal edge: the inside of a wireframe face is not filled.
  EXPECT_TRUE(Near(Pixel(kCentreX + 40, kCentreY + 10), Split(kBackdrop)));
  ob::SetObjectRenderFlags(1, 1, 0, 1);
  EXPECT_TRUE(Near(Pixel(), {255, 255, 255}));

  // Seen from inside, the cube shows only the faces culling drops.
  camera::PositionCamera(0, 0, 0, 0);
  EXPECT_TRUE(Near(Pixel(), Split(kBackdrop)));
  ob::SetObjectCullMode(1, 0);
  EXPECT_TRUE(Near(Pixel(), {255, 255, 255}));
  ob::SetObjectCullMode(1, 3);  // clockwise faces culled: the back faces seen from inside stay
  EXPECT_TRUE(Near(Pixel(), {255, 255, 255}));
  ob::SetObjectCullMode(1, 2);
  EXPECT_TRUE(Near(Pixel(), Split(kBackdrop)));
  camera::PositionCamera(0, 0, 0, -10);

  ob::HideObject(1);
  EXPECT_TRUE(Near(Pixel(), Split(kBackdrop)));
  ob::ShowObject(1);
  EXPECT_TRUE(Near(Pixel(), {255, 255, 255}));
  ob::SetObjectCameraMask(1, 2);  // camera 1 only
  EXPECT_TRUE(Near(Pixel(), Split(kBackdrop)));
  ob::SetObjectCameraMask(1, 1);
  EXPECT_TRUE(Near(Pixel(), {255, 255, 255}));
}

TEST_F(ObjectLookTest, MaterialColoursFollowTheFixedFunctionFormula) {
  Cube(1);
  // Full diffuse light on the front face, no ambient light.
  ob::SetObjectMaterialDiffuse(1, 0xFF804020u);
  ob::SetObjectMaterialAmbient(1, 0xFF000000u);
  EXPECT_TRUE(Near(Pixel(), {0x80, 0x40, 0x20}));
  ob::SetObjectLighting(1, 0);
  EXPECT_TRUE(Near(Pixel(), {255, 255, 255})) << "unlit: the plain vertex colour";
  ob::SetObjectLighting(1, 1);

  // Ambient: material ambient times the ambient light the device holds.
  light::ColorAmbientLight(0xFF808080u);
  light::SetAmbientLight(100);
  ob::SetObjectMaterialDiffuse(1, 0xFF000000u);
  ob::SetObjectMaterialAmbient(1, 0xFF00FF40u);
  uint32_t ambient = 0;
  display::GetDirect3DDevice()->GetRenderState(gfx::D3DRS_AMBIENT, &ambient);
  const Rgb a = Split(ambient);
  EXPECT_TRUE(Near(Pixel(), {0, a.g, a.b * 0x40 / 255}));
  ob::SetObjectAmbient(1, 0);
  EXPECT_TRUE(Near(Pixel(), {0, 0, 0})) << "ambient light off for the object";
  ob::SetObjectAmbient(1, 1);
  ob::SetObjectMaterialAmbient(1, 0xFF000000u);

  // Emissive adds its colour whatever the light.
  ob::SetObjectMaterialEmissive(1, 0xFF0000FFu);
  EXPECT_TRUE(Near(Pixel(), {0, 0, 255}));
  ob::SetObjectMaterialEmissive(1, 0xFF000000u);

  // Specular is lit at the vertices and spread over the face: at a corner
  // (2, 2, -2) seen from (0, 0, -10) with the light along +z, the half
  // vector between the eye and the light direction gives N.H^power.
  light::SetLightSpecular(0, 1, 1, 1, 1);
  light::ApplyLight(0);
  light::SpecularOn();
  ob::SetObjectMaterialSpecular(1, 0xFF00FF00u);
  ob::SetObjectMaterialPower(1, 10);
  const double eye[3] = {-2, -2, -8};
  const double eyeLength = std::sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]);
  const double half[3] = {eye[0] / eyeLength, eye[1] / eyeLength, eye[2] / eyeLength - 1};
  const double nDotH = -half[2] / std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]);
  EXPECT_TRUE(Near(Pixel(), {0, static_cast<int>(std::lround(255 * std::pow(nDotH, 10))), 0}));
  light::SpecularOff();
  light::SetAmbientLight(0);

  // Intensity scales the material; the colour command paints it untextured.
  ob::SetObjectColour(1, 0xFF00FF00u);
  EXPECT_TRUE(Near(Pixel(), {0, 255, 0}));
}

TEST_F(ObjectLookTest, FogBlendsWithDistanceUnlessTheObjectRefusesIt) {
  Cube(1);
  White(1);
  light::FogColor(0, 0, 255);
  light::FogDistance(0, 16);
  light::FogOn();
  // The front face lies 8 units from the camera: half way to the fog's end.
  EXPECT_TRUE(Near(Pixel(), {128, 128, 255}, 4));
  ob::SetObjectFog(1, 0);
  EXPECT_TRUE(Near(Pixel(), {255, 255, 255}));
  light::FogOff();
}

// Every command that turns a percentage or a level into a colour channel
// keeps the channel to 0..255: past full it stays full, below 0 it is dark,
// and it never wraps round into the next channel.
TEST_F(ObjectLookTest, PercentagesAndLevelsNeverWrapTheirChannel) {
  ob::MakeObjectPyramid(1, 4);  // vertex colours: the intensity's vertex path
  Cube(2);
  MakeInstance(3, 2);
  // Each command's channel after it took the percentage.
  struct Command {
    const char* name;
    uint32_t (*channel)(float percent);
  };
  const Command commands[] = {
      {"SetObjectIntensity (vertex colours)",
       [](float percent) {
         ob::SetObjectIntensity(1, percent);
         const model::MeshData* mesh = Data(1)->meshList[0];
         uint32_t colour = 0;
         std::memcpy(&colour, mesh->vertices + 24, 4);  // position, normal, then diffuse
         EXPECT_EQ(colour, (colour & 0xFF) * 0x01010101u) << "every byte alike";
         return colour & 0xFF;
       }},
      {"SetObjectAlpha",
       [](float percent) {
         ob::SetObjectAlpha(2, percent);
         const model::MeshData* mesh = Data(2)->meshList[0];
         return mesh->alphaOn ? mesh->alphaFactor >> 24 : 255u;
       }},
      {"SetObjectAlpha (instance)",
       [](float percent) {
         ob::SetObjectAlpha(3, percent);
         return Data(3)->instanceAlpha >> 24;
       }},
      {"SetAmbientLight",
       [](float percent) {
         light::ColorAmbientLight(0xFFFFFFu);
         light::SetAmbientLight(static_cast<int32_t>(percent));
         uint32_t ambient = 0;
         display::GetDirect3DDevice()->GetRenderState(gfx::D3DRS_AMBIENT, &ambient);
         EXPECT_EQ(ambient & 0xFFFFFF, (ambient & 0xFF) * 0x010101u) << "every channel alike";
         return ambient & 0xFF;
       }},
  };
  const struct {
    float percent;
    uint32_t channel;
  } cases[] = {{0, 0}, {50, 127}, {100, 255}, {101, 255}, {150, 255}, {200, 255}, {1e9f, 255}, {-5, 0}, {-1e9f, 0}};
  for (const Command& command : commands)
    for (const auto& c : cases) EXPECT_EQ(command.channel(c.percent), c.channel) << command.name << " " << c.percent;
  EXPECT_EQ(GetRunTimeError(), 0);
}

TEST_F(ObjectLookTest, TransparencyAndGhostsBlendOverTheBackdrop) {
  Cube(1);
  White(1);
  ob::SetObjectAlpha(1, 50);  // alpha 127 over red
  EXPECT_TRUE(Near(Pixel(), {255, 127, 127}, 4));
  ob::SetObjectAlpha(1, 100);
  ob::SetObjectTransparency(1, 0);
  EXPECT_TRUE(Near(Pixel(), {255, 255, 255}));

  // Ghost mode 2 adds the source colour times itself; mode 1 multiplies.
  ob::SetObjectLighting(1, 1);
  ob::SetObjectColour(1, 0xFF808080u);
  ob::SetObjectGhostMode(1, 2);
  EXPECT_TRUE(Data(1)->ghosted && Data(1)->transparentPass);
  EXPECT_TRUE(Near(Pixel(), {255, 64, 64}, 4));
  ob::SetObjectGhostMode(1, 1);
  EXPECT_TRUE(Near(Pixel(), {128, 0, 0}, 4));
  ob::SetObjectGhostOff(1);
  EXPECT_FALSE(Data(1)->ghosted || Data(1)->transparentPass);
  EXPECT_TRUE(Near(Pixel(), {128, 128, 128}, 4));

  // Transparency modes choose the pass and the alpha test.
  struct Case {
    int32_t mode;
    int32_t alphaTest;
    uint8_t blended;
  };
  for (const Case c : {Case{0, 0, 0}, Case{1, 0, 0}, Case{2, 0, 1}, Case{4, 207, 0}, Case{5, 0, 1}, Case{6, 207, 1}}) {
    ob::SetObjectTransparency(1, c.mode);
    const model::MeshData* mesh = Data(1)->meshList[0];
    EXPECT_EQ(mesh->transparency, c.mode != 0) << c.mode;
    EXPECT_EQ(mesh->alphaTestLevel, c.alphaTest) << c.mode;
    EXPECT_EQ(Data(1)->transparent, c.blended) << c.mode;
    EXPECT_EQ(Data(1)->transparencyMode5, c.mode == 5) << c.mode;
    EXPECT_EQ(Data(1)->transparentPass, c.blended) << c.mode;
  }
  ob::SetObjectRenderFlags(1, 0, 2, 0);
  EXPECT_EQ(Data(1)->meshList[0]->wireframe, 1);
  EXPECT_EQ(Data(1)->meshList[0]->culling, 0);
  EXPECT_EQ(Data(1)->transparentPass, 1);
  ob::SetObjectRenderFlags(1, 1, 1, 1);
  EXPECT_EQ(Data(1)->transparentPass, 0);
}

TEST_F(ObjectLookTest, DepthTestWriteAndBias) {
  // A near white cube in front of a far dark one, drawn in number order.
  Cube(1, -1);
  White(1);
  Cube(2, 3);
  ob::SetObjectColour(2, 0xFF000080u);
  EXPECT_TRUE(Near(Pixel(), {255, 255, 255}));
  ob::DisableObjectDepthTest(2);
  EXPECT_TRUE(Near(Pixel(), {0, 0, 0x80})) << "the far cube ignores the near one's depth";
  ob::EnableObjectDepthTest(2);
  ob::DisableObjectDepthWrite(1);
  EXPECT_TRUE(Near(Pixel(), {0, 0, 0x80})) << "the near cube left no depth behind";
  ob::EnableObjectDepthWrite(1);
  EXPECT_TRUE(Near(Pixel(), {255, 255, 255}));
  // Two faces at one depth: a bias pulls the later one in front.
  ob::PositionObject(2, 0, 0, -1);
  ob::SetObjectDepthBias(2, 0, -0.001f);
  EXPECT_TRUE(Near(Pixel(), {0, 0, 0x80}));
  ob::ClearObjectDepthBias(2);
  EXPECT_EQ(Data(2)->meshList[0]->depthBiasOn, 0);
}

// A filter is stored as the value + 1; from the largest int it stays the
// largest, in every command that sets one.
TEST_F(ObjectLookTest, FiltersOfAnyIntAreStoredPlusOneWithoutOverflow) {
  Cube(1);
  const struct {
    const char* what;
    void (*set)(int32_t filter);
  } commands[] = {
      {"filter", [](int32_t f) { ob::SetObjectFilter(1, f); }},
      {"stage filter", [](int32_t f) { ob::SetObjectStageFilter(1, 0, f); }},
      {"render flags and filter", [](int32_t f) { ob::SetObjectRenderFlags(1, 1, 0, 1, f); }},
      {"... and light", [](int32_t f) { ob::SetObjectRenderFlags(1, 1, 0, 1, f, 1); }},
      {"... and fog", [](int32_t f) { ob::SetObjectRenderFlags(1, 1, 0, 1, f, 1, 0); }},
      {"... and ambient", [](int32_t f) { ob::SetObjectRenderFlags(1, 1, 0, 1, f, 1, 0, 1); }},
  };
  const struct {
    int32_t filter, stored;
  } values[] = {{0, 1}, {1, 2}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN + 1}};
  for (const auto& command : commands)
    for (const auto& v : values) {
      command.set(v.filter);
      const auto& stage = Data(1)->meshList[0]->stages[0];
      EXPECT_EQ(stage.magFilter, v.stored) << command.what << " " << v.filter;
      EXPECT_EQ(stage.minFilter, v.stored) << command.what << " " << v.filter;
    }
  EXPECT_EQ(GetRunTimeError(), 0);
}

TEST_F(ObjectLookTest, TextureStagesScrollAndScale) {
  // A 2 x 1 image: red left, green right, sampled with point filtering.
  image::MakeImage(1, 2, 1);
  image::LockImage(1);
  image::WriteImagePixel(1, 0, 0, 255, 255, 0, 0);
  image::WriteImagePixel(1, 0, 1, 255, 0, 255, 0);
  image::UnlockImage(1);
  ob::MakeObjectPlane(1, 8, 8);
  White(1);
  ob::TextureObject(1, 1);
  ob::SetObjectFilter(1, 0);
  const int left = kCentreX - 50, right = kCentreX + 50;
  // The plane is turned to face the camera the other way: u runs right to left.
  const uint32_t l = Pixel(left), r = Pixel(right);
  EXPECT_NE(l, r);
  EXPECT_TRUE(l == 0xFF0000u || l == 0x00FF00u) << std::hex << l;
  ob::ScrollObjectTexture(1, 0.5f, 0);
  EXPECT_EQ(Pixel(left), r);
  EXPECT_EQ(Pixel(right), l);
  ob::ScrollObjectTexture(1, -0.5f, 0);
  ob::ScaleObjectTexture(1, 0.5f, 1);  // the whole face shows the first texel
  EXPECT_EQ(Pixel(left), Pixel(right));
  ob::TextureObject(1, 0);
  EXPECT_TRUE(Near(Pixel(left), {255, 255, 255}));
  // A second stage modulates with set 0's coordinates.
  ob::SetObjectBlendMapStage1(1, 1, 4);
  ASSERT_GE(Data(1)->meshList[0]->stageCount, 2);
  EXPECT_EQ(Data(1)->meshList[0]->stages[1].texCoordMode, 3);
  EXPECT_EQ(Data(1)->meshList[0]->stages[1].colourOp, 4);
  EXPECT_EQ(Data(1)->meshList[0]->stages[1].imageNumber, 1);
  image::DeleteImage(1);
}

// An image resized in place (as texturing a terrain grid does) goes on
// texturing the objects that show it, until it is deleted.
TEST_F(ObjectLookTest, AnImageResizedInPlaceStillTexturesItsObjects) {
  image::MakeImage(1, 3, 1);
  image::LockImage(1);
  for (int x = 0; x < 3; ++x) image::WriteImagePixel(1, 0, x, 255, 255, 0, 0);
  image::UnlockImage(1);
  ob::MakeObjectPlane(1, 8, 8);
  White(1);
  ob::TextureObject(1, 1);
  EXPECT_TRUE(Near(Pixel(kCentreX), {255, 0, 0}));
  image::ResizeImageToPowerOfTwo(1, 4, 1);
  EXPECT_EQ(Data(1)->meshList[0]->stages[0].texture, image::GetImageTexture(1));
  EXPECT_TRUE(Near(Pixel(kCentreX), {255, 0, 0}));
  image::DeleteImage(1);
  EXPECT_EQ(Data(1)->meshList[0]->stages[0].texture, nullptr);
}

TEST_F(ObjectLookTest, InstancesTakeOnlyTheirOwnBytes) {
  Cube(1);
  MakeInstance(2, 1);
  ASSERT_TRUE(ob::CheckObjectNumber(2, true));
  ob::SetObjectMaterialDiffuse(2, 0xFF112233u);
  ASSERT_NE(Data(2)->customData, nullptr);
  EXPECT_EQ(Data(2)->customDataSize, 4);
  uint32_t colour = 0;
  std::memcpy(&colour, Data(2)->customData, 4);
  EXPECT_EQ(colour, 0xFF112233u);
  const uint8_t* block = Data(2)->customData;
  ob::SetObjectMaterialDiffuse(2, 0xFF445566u);
  EXPECT_EQ(Data(2)->customData, block) << "the block is made once";
  ob::SetObjectAlpha(2, 50);
  EXPECT_EQ(Data(2)->instanceAlpha, 127u << 24);
  EXPECT_EQ(Data(2)->instanceAlphaOn, 1);
  EXPECT_EQ(Data(2)->transparentPass, 1);
  ob::SetObjectGhostOn(2);
  EXPECT_EQ(Data(2)->ghosted, 1);
  ob::SetObjectGhostOff(2);  // refused for an instance, silently
  EXPECT_EQ(Data(2)->ghosted, 1);
  EXPECT_EQ(GetRunTimeError(), 0);
  EXPECT_EQ(Data(1)->meshList[0]->ghost, 0) << "the source's meshes are untouched";
}

void WriteText(const std::string& path, std::string_view text) {
  ASSERT_TRUE(platform::os::WriteWholeFile(path, text.data(), text.size())) << path;
}

// A tint the program sets by name, and a matrix the engine feeds.
constexpr std::string_view kTintEffect = R"(
float4 Tint = {0, 0, 0, 1};
float Level = 0;
float4x4 Wvp : WorldViewProjection;
float4 VS(float4 p : POSITION) : POSITION { return mul(p, Wvp); }
float4 PS() : COLOR { return float4(Tint.rgb * Level, 1); }
technique Tinted { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
technique Plain { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";

TEST_F(ObjectLookTest, EffectParametersSetByNameReachTheShader) {
  testsupport::TempFolder folder("objfx");
  const std::string file = folder.File("tint.fx");
  WriteText(file, kTintEffect);
  Cube(1);
  ob::LoadEffectNumber(file.c_str(), 7, 0);
  ASSERT_EQ(GetRunTimeError(), 0);
  EXPECT_EQ(ob::EffectExist(7), 1);
  ob::SetObjectEffect(1, 7);
  EXPECT_EQ(Data(1)->meshList[0]->effectShared, 1) << "a numbered effect belongs to its number";
  EXPECT_TRUE(Near(Pixel(), {0, 0, 0}));
  vectors::CreateVector4(50);
  vectors::SetVector4(50, 0, 1, 0.5f, 1);
  ob::SetEffectVector(7, "Tint", 50);
  ob::SetEffectFloat(7, "Level", 1.0f);
  EXPECT_TRUE(Near(Pixel(), {0, 255, 128}));
  ob::SetEffectFloat(7, "level", 0.5f);  // names are found without regard to case
  EXPECT_TRUE(Near(Pixel(), {0, 128, 64}));
  ob::SetEffectTechnique(7, "Plain");
  EXPECT_TRUE(Near(Pixel(), {0, 128, 64}));

  // The list: kind, engine-fed, class and type of every parameter.
  ob::ListEffectParameters(7);
  const CoreData& core = Core();
  ASSERT_EQ(core.checklistCount, 3);
  EXPECT_EQ(core.checklistFlags[0], 1);
  EXPECT_STREQ(core.checklistItems[0].text, "Tint");
  EXPECT_EQ(core.checklistItems[0].valueA, 4);
  EXPECT_EQ(core.checklistItems[0].valueB, 0);
  EXPECT_STREQ(core.checklistItems[1].text, "Level");
  EXPECT_EQ(core.checklistItems[1].valueA, 3);
  EXPECT_STREQ(core.checklistItems[2].text, "Wvp");
  EXPECT_EQ(core.checklistItems[2].valueA, 5);
  EXPECT_EQ(core.checklistItems[2].valueB, 1);
  // Once the program sets the matrix by name the engine stops feeding it.
  vectors::CreateMatrix(51);
  ob::SetEffectMatrix(7, "Wvp", 51);
  ob::ListEffectParameters(7);
  EXPECT_EQ(core.checklistItems[2].valueB, 0);

  ob::SetObjectEffect(1, 0);
  EXPECT_EQ(Data(1)->meshList[0]->effect, nullptr);
  EXPECT_TRUE(Near(Pixel(), {255, 255, 255})) << "the fixed stages again";
  ob::DeleteEffectNumber(7);
  EXPECT_EQ(ob::EffectExist(7), 0);
  EXPECT_EQ(GetRunTimeError(), 0) << "an empty number is no error for EffectExist";
  ob::EffectExist(0);
  EXPECT_EQ(GetRunTimeError(), 7721);
  SetRunTimeError(0);
  ob::SetEffectFloat(8, "Level", 1);
  EXPECT_EQ(GetRunTimeError(), 7722);
}

TEST_F(ObjectLookTest, EffectNumbersLoadShareAndLetGoOfTheirEffects) {
  testsupport::TempFolder folder("objfxnum");
  const std::string file = folder.File("tint.fx");
  WriteText(file, kTintEffect);

  // A missing file leaves the number empty; numbers outside 1..65535 and a
  // number in use are refused.
  ob::LoadEffectNumber(folder.File("none.fx").c_str(), 3, 0);
  EXPECT_EQ(GetRunTimeError(), 105);
  EXPECT_EQ(ob::State().effects[3], nullptr);
  SetRunTimeError(0);
  ob::LoadEffectNumber(file.c_str(), 65536, 0);
  EXPECT_EQ(GetRunTimeError(), 7721);
  SetRunTimeError(0);
  ob::LoadEffectNumber(file.c_str(), 3, 0, 1);
  ASSERT_EQ(GetRunTimeError(), 0);
  EXPECT_EQ(ob::State().effects[3]->effect->keepLayout, 1);
  ob::LoadEffectNumber(file.c_str(), 3, 0);
  EXPECT_EQ(GetRunTimeError(), 7723);
  SetRunTimeError(0);

  // A model mesh naming the same file shares the numbered effect; deleting
  // the number takes it off every mesh before the effect goes.
  Cube(1);
  model::MeshData* mesh = Data(1)->meshList[0];
  std::snprintf(mesh->effectFile, sizeof mesh->effectFile, "%s", ob::State().effects[3]->effect->fileName);
  ob::ApplyMeshEffectFile(mesh, 1);
  EXPECT_EQ(mesh->effect, ob::State().effects[3]->effect);
  EXPECT_EQ(mesh->effectShared, 1);
  ob::DeleteEffectNumber(3);
  EXPECT_EQ(ob::State().effects[3], nullptr);
  EXPECT_EQ(mesh->effect, nullptr);
  EXPECT_EQ(mesh->effectFile[0], 0);
  EXPECT_TRUE(Near(Pixel(), {255, 255, 255})) << "drawn by its own stages, nothing freed is read";
  ob::DeleteEffectNumber(3);
  EXPECT_EQ(GetRunTimeError(), 7722);
  SetRunTimeError(0);

  // An effect onto a free number makes a pyramid under it and draws it
  // with the effect (black: its tint level is 0).
  ob::LoadObjectEffect(2, file.c_str(), 0);
  ASSERT_TRUE(ob::ObjectLoaded(2));
  ASSERT_NE(Data(2)->meshList[0]->effect, nullptr);
  EXPECT_EQ(Data(2)->meshList[0]->effectShared, 0) << "the object's first mesh owns its effect";
}

// A universe mesh is a copy of its object's mesh that names the same effect.
// However that effect goes (its object deleted, the object's effect taken
// off, its number deleted), the universe mesh lets go of it and is drawn by
// its own stages: the cube lit white where the effect drew it black.
TEST_F(ObjectLookTest, UniverseMeshesLetGoOfFreedEffects) {
  testsupport::TempFolder folder("objfxuni");
  const std::string file = folder.File("tint.fx");
  WriteText(file, kTintEffect);
  const struct {
    const char* name;
    bool numbered;
    void (*free)();
  } cases[] = {
      {"object deleted", false, [] { ob::DeleteObject(1); }},
      {"object's effect taken off", false, [] { ob::SetObjectEffect(1, 0); }},
      {"effect number deleted", true, [] { ob::DeleteEffectNumber(7); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ob::MakeUniverse(3000, 3000, 3000);
    Cube(1);
    if (c.numbered) {
      ob::LoadEffectNumber(file.c_str(), 7, 0);
      ob::SetObjectEffect(1, 7);
    } else {
      ob::LoadObjectEffect(1, file.c_str(), 0);
    }
    ASSERT_EQ(GetRunTimeError(), 0);
    ob::AddObjectToUniverseCommand(1, 0, 1, 0, 0);
    ob::BuildUniverseCommand();
    const universe::CUniverse* u = ob::State().universe;
    ASSERT_EQ(u->staticMeshes.size(), 1u);
    ASSERT_NE(u->staticMeshes[0]->effect, nullptr);
    EXPECT_TRUE(Near(Pixel(), {0, 0, 0})) << "the universe mesh drawn by the effect";
    c.free();
    EXPECT_EQ(u->staticMeshes[0]->effect, nullptr);
    EXPECT_TRUE(Near(Pixel(), {255, 255, 255})) << "drawn by its own stages, nothing freed is read";
    EXPECT_TRUE(Near(Pixel(), {255, 255, 255}));
    ob::RemoveObjectNumber(1);
  }
  ob::MakeUniverse(3000, 3000, 3000);
}

TEST_F(ObjectLookTest, EffectErrorsListOnlyTheirMessages) {
  testsupport::TempFolder folder("objfx");
  const std::string file = folder.File("broken.fx");
  WriteText(file, "float4 Colour = {1, 2;\ntechnique T { pass P { } }\n");
  ob::LoadEffectNumber(file.c_str(), 9, 0);
  const std::string& text = model::LastEffectErrorText();
  ASSERT_FALSE(text.empty());
  ob::ListEffectErrors();
  const CoreData& core = Core();
  ASSERT_GE(core.checklistCount, 1);
  EXPECT_EQ(core.checklistFlags[1], 0);
  EXPECT_EQ(core.checklistFlags[2], 1);
  const std::string first(core.checklistItems[0].text);
  EXPECT_EQ(first.find("broken.fx"), std::string::npos) << first;
  EXPECT_NE(text.find(first), std::string::npos) << first;
  ob::DeleteEffectNumber(9);
  SetRunTimeError(0);
}

TEST_F(ObjectLookTest, WithoutAFailedEffectTheErrorListIsEmpty) {
  Cube(1);
  ob::ListObjectLimbs(1);
  const CoreData& core = Core();
  ASSERT_GE(core.checklistCount, 1);
  model::ClearLastEffectErrorText();
  ob::ListEffectErrors();
  EXPECT_EQ(core.checklistCount, 0) << "no limb names listed as messages";
  EXPECT_EQ(core.checklistFlags[0], 0);
  EXPECT_EQ(core.checklistFlags[1], 0);
  EXPECT_EQ(core.checklistFlags[2], 1);
}

// A pixel shader that paints green, and a vertex shader that passes the
// position through the four constant registers c0..c3.
constexpr std::string_view kGreenPixels = "ps_1_1\ndef c0, 0, 1, 0, 1\nmov r0, c0\n";
constexpr std::string_view kPassThrough = "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n";

TEST_F(ObjectLookTest, ShaderSlotsReportTheirErrors) {
  testsupport::TempFolder folder("objvs");
  const std::string vs = folder.File("pass.vsh");
  WriteText(vs, kPassThrough);
  struct Case {
    void (*command)(const std::string& vs);
    int32_t error;
    const char* what;
  };
  const Case cases[] = {
      {[](const std::string&) { ob::MakeVertexShaderDeclaration(31, 2); }, 7701, "slot above 30"},
      {[](const std::string&) { ob::LoadPixelShader(-1, "x"); }, 7701, "negative slot"},
      {[](const std::string&) { ob::MakeVertexShaderDeclaration(2, 0); }, 7702, "no elements"},
      // More elements than any declaration holds: refused before the array
      // is asked for.
      {[](const std::string&) { ob::MakeVertexShaderDeclaration(4, 65); }, 7703, "65 elements"},
      {[](const std::string&) { ob::MakeVertexShaderDeclaration(4, INT32_MAX); }, 7703, "2^31 - 1 elements"},
      {[](const std::string&) { ob::SetVertexShaderElement(2, 0, 0, 2); }, 7704, "element 0"},
      {[](const std::string&) { ob::SetVertexShaderElement(2, 4, 0, 2); }, 7704, "element past the count"},
      {[](const std::string&) { ob::SetVertexShaderElement(2, 1, 14, 2); }, 7705, "usage above 13"},
      {[](const std::string&) { ob::LoadVertexShader(2, "no such file.vsh"); }, 7707, "missing file"},
      {[](const std::string& v) { ob::LoadVertexShader(3, v.c_str()); }, 7703, "no declaration yet"},
      {[](const std::string&) { ob::SetObjectVertexShader(1, 3); }, 7708, "slot without declaration"},
  };
  Cube(1);
  ob::MakeVertexShaderDeclaration(2, 3);
  ob::DeleteVertexShader(4);
  for (const Case& c : cases) {
    SetRunTimeError(0);
    c.command(vs);
    EXPECT_EQ(GetRunTimeError(), c.error) << c.what;
  }
  SetRunTimeError(0);
  EXPECT_EQ(ob::VertexShaderExist(3), 1) << "the shader stays though its declaration failed";
  EXPECT_EQ(ob::VertexShaderExist(2), 0);
  EXPECT_TRUE(ob::ShaderSlots().vertex[4].elements.empty());
  ob::MakeVertexShaderDeclaration(4, 64);
  EXPECT_EQ(ob::ShaderSlots().vertex[4].elements.size(), 65u);
  EXPECT_EQ(GetRunTimeError(), 0);

  // Elements pack behind each other: position, normal, texture set.
  ob::SetVertexShaderElement(2, 1, gfx::D3DDECLUSAGE_POSITION, gfx::D3DDECLTYPE_FLOAT3);
  ob::SetVertexShaderElement(2, 2, gfx::D3DDECLUSAGE_NORMAL, gfx::D3DDECLTYPE_FLOAT3);
  ob::SetVertexShaderElement(2, 3, gfx::D3DDECLUSAGE_TEXCOORD, gfx::D3DDECLTYPE_FLOAT2);
  const auto& elements = ob::ShaderSlots().vertex[2].elements;
  ASSERT_EQ(elements.size(), 4u);
  EXPECT_EQ(elements[1].offset, 12);
  EXPECT_EQ(elements[2].offset, 24);
  EXPECT_EQ(elements[3], gfx::kDeclEnd);
  ob::SetVertexShaderElement(2, 1, gfx::D3DDECLUSAGE_COLOR, gfx::D3DDECLTYPE_D3DCOLOR);
  ob::SetVertexShaderElement(2, 2, gfx::D3DDECLUSAGE_POSITION, gfx::D3DDECLTYPE_FLOAT3);
  EXPECT_EQ(elements[1].offset, 4);
  EXPECT_EQ(GetRunTimeError(), 0);
  ob::DeleteVertexShader(2);
  ob::DeleteVertexShader(3);
  EXPECT_EQ(ob::VertexShaderExist(3), 0);
}

TEST_F(ObjectLookTest, SlotsAndMeshesHoldTheirOwnShaderReferences) {
  testsupport::TempFolder folder("objps");
  const std::string ps = folder.File("green.psh"), vs = folder.File("pass.vsh");
  WriteText(ps, kGreenPixels);
  WriteText(vs, kPassThrough);
  Cube(1);
  White(1);
  ob::LoadPixelShader(4, ps.c_str());
  ASSERT_EQ(ob::PixelShaderExist(4), 1);
  ob::SetObjectPixelShader(1, 4);
  EXPECT_TRUE(Near(Pixel(), {0, 255, 0}));
  // Deleting the slot's shader leaves the mesh its own reference: the mesh
  // still draws with it and releases it when it goes.
  ob::DeletePixelShader(4);
  gfx::PixelShader* held = Data(1)->meshList[0]->pixelShader;
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->AddRef(), 2u);
  EXPECT_EQ(held->Release(), 1u);
  EXPECT_TRUE(Near(Pixel(), {0, 255, 0}));
  ob::ClearObjectPixelShader(1);
  EXPECT_TRUE(Near(Pixel(), {255, 255, 255}));

  ob::MakeVertexShaderDeclaration(5, 1);
  ob::SetVertexShaderElement(5, 1, gfx::D3DDECLUSAGE_POSITION, gfx::D3DDECLTYPE_FLOAT3);
  ob::LoadVertexShader(5, vs.c_str());
  ASSERT_EQ(GetRunTimeError(), 0);
  ob::SetObjectVertexShader(1, 5);
  gfx::VertexShader* shader = Data(1)->meshList[0]->vertexShader;
  ASSERT_EQ(shader, ob::ShaderSlots().vertex[5].shader);
  ob::DeleteVertexShader(5);
  EXPECT_EQ(shader->AddRef(), 2u) << "the mesh keeps its own reference";
  EXPECT_EQ(shader->Release(), 1u);
  ob::ClearObjectShaders(1);
  EXPECT_EQ(Data(1)->meshList[0]->vertexShader, nullptr);
  EXPECT_EQ(GetRunTimeError(), 0);
}

}  // namespace

TEST_F(ObjectLookTest, EveryHolderOfATextureLetsGoOfItWhenTheImageGoes) {
  const auto solid = [](int32_t n) {
    image::MakeImage(n, 2, 2);
    ASSERT_NE(image::GetImageTexture(n), nullptr);
  };
  solid(1);
  Cube(1);
  Cube(2);
  ob::TextureObject(2, 1);
  ob::AddLODToObject(1, 2, 0, 20.0f);
  ob::TextureObject(1, 1);
  model::MeshData* lod = Data(1)->frameList[0]->lodMesh1;
  ASSERT_NE(lod, nullptr);
  ASSERT_GT(lod->stageCount, 0);
  lod->stages[0].texture = image::GetImageTexture(1);
  // A model mesh drawn by material groups, the group naming the texture.
  model::MeshData* mesh = Data(2)->meshList[0];
  mesh->materialGroups = new model::MaterialGroupData[1];
  mesh->materialGroupCount = 1;
  mesh->materialGroups[0].groupTexture = image::GetImageTexture(1);
  // The full-screen quad shows the image too.
  ASSERT_TRUE(ob::Manager().MakeScreenQuad(1));
  ASSERT_EQ(ob::Manager().screenQuad->stages[0].texture, image::GetImageTexture(1));

  image::DeleteImage(1);
  EXPECT_EQ(Data(1)->meshList[0]->stages[0].texture, nullptr);
  EXPECT_EQ(lod->stages[0].texture, nullptr);
  EXPECT_EQ(mesh->materialGroups[0].groupTexture, nullptr);
  EXPECT_EQ(ob::Manager().screenQuad->stages[0].texture, nullptr);

  // A load over the number lets go of the old texture in the same way.
  solid(1);
  ob::TextureObject(1, 1);
  lod->stages[0].texture = image::GetImageTexture(1);
  mesh->materialGroups[0].groupTexture = image::GetImageTexture(1);
  ob::Manager().SetScreenQuadTexture(0, 1);
  testsupport::TempFolder folder("objtexgo");
  const std::string file = folder.File("two.bmp");
  image::SaveImage(file.c_str(), 1);
  image::LoadImage(file.c_str(), 1);
  ASSERT_EQ(GetRunTimeError(), 0);
  EXPECT_EQ(lod->stages[0].texture, nullptr);
  EXPECT_EQ(mesh->materialGroups[0].groupTexture, nullptr);
  EXPECT_EQ(ob::Manager().screenQuad->stages[0].texture, nullptr);
  ob::PositionObject(1, 0, 0, 25);  // past the distance: the copy is drawn
  Pixel();                          // nothing freed is drawn
  image::DeleteImage(1);
  DropScreenQuad();
}

TEST_F(ObjectLookTest, DeletingAnEffectNumberTakesItOffTheScreenQuad) {
  testsupport::TempFolder folder("objfxquad");
  const std::string file = folder.File("tint.fx");
  WriteText(file, kTintEffect);
  ob::LoadEffectNumber(file.c_str(), 4, 0);
  ASSERT_EQ(GetRunTimeError(), 0);
  model::cSpecialEffect* numbered = ob::State().effects[4]->effect;
  image::MakeImage(1, 2, 2);
  model::ObjectManager& manager = ob::Manager();
  ASSERT_TRUE(manager.MakeScreenQuad(1));
  manager.SetScreenQuadEffect(4);
  ASSERT_EQ(manager.screenQuad->effect, numbered);
  ob::DeleteEffectNumber(4);
  EXPECT_NE(manager.screenQuad->effect, numbered);
  EXPECT_EQ(manager.screenQuad->effect, manager.screenQuadEffect) << "the quad draws with its own effect again";
  Pixel();  // the quad is drawn without reading the freed effect
  DropScreenQuad();
  image::DeleteImage(1);
}

// Kept last: the reset makes the device anew under every later case.
TEST_F(ObjectLookTest, EffectNumbersAreMadeAgainWithTheDevice) {
  testsupport::TempFolder folder("objfxreset");
  const std::string file = folder.File("tint.fx");
  WriteText(file, kTintEffect);
  ob::LoadEffectNumber(file.c_str(), 5, 0, 1);
  ASSERT_EQ(GetRunTimeError(), 0);
  display::ResetDisplayMode(640, 480, 0);
  ASSERT_EQ(GetRunTimeError(), 0);
  SetUp();
  const ob::EffectHolder* holder = ob::State().effects[5];
  ASSERT_NE(holder, nullptr) << "the number survives the reset";
  ASSERT_NE(holder->effect, nullptr);
  ASSERT_NE(holder->effect->effect, nullptr) << "compiled again on the new device";
  EXPECT_EQ(holder->effect->keepLayout, 1);
  Cube(1);
  White(1);
  ob::SetObjectEffect(1, 5);
  ob::SetEffectFloat(5, "Level", 1);
  vectors::CreateVector4(51);
  vectors::SetVector4(51, 0, 1, 0, 1);
  ob::SetEffectVector(5, "Tint", 51);
  EXPECT_TRUE(Near(Pixel(), {0, 255, 0})) << "drawn by the effect on the new device";
  ob::DeleteEffectNumber(5);
}

// A clone draws with the effect its source owns; whichever of the two goes
// first, the other keeps drawing with it, and the effect is freed once, with
// the last (the leak checker sees one that never is).
TEST_F(ObjectLookTest, AnEffectSharedByACloneIsFreedWithTheLastOfThem) {
  testsupport::TempFolder folder("objfxclone");
  const std::string file = folder.File("tint.fx");
  WriteText(file, kTintEffect);
  const int left = kCentreX - 3 * 48, right = kCentreX + 3 * 48;
  for (const bool sourceFirst : {true, false}) {
    SCOPED_TRACE(sourceFirst ? "source deleted first" : "clone deleted first");
    ob::MakeObjectPlane(1, 3, 3);
    White(1);
    ob::LoadObjectEffect(1, file.c_str(), 0);
    ASSERT_EQ(GetRunTimeError(), 0);
    ASSERT_EQ(Data(1)->meshList[0]->effectShared, 0);
    ob::PositionObject(1, -3, 0, 0);
    ob::CloneObject(2, 1);
    ob::PositionObject(2, 3, 0, 0);
    ASSERT_EQ(Data(2)->meshList[0]->effect, Data(1)->meshList[0]->effect);
    EXPECT_TRUE(Near(Pixel(left), {0, 0, 0})) << "drawn by the effect (its tint level is 0)";
    EXPECT_TRUE(Near(Pixel(right), {0, 0, 0}));
    const int32_t first = sourceFirst ? 1 : 2, last = sourceFirst ? 2 : 1;
    ob::DeleteObject(first);
    EXPECT_TRUE(Near(Pixel(last == 1 ? left : right), {0, 0, 0})) << "the one left keeps the effect";
    EXPECT_EQ(Data(last)->meshList[0]->effectShared, 0) << "and owns it now";
    ob::DeleteObject(last);
  }
  // The source's effect taken off frees it: the clone lets go of it first
  // and draws by its own stages (white, unlit).
  ob::MakeObjectPlane(1, 3, 3);
  White(1);
  ob::LoadObjectEffect(1, file.c_str(), 0);
  ob::PositionObject(1, -3, 0, 0);
  ob::CloneObject(2, 1);
  ob::PositionObject(2, 3, 0, 0);
  ob::SetObjectEffect(1, 0);
  EXPECT_EQ(Data(2)->meshList[0]->effect, nullptr);
  EXPECT_TRUE(Near(Pixel(right), {255, 255, 255}));
}

// What the program set on a numbered effect by name (parameters, technique)
// is set again on the effect the number loads on the new device.
TEST_F(ObjectLookTest, EffectParametersSetByNameSurviveAReset) {
  testsupport::TempFolder folder("objfxkeep");
  const std::string file = folder.File("tint.fx");
  WriteText(file, kTintEffect);
  ob::LoadEffectNumber(file.c_str(), 6, 0);
  ASSERT_EQ(GetRunTimeError(), 0);
  vectors::CreateVector4(52);
  vectors::SetVector4(52, 0, 1, 0.5f, 1);
  ob::SetEffectVector(6, "Tint", 52);
  ob::SetEffectFloat(6, "Level", 1.0f);
  ob::SetEffectFloat(6, "level", 0.5f);  // the same parameter: the last value holds
  ob::SetEffectTechnique(6, "Plain");
  Cube(1);
  White(1);
  ob::SetObjectEffect(1, 6);
  ASSERT_TRUE(Near(Pixel(), {0, 128, 64}));
  vectors::SetVector4(52, 1, 0, 0, 1);  // the value was taken when it was set
  display::ResetDisplayMode(640, 480, 0);
  ASSERT_EQ(GetRunTimeError(), 0);
  SetUp();
  Cube(1);
  White(1);
  ob::SetObjectEffect(1, 6);
  EXPECT_TRUE(Near(Pixel(), {0, 128, 64})) << "Tint and Level as the program set them";
  model::cSpecialEffect* fx = ob::State().effects[6]->effect;
  ASSERT_NE(fx->effect, nullptr);
  const auto technique = fx->effect->GetTechniqueByName("Plain");
  EXPECT_EQ(fx->effect->GetCurrentTechnique(), technique);
  ob::DeleteEffectNumber(6);
}

// An object that was never drawn names the image first; the image is then
// loaded again from a file under its number and given to a second object,
// which draws the file's picture.
// An image made by the image commands goes to a first object that is never
// drawn; the image is then loaded again from a file under its number and given
// to a second object, which shows the file's picture (not the white of a face
// without texture), whatever the sizes and whether frames were drawn between.
TEST_F(ObjectLookTest, AnImageLoadedAgainOverOneNeverDrawnIsDrawnOnTheNextObject) {
  testsupport::TempFolder folder("objtexfresh");
  const struct {
    const char* name;
    int32_t fileSize, madeSize;
    bool written, framesBetween;
    const char* extension;
  } cases[] = {
      {"no frame between", 2, 2, false, false, ".bmp"},
      {"the made image written", 2, 2, true, false, ".bmp"},
      {"the first object hidden while frames are drawn", 2, 2, false, true, ".bmp"},
      {"a larger file with its mipmaps", 64, 64, true, false, ".bmp"},
      {"a made image of another size", 64, 16, false, false, ".bmp"},
      {"a png file", 64, 64, false, false, ".png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string green = folder.File(std::string("green") + std::to_string(&c - cases) + c.extension);
    image::MakeImage(1, c.fileSize, c.fileSize);
    image::LockImage(1);
    for (int32_t y = 0; y < c.fileSize; ++y)
      for (int32_t x = 0; x < c.fileSize; ++x) image::WriteImagePixel(1, y, x, 255, 0, 255, 0);
    image::UnlockImage(1);
    image::SaveImage(green.c_str(), 1);
    image::DeleteImage(1);
    image::MakeImage(1, c.madeSize, c.madeSize);
    if (c.written) {
      image::LockImage(1);
      image::WriteImagePixel(1, 0, 0, 255, 255, 0, 0);
      image::UnlockImage(1);
    }
    ob::MakeObjectPlane(1, 3, 3);
    ob::PositionObject(1, -3, 0, 0);
    ob::MakeObjectPlane(2, 3, 3);
    ob::PositionObject(2, 3, 0, 0);
    for (int32_t n : {1, 2}) White(n);
    ob::TextureObject(1, 1);
    if (c.framesBetween) {
      ob::HideObject(1);
      Pixel();
    }
    image::LoadImage(green.c_str(), 1);
    ASSERT_EQ(GetRunTimeError(), 0);
    ob::TextureObject(2, 1);
    const int right = kCentreX + 3 * 48;  // the second plane's centre
    EXPECT_TRUE(Near(Pixel(right), {0, 255, 0})) << "not the white of an untextured face";
    image::DeleteImage(1);
    ob::RemoveObjectNumber(1);
    ob::RemoveObjectNumber(2);
  }
}

TEST_F(ObjectLookTest, AnImageLoadedAgainIsDrawnOnTheObjectsThatTakeIt) {
  testsupport::TempFolder folder("objtexkey");
  const std::string green = folder.File("green.bmp");
  image::MakeImage(1, 2, 2);
  image::LockImage(1);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 2; ++x) image::WriteImagePixel(1, y, x, 255, 0, 255, 0);
  image::UnlockImage(1);
  image::SaveImage(green.c_str(), 1);
  image::DeleteImage(1);
  image::MakeImage(1, 2, 2);
  // The first object names image 1 first; the image is then loaded again
  // under its number and given to the second.
  ob::MakeObjectPlane(1, 3, 3);
  ob::PositionObject(1, -3, 0, 0);
  ob::MakeObjectPlane(2, 3, 3);
  ob::PositionObject(2, 3, 0, 0);
  for (int32_t n : {1, 2}) White(n);
  ob::TextureObject(1, 1);
  Pixel();
  image::LoadImage(green.c_str(), 1);
  ASSERT_EQ(GetRunTimeError(), 0);
  ob::TextureObject(2, 1);
  const int right = kCentreX + 3 * 48;  // the second plane's centre, 48 pixels a unit at this distance
  EXPECT_TRUE(Near(Pixel(right), {0, 255, 0})) << "not the white of an untextured face";
  image::DeleteImage(1);
}

TEST_F(ObjectLookTest, ObjectsOfTheirOwnViewLeaveEachCameraItsFieldOfView) {
  camera::MakeCamera(1);
  camera::SetCameraFOV(1, 30.0f);
  camera::SetCurrentCamera(1);  // the camera the commands without a number act on
  const float fov0 = camera::GetCameraData(0)->fov;
  ASSERT_NE(fov0, 30.0f);
  Cube(1);
  ob::SetObjectFOV(1, 90.0f);  // drawn with its own field of view
  Cube(2, 5);
  ob::LockObjectToScreen(2);  // and one locked to the screen
  for (int frame = 0; frame < 2; ++frame) Pixel();
  EXPECT_FLOAT_EQ(camera::GetCameraData(1)->fov, 30.0f);
  EXPECT_FLOAT_EQ(camera::GetCameraData(0)->fov, fov0);
  camera::SetCurrentCamera(0);
  camera::DeleteCamera(1);
}

TEST_F(ObjectLookTest, AnObjectWhoseUpdatesAreOffIsStillDrawn) {
  Cube(1);
  White(1);
  model::ObjectData* o = Data(1);
  o->playing = 1;
  o->speed = 1;
  o->startFrame = 0;
  o->endFrame = 100;
  o->currentFrame = 0;
  ob::SetObjectUpdateOff(1);
  EXPECT_TRUE(Near(Pixel(), {255, 255, 255})) << "drawn";
  EXPECT_EQ(o->currentFrame, 0.0f) << "not animated";
  ob::SetObjectUpdateOn(1);
  Pixel();
  EXPECT_GT(o->currentFrame, 0.0f);
  o->playing = 0;
}

TEST_F(ObjectLookTest, TextureStagesOutsideTheStagesAreRefused) {
  Cube(1);
  image::MakeImage(1, 2, 2);
  const int32_t before = Data(1)->meshList[0]->stageCount;
  const int32_t last = model::kMaxTextureStages - 1;
  struct Case {
    const char* what;
    void (*command)(int32_t stage);
    int32_t lowest;  // -1 where -1 names stage 0
  };
  const Case cases[] = {
      {"TextureObjectStage", [](int32_t s) { ob::TextureObjectStage(1, s, 1); }, -1},
      {"SetObjectBlendMap", [](int32_t s) { ob::SetObjectBlendMap(1, s, 1, 0, 4); }, 0},
      {"SetObjectShaderTexture", [](int32_t s) { ob::SetObjectShaderTexture(1, s, 1); }, 0},
      {"TextureLimbStage", [](int32_t s) { ob::TextureLimbStage(1, 0, s, 1); }, -1},
      {"TextureScreen", [](int32_t s) { ob::TextureScreen(s, 1); }, -1},
  };
  for (const Case& c : cases) {
    for (int32_t stage : {c.lowest - 1, -100000, INT32_MIN, last + 1, 100000, INT32_MAX}) {
      SetRunTimeError(0);
      c.command(stage);
      EXPECT_EQ(GetRunTimeError(), errors::kTextureStageIllegal) << c.what << " " << stage;
      EXPECT_EQ(Data(1)->meshList[0]->stageCount, before) << c.what << " " << stage;
    }
  }
  SetRunTimeError(0);
  ob::TextureObjectStage(1, -1, 1);
  EXPECT_EQ(GetRunTimeError(), 0) << "-1 is stage 0";
  EXPECT_EQ(Data(1)->meshList[0]->stages[0].imageNumber, 1);
  ob::TextureObjectStage(1, last, 1);
  EXPECT_EQ(GetRunTimeError(), 0);
  EXPECT_EQ(Data(1)->meshList[0]->stageCount, last + 1);
  image::DeleteImage(1);
}
