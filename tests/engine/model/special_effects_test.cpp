// Special effects: the semantic table, the file search by paths (the
// current folder never changes, names from a file stay in its folder), the
// deferred-texture table, the repaired copy of old vertex-shader files; and
// on the real device, read back from the back buffer: the full-screen quad,
// the three built-in effects on a test mesh and a shadow volume extruded by
// its effect.
#include "engine/model/special_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/display/display_setup.h"
#include "engine/model/builtin_effects.h"
#include "engine/model/frames.h"
#include "engine/model/mesh_data.h"
#include "engine/model/mesh_render.h"
#include "engine/model/object_manager.h"
#include "engine/model/primitives.h"
#include "engine/model/shadow_volume.h"
#include "platform/gfx/gfx.h"
#include "platform/os/os.h"
#include "tests/support/display_fixture.h"
#include "tests/support/object_frame.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace engine::model;
namespace gfx = platform::gfx;
namespace fs = std::filesystem;

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string ReadText(const std::string& path) {
  const auto bytes = platform::os::ReadWholeFile(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// ---- Without drawing ------------------------------------------------------------------

TEST(SpecialEffects, SemanticsBindTheirSlots) {
  cExternalEffect e;
  int a = 0, b = 0, c = 0;
  // A query of an unbound name is false; "xfile" is always known.
  EXPECT_FALSE(e.BindEffectSemantic("world", nullptr));
  EXPECT_TRUE(e.BindEffectSemantic("xfile", nullptr));
  EXPECT_FALSE(e.BindEffectSemantic("colour", &a));
  EXPECT_FALSE(e.BindEffectSemantic(nullptr, &a));
  // Names are compared without regard to case; both inverse names bind the
  // inverse, not its transpose.
  EXPECT_TRUE(e.BindEffectSemantic("WORLD", &a));
  EXPECT_EQ(e.slots[kSlotWorld], &a);
  EXPECT_TRUE(e.BindEffectSemantic("world", nullptr));
  EXPECT_TRUE(e.BindEffectSemantic("worldit", &b));
  EXPECT_EQ(e.slots[kSlotWorldInverse], &b);
  EXPECT_TRUE(e.BindEffectSemantic("WorldInverse", &c));
  EXPECT_EQ(e.slots[kSlotWorldInverse], &c);
  EXPECT_EQ(e.slots[kSlotWorldInverseTranspose], nullptr);
  EXPECT_TRUE(e.BindEffectSemantic("PointLight", &b));
  EXPECT_EQ(e.slots[kSlotLightPosition], &b);
  // Unbinding clears the first slot holding the handle.
  EXPECT_TRUE(e.UpdateEffectSemantic("anything", &a, true));
  EXPECT_EQ(e.slots[kSlotWorld], nullptr);
  EXPECT_TRUE(e.UpdateEffectSemantic("x", &c, true));
  EXPECT_EQ(e.slots[kSlotWorldInverse], nullptr);
  EXPECT_FALSE(e.UpdateEffectSemantic("x", &a, true));
  EXPECT_TRUE(e.UpdateEffectSemantic("XFile", &a, true));
}

TEST(SpecialEffects, OldVertexShaderTextIsRepairedExactly) {
  const std::string declarations = " dcl_position v0 dcl_normal v3 dcl_color v6 dcl_texcoord v7";
  struct Case {
    std::string text, repaired;
  } cases[] = {
      {"asm { VS.1.1\nmov oPos, v0 }", "asm { VS.1.1" + declarations + "\nmov oPos, v0 }"},
      {"vs.1.1 vs.1.0", "vs.1.1" + declarations + " vs.1.0" + declarations},
      // A token cut off by the end of the text is left alone.
      {"mov r0, v0 // vs.1", "mov r0, v0 // vs.1"},
      // With any declaration in the text the versions stay.
      {"vs.1.1\nDCL_position v0", "vs.1.1\nDCL_position v0"},
      {"Target[0] = 1; target[1] = 2; x", "Target[0] = 1; //rget[1] = 2; x"},
      {"target[", "//rget["},
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::string out = RepairOldEffectText(c.text);
    EXPECT_EQ(out, c.repaired) << c.text;
  }
}

TEST(SpecialEffects, TheRepairedCopyIsANewPrivateFile) {
  testsupport::TempFolder folder("fx-repair");
  const std::string source = folder.File("old.fx");
  WriteText(source, "asm { vs.1.1\nmov oPos, v0 }");
  std::string first, second;
  ASSERT_TRUE(WriteModifiedEffectFile(source.c_str(), &first));
  ASSERT_TRUE(WriteModifiedEffectFile(source.c_str(), &second));
  // Each copy is a file of its own in the private temporary folder; an
  // existing file is never written over.
  EXPECT_NE(first, second);
  const std::string privateFolder = platform::os::PrivateTempFolder();
  EXPECT_EQ(first.compare(0, privateFolder.size(), privateFolder), 0) << first;
  EXPECT_EQ(ReadText(first), RepairOldEffectText(ReadText(source)));
  EXPECT_EQ(fs::status(first).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  platform::os::RemoveFile(first);
  platform::os::RemoveFile(second);
  std::string none;
  EXPECT_FALSE(WriteModifiedEffectFile(folder.File("missing.fx").c_str(), &none));
}

// A file with n textures named by annotations.
std::string TexturesEffect(int n) {
  std::string text;
  for (int i = 0; i < n; ++i)
    text += "texture T" + std::to_string(i) + " < string ResourceName = \"t" + std::to_string(i) + ".png\"; >;\n";
  return text + "float4 Colour : Diffuse = {1, 1, 1, 1};\ntechnique T { pass P { } }\n";
}

TEST(SpecialEffects, DeferredTexturesKeepEightAndTooManyAreRefused) {
  testsupport::TempFolder folder("fx-deferred");
  WriteText(folder.path() / "ten.fx", TexturesEffect(10));
  WriteText(folder.path() / "three.fx", TexturesEffect(3));
  cExternalEffect ten;
  ten.keepLayout = 5;  // the field after the table
  ten.LoadEffect(folder.File("ten.fx").c_str(), false, false);
  ASSERT_NE(ten.effect, nullptr);
  EXPECT_EQ(ten.deferredCount, 10);
  for (int k = 0; k < kDeferredTextureCapacity; ++k) EXPECT_EQ(ten.deferredTable[k], k);
  EXPECT_EQ(ten.keepLayout, 5);
  cExternalEffect three;
  three.LoadEffect(folder.File("three.fx").c_str(), false, false);
  EXPECT_EQ(three.deferredCount, 3);
  // Attaching needs vertex shaders, which only a device gives: the refusal
  // of ten is checked with the device below.
}

TEST(SpecialEffects, LoadingResolvesPathsAndKeepsTheCurrentFolder) {
  testsupport::TempFolder folder("fx-search");
  fs::create_directories(folder.path() / "effects" / "sub");
  WriteText(folder.path() / "effects" / "sub" / "plain.fx", "float4 C : Diffuse;\ntechnique T { pass P { } }\n");
  WriteText(folder.path() / "effects" / "broken.fx", "float4 C : Diffuse\ntechnique T { pass P { } }\n");
  const fs::path before = fs::current_path();
  cExternalEffect plain;
  const std::string name = (folder.path() / "effects" / "sub" / "plain.fx").string();
  plain.LoadEffect(name.c_str(), false, false);
  ASSERT_NE(plain.effect, nullptr);
  EXPECT_EQ(plain.folder, (folder.path() / "effects" / "sub").string());
  EXPECT_STREQ(plain.fileName, name.c_str());
  EXPECT_EQ(fs::current_path(), before);
  // A name given with backslashes is the same file.
  std::string windows = name;
  for (char& ch : windows)
    if (ch == '/') ch = '\\';
  cExternalEffect again;
  again.LoadEffect(windows.c_str(), false, false);
  EXPECT_NE(again.effect, nullptr);
  // A bare name is looked for beside a temporary folder that is a plug-ins
  // folder, in its effects folder.
  fs::create_directories(folder.path() / "plugins");
  WriteText(folder.path() / "effects" / "beside.fx", "float4 C : Diffuse;\ntechnique T { pass P { } }\n");
  const std::string plugins = folder.path().string() + "/PlugIns/";
  ASSERT_LT(plugins.size(), sizeof engine::Core().tempFolder);
  std::strcpy(engine::Core().tempFolder, plugins.c_str());
  cExternalEffect beside;
  beside.LoadEffect("beside.fx", false, false);
  engine::Core().tempFolder[0] = 0;
  ASSERT_NE(beside.effect, nullptr);
  EXPECT_EQ(beside.folder, (folder.path() / "effects").string());
  // A file that compiles nowhere leaves its messages.
  cExternalEffect broken;
  EXPECT_FALSE(broken.LoadEffect((folder.path() / "effects" / "broken.fx").string().c_str(), false, false));
  EXPECT_EQ(broken.effect, nullptr);
  EXPECT_NE(LastEffectErrorText().find("broken.fx("), std::string::npos) << LastEffectErrorText();
  EXPECT_NE(LastEffectErrorText().find("error X"), std::string::npos);
  EXPECT_EQ(fs::current_path(), before);
}

// ---- On the device ----------------------------------------------------------------------

constexpr int kWidth = 320, kHeight = 240;
constexpr uint32_t kFvfFull = gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL | gfx::D3DFVF_DIFFUSE | gfx::D3DFVF_TEX1;

// Textures handed to the meshes as numbered images.
std::vector<gfx::Texture*> gImages(8, nullptr);
gfx::Texture* ImageTexture(int32_t n) {
  return n > 0 && n < static_cast<int32_t>(gImages.size()) ? gImages[n] : nullptr;
}

ObjectList gList;
ObjectData* gObjects[4] = {};
int32_t gInUse[4] = {};
CameraView gCamera;
const CameraView* GetCamera(int32_t) { return &gCamera; }

class SpecialEffectsDevice : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    ASSERT_NE(testsupport::StartDisplayOnOwnWindow(kWidth, kHeight), 0);
    // The media folder of the engine is the temporary folder's "media":
    // the library's effect files are found there by their bare names.
    media_ = new testsupport::TempFolder("fx-media");
    fs::create_directories(media_->path() / "media");
    const char* source = std::getenv("VANTREL_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    for (const auto& entry : fs::directory_iterator(fs::path(source) / "media"))
      fs::copy_file(entry.path(), media_->path() / "media" / entry.path().filename());
    const std::string path = media_->path().string() + "/";
    ASSERT_LT(path.size(), sizeof engine::Core().tempFolder);
    std::strcpy(engine::Core().tempFolder, path.c_str());
    ImageEntries images;
    images.getImageTexture = ImageTexture;
    SetImageEntries(images);
  }
  static void TearDownTestSuite() {
    engine::Core().tempFolder[0] = 0;
    SetImageEntries(ImageEntries());
    delete media_;
  }

 protected:
  void SetUp() override {
    ASSERT_NE(Device(), nullptr);
    TheObjectManager.links = ObjectManagerLinks();
    TheObjectManager.links.core = &engine::Core();
    TheObjectManager.links.objects = &gList;
    TheObjectManager.links.getCamera = GetCamera;
    ASSERT_TRUE(TheObjectManager.InitObjectManager());
    ASSERT_TRUE(TheObjectManager.AllocateDrawLists(4));
    engine::Core().stencilMode = 0;
    engine::Core().passIndex = 0;
    engine::Core().fogOn = 0;
    gCamera = CameraView();
    gCamera.farDistance = 100;
    gList = ObjectList{gObjects, 4, gInUse, 0};
    gfx::Light light;  // white, shining along +z onto faces turned towards -z
    light.type = gfx::D3DLIGHT_DIRECTIONAL;
    light.diffuse = {1, 1, 1, 1};
    light.direction = {0, 0, 1};
    Device()->SetLight(0, &light);
    Device()->LightEnable(0, true);
  }
  void TearDown() override {
    for (int32_t i = 0; i < gList.inUseCount; ++i) TheObjectManager.RemoveObjectFromBuffers(gObjects[gInUse[i]]);
    TheObjectManager.FreeObjectManager();
    for (ObjectData*& object : gObjects) FreeObjectData(&object);
    for (gfx::Texture*& texture : gImages) {
      if (texture) texture->Release();
      texture = nullptr;
    }
  }

  static gfx::Device* Device() { return engine::display::GetDirect3DDevice(); }

  // Image n: a w x h texture whose pixel (x, y) is colour(x, y).
  template <typename Colour>
  static void MakeImage(int n, int w, int h, Colour colour) {
    gfx::Texture* texture = nullptr;
    ASSERT_EQ(Device()->CreateTexture(w, h, 1, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED, &texture), gfx::D3D_OK);
    gfx::LockedRect lr;
    ASSERT_EQ(texture->LockRect(0, &lr, nullptr, 0), gfx::D3D_OK);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t c = colour(x, y);
        std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4, &c, 4);
      }
    texture->UnlockRect(0);
    gImages[static_cast<size_t>(n)] = texture;
  }

  // An object of one mesh drawn with the identity world, view and
  // projection (so its coordinates are clip space).
  static ObjectData* AddObject(MeshData* mesh) {
    ObjectData* object = nullptr;
    if (!CreateObject(&object, "object")) return nullptr;
    delete object->rootFrame->mesh;
    object->rootFrame->mesh = mesh;
    SetupObject(object);
    const int32_t number = gList.inUseCount + 1;
    object->objectNumber = number;
    object->bufferMode = 0;
    object->bounds.cullingRadius = 0;
    object->identityWorld = 1;
    gObjects[number] = object;
    gInUse[gList.inUseCount++] = number;
    TheObjectManager.FlagObjectForRebuild(object);
    return object;
  }

  static void RunFrame() { testsupport::RunManagerFrame(); }
  static testsupport::SurfaceImage BackBuffer() { return testsupport::ReadBackBuffer(); }

  static uint32_t At(const testsupport::SurfaceImage& image, float x, float y) {
    return testsupport::PixelAtClip(image, x, y);
  }

  static inline testsupport::TempFolder* media_ = nullptr;

 public:
  static ObjectData* AddObjectOf(MeshData* mesh) { return AddObject(mesh); }
  static void Frame() { RunFrame(); }
  static testsupport::SurfaceImage Read() { return BackBuffer(); }
  static uint32_t Pixel(const testsupport::SurfaceImage& image, float x, float y) { return At(image, x, y); }
};

// Channels of 0xRRGGBB within a tolerance.
::testing::AssertionResult Near(uint32_t got, uint32_t want, int tolerance = 3) {
  for (int shift : {16, 8, 0}) {
    const int g = static_cast<int>((got >> shift) & 0xFF), w = static_cast<int>((want >> shift) & 0xFF);
    if (std::abs(g - w) > tolerance) {
      char text[64];
      std::snprintf(text, sizeof text, "0x%06X is not 0x%06X", got, want);
      return ::testing::AssertionFailure() << text;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(SpecialEffectsDevice, TheScreenQuadDrawsItsTextureThroughUnchanged) {
  const testsupport::SurfaceImage before = BackBuffer();
  const int w = before.width, h = before.height;
  ASSERT_GT(w, 0);
  const auto pattern = [](int x, int y) {
    return 0xFF000000u | static_cast<uint32_t>(x & 0xFF) << 16 | static_cast<uint32_t>(y & 0xFF) << 8 |
           static_cast<uint32_t>((x * 7 + y * 13) & 0xFF);
  };
  MakeImage(1, w, h, pattern);
  ASSERT_TRUE(TheObjectManager.MakeScreenQuad(1));
  ASSERT_NE(TheObjectManager.screenQuad, nullptr);
  ASSERT_NE(TheObjectManager.screenQuadEffect, nullptr);
  EXPECT_EQ(TheObjectManager.screenQuad->effect, TheObjectManager.screenQuadEffect);
  EXPECT_EQ(TheObjectManager.screenQuad->effectShared, 1);
  gfx::Device* d = Device();
  d->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  d->BeginScene();
  TheObjectManager.ResetRenderStates();
  EXPECT_TRUE(TheObjectManager.DrawScreenQuadMesh());
  d->EndScene();
  const testsupport::SurfaceImage image = BackBuffer();
  int wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) wrong += (image.at(x, y) & 0xFFFFFF) != (pattern(x, y) & 0xFFFFFF);
  EXPECT_EQ(wrong, 0) << std::hex << "(0,0) 0x" << image.at(0, 0) << ", (5,9) 0x" << image.at(5, 9);
  // A second image on stage 0 replaces the first.
  MakeImage(2, 4, 4, [](int, int) { return 0xFF336699u; });
  TheObjectManager.SetScreenQuadTexture(0, 2);
  d->BeginScene();
  EXPECT_TRUE(TheObjectManager.DrawScreenQuadMesh());
  d->EndScene();
  EXPECT_TRUE(Near(At(BackBuffer(), 0.3f, -0.4f), 0x336699u, 0));
  // A numbered effect takes the quad's own effect's place; the quad owns
  // neither.
  const std::string path = media_->File("tint.fx");
  WriteText(path,
            "float4 VS(float4 p : POSITION) : POSITION { return float4(p.xy, 0.5, 1.0); }\n"
            "float4 PS() : COLOR0 { return float4(1.0, 0.5, 0.0, 1.0); }\n"
            "technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }\n");
  static cExternalEffect* numbered = nullptr;
  cExternalEffect tint;
  ASSERT_TRUE(tint.LoadEffect(path.c_str(), false, false)) << LastEffectErrorText();
  numbered = &tint;
  TheObjectManager.links.getEffect = [](int32_t n) -> cSpecialEffect* { return n == 5 ? numbered : nullptr; };
  TheObjectManager.SetScreenQuadEffect(4);  // no such effect: nothing changes
  EXPECT_EQ(TheObjectManager.screenQuad->effect, TheObjectManager.screenQuadEffect);
  TheObjectManager.SetScreenQuadEffect(5);
  EXPECT_EQ(TheObjectManager.screenQuad->effect, &tint);
  EXPECT_EQ(TheObjectManager.screenQuad->effectShared, 1);
  d->BeginScene();
  EXPECT_TRUE(TheObjectManager.DrawScreenQuadMesh());
  d->EndScene();
  EXPECT_TRUE(Near(At(BackBuffer(), -0.5f, 0.5f), 0xFF8000u, 1));
  TheObjectManager.FreeObjectManager();  // deletes the quad and its own effect only
  EXPECT_EQ(TheObjectManager.screenQuad, nullptr);
  EXPECT_NE(tint.effect, nullptr);
}

// A small square facing the viewer (normal -z) in the middle of the view,
// at depth 0.5, white, with texture coordinates 0..1 (u from right to
// left). Small, so that the view's angle at its corners (where vertex
// shaders compute it) is that at its centre.
MeshData* FacingSquare() {
  auto* mesh = new MeshData();
  if (!MakePlaneMesh(true, mesh, 0.1f, 0.1f)) return mesh;
  ConvertMeshFVF(mesh, kFvfFull);
  for (int32_t k = 0; k < mesh->vertexCount; ++k) {
    float* v = reinterpret_cast<float*>(mesh->vertices + k * mesh->vertexSize);
    v[2] = 0.5f;
    v[3] = 0, v[4] = 0, v[5] = -1;
    const uint32_t white = 0xFFFFFFFFu;
    std::memcpy(&v[6], &white, 4);
  }
  mesh->culling = 0;
  return mesh;
}

void SetLightDirection(float x, float y, float z) {
  gfx::Light light;
  engine::display::GetDirect3DDevice()->GetLight(0, &light);
  light.direction = {x, y, z};
  engine::display::GetDirect3DDevice()->SetLight(0, &light);
}

TEST_F(SpecialEffectsDevice, BumpMappingLightsTheBaseThroughTheNormalMap) {
  MakeImage(1, 4, 4, [](int, int) { return 0xFFC86432u; });  // base (200, 100, 50)
  // The normal map: facing out of the surface on its left half (the right
  // half of the square on the screen), into it on its right half.
  MakeImage(2, 4, 4, [](int x, int) { return x < 2 ? 0xFF8080FFu : 0xFF808000u; });
  MeshData* mesh = FacingSquare();
  SetMeshTexture(mesh, 0, 1);
  ASSERT_TRUE(SetMeshBumpMapping(mesh, 2, 1));
  ASSERT_NE(mesh->effect, nullptr);
  ASSERT_NE(mesh->effect->effect, nullptr) << LastEffectErrorText();
  EXPECT_STREQ(mesh->effectFile, "");  // a built-in effect names no file on the mesh
  EXPECT_EQ(mesh->effect->deferredCount, 2);
  // The shader reads tangents: the mesh was given them.
  EXPECT_EQ(mesh->fvf, 0u);
  bool tangent = false;
  for (const gfx::VertexElement& e : mesh->declaration) tangent = tangent || e.usage == gfx::D3DDECLUSAGE_TANGENT;
  EXPECT_TRUE(tangent);
  ASSERT_NE(AddObject(mesh), nullptr);
  RunFrame();
  const auto image = BackBuffer();
  // Lit fully where the normal faces the light, ambient only where not.
  EXPECT_TRUE(Near(At(image, 0.05f, 0.0f), 0xC86432u)) << "lit";
  EXPECT_TRUE(Near(At(image, -0.05f, 0.0f), 0x321A0Cu)) << "ambient";
  EXPECT_EQ(At(image, 0.8f, 0.8f), 0u);
}

TEST_F(SpecialEffectsDevice, CartoonShadingPicksRampBandsByLightAndEdgeByView) {
  // The ramp: dark on its left, bright on its right; the edge texture black
  // on its left (outlines), white on its right.
  MakeImage(1, 2, 1, [](int x, int) { return x == 0 ? 0xFF404040u : 0xFFFFFFFFu; });
  MakeImage(2, 2, 1, [](int x, int) { return x == 0 ? 0xFF000000u : 0xFFFFFFFFu; });
  MeshData* mesh = FacingSquare();
  mesh->fvf = kFvfFull;
  mesh->baseFvf = 0;
  ASSERT_TRUE(SetMeshCartoonMapping(mesh, 1, 2));
  ASSERT_NE(mesh->effect->effect, nullptr) << LastEffectErrorText();
  EXPECT_EQ(mesh->fvf, gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL | gfx::D3DFVF_DIFFUSE);
  EXPECT_EQ(mesh->baseFvf, kFvfFull);  // the format it returns to
  ASSERT_NE(AddObject(mesh), nullptr);
  RunFrame();
  EXPECT_TRUE(Near(At(BackBuffer(), 0.0f, 0.0f), 0xFFFFFFu)) << "light on the face";
  SetLightDirection(1, 0, 0.2f);
  RunFrame();
  EXPECT_TRUE(Near(At(BackBuffer(), 0.0f, 0.0f), 0x404040u)) << "light grazing the face";
}

TEST_F(SpecialEffectsDevice, RainbowShadingAddsTheViewAngleColourOverHalfTheLight) {
  // Across u: red, green, blue; the view straight on the face picks the last.
  MakeImage(1, 3, 1, [](int x, int) { return x == 0 ? 0xFFFF0000u : x == 1 ? 0xFF00FF00u : 0xFF0000FFu; });
  MeshData* mesh = FacingSquare();
  ASSERT_TRUE(SetMeshRainbowMapping(mesh, 1));
  ASSERT_NE(mesh->effect->effect, nullptr) << LastEffectErrorText();
  EXPECT_EQ(mesh->fvf, gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL);
  EXPECT_EQ(mesh->stages[0].imageNumber, 1);
  EXPECT_EQ(mesh->stages[1].imageNumber, 1);
  ASSERT_NE(AddObject(mesh), nullptr);
  RunFrame();
  EXPECT_TRUE(Near(At(BackBuffer(), 0.0f, 0.0f), 0x8080FFu, 4)) << "lit";
  SetLightDirection(0, 0, -1);  // from behind: no light on the face
  RunFrame();
  EXPECT_TRUE(Near(At(BackBuffer(), 0.0f, 0.0f), 0x0000FFu, 4)) << "unlit";
}

TEST_F(SpecialEffectsDevice, TextureStagesGrowKeepTheirTexturesAndResetToOnePlainStage) {
  MakeImage(1, 2, 2, [](int, int) { return 0xFFFFFFFFu; });
  MeshData* mesh = FacingSquare();
  // Stage 0 holds a cube texture the stage owns; growing keeps it usable.
  gfx::CubeTexture* cube = nullptr;
  ASSERT_EQ(Device()->CreateCubeTexture(4, 1, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED, &cube), gfx::D3D_OK);
  SetMeshCubeTexture(mesh, 0, cube);
  ASSERT_EQ(mesh->stageCount, 1);
  EXPECT_EQ(mesh->stages[0].texCoordMode, 2);
  SetMeshTexture(mesh, 3, 1);
  ASSERT_EQ(mesh->stageCount, 4);
  EXPECT_EQ(mesh->stages[0].ownTexture, cube);
  for (int s : {1, 2}) {
    EXPECT_EQ(mesh->stages[s].colourOp, kStageSelectArg1) << s;
    EXPECT_EQ(mesh->stages[s].addressU, gfx::D3DTADDRESS_WRAP) << s;
    EXPECT_EQ(mesh->stages[s].minFilter, gfx::D3DTEXF_LINEAR) << s;
  }
  EXPECT_EQ(mesh->stages[3].texture, gImages[1]);
  EXPECT_EQ(mesh->stages[3].colourOp, kStageModulate);
  cube->AddRef();
  EXPECT_EQ(cube->Release(), 1u);  // one reference, the stage's
  // An image without a texture shows the diffuse colour.
  SetMeshTexture(mesh, 2, 7);
  EXPECT_EQ(mesh->stages[2].colourOp, kStageSelectArg1);
  EXPECT_EQ(mesh->stages[2].colourArg1, kStageDiffuse);
  // Stage -1 takes the effect off and textures stage 0.
  ASSERT_TRUE(SetMeshRainbowMapping(mesh, 1));
  ASSERT_NE(mesh->effect, nullptr);
  TextureMesh(mesh, -1, 1);
  EXPECT_EQ(mesh->effect, nullptr);
  EXPECT_EQ(mesh->stages[0].ownTexture, nullptr);
  EXPECT_EQ(mesh->stages[0].texture, gImages[1]);
  SetMeshColour(mesh, 0xFF00FF00u);
  EXPECT_EQ(mesh->materialOn, 1);
  EXPECT_EQ(mesh->stages[0].texture, nullptr);
  const gfx::ColorValue green{0, 1, 0, 1}, white{1, 1, 1, 1};
  EXPECT_EQ(std::memcmp(&mesh->material.diffuse, &green, sizeof green), 0);
  EXPECT_EQ(std::memcmp(&mesh->material.ambient, &white, sizeof white), 0);
  delete mesh;
}

TEST_F(SpecialEffectsDevice, ConstantsComeFromTheDeviceTransformsAndLight) {
  const std::string path = media_->File("constants.fx");
  WriteText(path,
            "float4x4 W : World;\nfloat4x4 WT : WorldTranspose;\nfloat4x4 WI : WorldInverse;\n"
            "float4 Position : UIPosition;\nfloat4 Direction < string UIDirectional = \"light\"; >;\n"
            "float4 Eye : EyePosition;\nfloat Radius : MeshRadius;\nfloat Alpha : AlphaOverride;\n"
            "technique T { pass P { } }\n");
  cExternalEffect e;
  ASSERT_TRUE(e.LoadEffect(path.c_str(), false, false)) << LastEffectErrorText();
  const Matrix world = platform::gfxutil::MatrixTranslation(1, 2, 3);
  const Matrix view = platform::gfxutil::MatrixTranslation(0, 0, 10);
  Device()->SetTransform(gfx::D3DTS_WORLD, &world);
  Device()->SetTransform(gfx::D3DTS_VIEW, &view);
  SetLightDirection(0, -1, 0);
  MeshData mesh;
  mesh.bounds.boundingRadius = 42;
  mesh.alphaOn = 1;
  mesh.alphaFactor = 0x80FFFFFFu;
  ASSERT_EQ(e.BeginEffect(&mesh, world), 1);
  e.EndEffect();
  gfx::Vector4 v;
  // A directional light lies 1000 units against its direction.
  ASSERT_TRUE(e.effect->GetVector(e.slots[kSlotLightPosition], &v));
  EXPECT_FLOAT_EQ(v.y, 1000);
  EXPECT_FLOAT_EQ(v.w, 1);
  ASSERT_NE(e.slots[kSlotLightDirection], nullptr);  // bound by its annotation
  ASSERT_TRUE(e.effect->GetVector(e.slots[kSlotLightDirection], &v));
  EXPECT_FLOAT_EQ(v.y, -1);
  ASSERT_TRUE(e.effect->GetVector(e.slots[kSlotEyePosition], &v));
  EXPECT_FLOAT_EQ(v.z, -10);
  float f = 0;
  ASSERT_TRUE(e.effect->GetFloat(e.slots[kSlotMeshRadius], &f));
  EXPECT_FLOAT_EQ(f, 42);
  ASSERT_TRUE(e.effect->GetFloat(e.slots[kSlotAlphaOverride], &f));
  EXPECT_NEAR(f, 128.0f / 255.0f, 1e-6);
  Matrix m;
  ASSERT_TRUE(e.effect->GetMatrix(e.slots[kSlotWorld], &m));
  EXPECT_FLOAT_EQ(m.m[3][2], 3);
  ASSERT_TRUE(e.effect->GetMatrix(e.slots[kSlotWorldTranspose], &m));
  EXPECT_FLOAT_EQ(m.m[2][3], 3);
  ASSERT_TRUE(e.effect->GetMatrix(e.slots[kSlotWorldInverse], &m));
  EXPECT_FLOAT_EQ(m.m[3][2], -3);
  // With transpose set the basic matrices go transposed and the transposed
  // slots get them as they are.
  e.transpose = 1;
  ASSERT_EQ(e.BeginEffect(&mesh, world), 1);
  e.EndEffect();
  ASSERT_TRUE(e.effect->GetMatrix(e.slots[kSlotWorld], &m));
  EXPECT_FLOAT_EQ(m.m[2][3], 3);
  ASSERT_TRUE(e.effect->GetMatrix(e.slots[kSlotWorldTranspose], &m));
  EXPECT_FLOAT_EQ(m.m[3][2], 3);
  const Matrix identity = platform::gfxutil::MatrixIdentity();
  Device()->SetTransform(gfx::D3DTS_WORLD, &identity);
  Device()->SetTransform(gfx::D3DTS_VIEW, &identity);
}

// An effect's time is the engine's clock of seconds since the program
// started, whatever the machine's uptime; after days it still steps finely.
TEST_F(SpecialEffectsDevice, AnEffectsTimeIsSecondsSinceTheProgramStarted) {
  const std::string path = media_->File("time.fx");
  WriteText(path, "float T : Time;\nfloat S : SinTime;\ntechnique T { pass P { } }\n");
  cExternalEffect e;
  ASSERT_TRUE(e.LoadEffect(path.c_str(), false, false)) << LastEffectErrorText();
  MeshData mesh;
  const Matrix world = platform::gfxutil::MatrixIdentity();
  for (const double at : {1.5, 12 * 86400.0 + 0.25}) {
    SCOPED_TRACE(at);
    platform::os::SetClockForTesting(at);
    ASSERT_EQ(e.BeginEffect(&mesh, world), 1);
    e.EndEffect();
    float f = 0;
    ASSERT_TRUE(e.effect->GetFloat(e.slots[kSlotTime], &f));
    EXPECT_EQ(f, static_cast<float>(at));
    ASSERT_TRUE(e.effect->GetFloat(e.slots[kSlotSinTime], &f));
    EXPECT_NEAR(f, std::sin(static_cast<float>(at)), 1e-6);
  }
  platform::os::SetClockForTesting(std::nullopt);
}

TEST_F(SpecialEffectsDevice, AnOldVertexShaderFileCompilesAndLeavesNoCopy) {
  const std::string path = media_->File("old.fx");
  WriteText(path, "technique T { pass P { VertexShader = asm { vs.1.1\n mov oPos, v0\n mov oD0, v6 }; } }\n");
  const auto copies = [] {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(platform::os::PrivateTempFolder()))
      n += entry.path().filename().string().rfind("_modified_fx", 0) == 0;
    return n;
  };
  const int before = copies();
  cExternalEffect e;
  EXPECT_TRUE(e.LoadEffect(path.c_str(), false, false)) << LastEffectErrorText();
  EXPECT_NE(e.effect, nullptr);
  EXPECT_EQ(copies(), before);
}

TEST_F(SpecialEffectsDevice, AMeshWhoseEffectDidNotLoadIsDrawnWithItsStages) {
  MeshData* mesh = FacingSquare();
  mesh->lighting = 0;
  auto* effect = new cExternalEffect();
  EXPECT_FALSE(effect->LoadEffect(media_->File("missing.fx").c_str(), false, false));
  ASSERT_TRUE(SetMeshEffect(mesh, effect));  // the mesh owns it now
  ASSERT_NE(AddObject(mesh), nullptr);
  RunFrame();
  EXPECT_EQ(At(BackBuffer(), 0.0f, 0.0f), 0xFFFFFFu);
}

TEST_F(SpecialEffectsDevice, AnEffectThatLeavesTooManyTexturesToTheStagesIsNotAttached) {
  const std::string path = media_->File("media/ten.fx");
  WriteText(path, TexturesEffect(10));
  cExternalEffect ten;
  ASSERT_TRUE(ten.LoadEffect(path.c_str(), false, false)) << LastEffectErrorText();
  MeshData* mesh = FacingSquare();
  EXPECT_FALSE(SetMeshEffect(mesh, &ten));
  EXPECT_EQ(mesh->effect, nullptr);
  delete mesh;
}

TEST_F(SpecialEffectsDevice, TextureNamesOfAnEffectStayInItsFolder) {
  // Files beside the effect load; names leaving its folder do not, and set
  // their bit of the failed textures.
  std::vector<std::string> loaded;
  static std::vector<std::string>* record = nullptr;
  record = &loaded;
  ImageEntries images = GetImageEntries();
  images.loadOrFindImage = [](const char* path, int32_t) -> int32_t {
    if (!platform::os::FileExists(path)) return 0;
    record->push_back(path);
    return 1;
  };
  SetImageEntries(images);
  MakeImage(1, 2, 2, [](int, int) { return 0xFFFFFFFFu; });
  const fs::path dir = media_->path() / "textured";
  fs::create_directories(dir);
  WriteText(dir / "inside.png", "x");
  WriteText(media_->path() / "outside.png", "x");
  WriteText(dir / "names.fx",
            "texture A < string ResourceName = \"inside.png\"; >;\n"
            "texture B < string ResourceName = \"../outside.png\"; >;\n"
            "texture C < string ResourceName = \"" +
                (media_->path() / "outside.png").string() +
                "\"; >;\n"
                "string XFile = \"../model.x\";\n"
                "technique T { pass P { } }\n");
  cExternalEffect e;
  ASSERT_TRUE(e.LoadEffect((dir / "names.fx").string().c_str(), true, true)) << LastEffectErrorText();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(fs::path(loaded[0]), dir / "inside.png");
  EXPECT_EQ(e.failedTextures, 0b110u);
  EXPECT_EQ(e.modelFile, "../model.x");
  EXPECT_EQ(e.ownMesh, nullptr);
  images.loadOrFindImage = nullptr;
  SetImageEntries(images);
}

// The scene of the processor volume's test: a white floor at depth 0.5, a
// cube in front of it, the light to the left and in front; the volume,
// extruded by its effect, meets the floor between x 0.25 and 0.5. With
// bones, every vertex of the cube follows one bone at the identity.
void DrawShadowedFloor(bool skinned, const char* file) {
  SetShadowEffectAttacher(AttachShadowEffect);
  auto* floor = new MeshData();
  ASSERT_TRUE(MakePlaneMesh(true, floor, 1, 1));
  ConvertMeshFVF(floor, gfx::D3DFVF_XYZ | gfx::D3DFVF_DIFFUSE);
  for (int32_t k = 0; k < floor->vertexCount; ++k) {
    float* v = reinterpret_cast<float*>(floor->vertices + k * floor->vertexSize);
    v[2] = 0.5f;
    const uint32_t white = 0xFFFFFFFFu;
    std::memcpy(&v[3], &white, 4);
  }
  floor->lighting = 0;
  floor->culling = 0;
  auto* cube = new MeshData();
  ASSERT_TRUE(MakeBoxMesh(true, cube, -0.1f, -0.1f, 0.1f, 0.1f, 0.1f, 0.15f, gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL, 0));
  cube->lighting = 0;
  if (skinned) {
    cube->boneCount = 1;
    cube->bones = new BoneData[1];
    cube->bones[0].influenceCount = cube->vertexCount;
    cube->bones[0].vertexIndices = new int32_t[static_cast<size_t>(cube->vertexCount)];
    cube->bones[0].weights = new float[static_cast<size_t>(cube->vertexCount)];
    for (int32_t k = 0; k < cube->vertexCount; ++k) {
      cube->bones[0].vertexIndices[k] = k;
      cube->bones[0].weights[k] = 1;
    }
    cube->bones[0].offsetMatrix = platform::gfxutil::MatrixIdentity();
  }
  SpecialEffectsDevice::AddObjectOf(floor);
  ObjectData* caster = SpecialEffectsDevice::AddObjectOf(cube);
  ASSERT_TRUE(SetupFrameShadow(caster->rootFrame, 1));
  MeshData* volume = caster->rootFrame->shadowMesh;
  ASSERT_NE(volume, nullptr);
  ASSERT_NE(volume->effect, nullptr) << LastEffectErrorText();
  EXPECT_STREQ(volume->effectFile, file);
  EXPECT_EQ(volume->effectSkinned, skinned ? 1 : 0);
  volume->bounds.boundingRadius = 0.8f;  // the effect's extrusion range
  caster->castsShadow = 1;
  engine::Core().stencilMode = 1;
  TheObjectManager.ShadowsOn();
  TheObjectManager.shadowColour = 0x80000000u;
  TheObjectManager.shadowAlpha = 0;
  TheObjectManager.shadowSteps = 1;
  TheObjectManager.shadowLightIndex = -1;
  TheObjectManager.shadowLightPosition = {-10, 0, -10};
  SpecialEffectsDevice::Frame();
  TheObjectManager.ShadowsOff();
  const auto image = SpecialEffectsDevice::Read();
  for (auto [x, y] : {std::pair{0.3f, 0.0f}, std::pair{0.45f, 0.05f}, std::pair{0.37f, -0.07f}})
    EXPECT_NEAR(static_cast<int>(SpecialEffectsDevice::Pixel(image, x, y) & 0xFF), 127, 3) << x << " " << y;
  // Outside: beside the shadow, and under the volume between the cube and
  // the floor.
  for (auto [x, y] : {std::pair{-0.6f, 0.0f}, std::pair{0.37f, 0.3f}, std::pair{0.37f, -0.3f}, std::pair{0.7f, 0.0f},
                      std::pair{0.17f, 0.0f}})
    EXPECT_EQ(SpecialEffectsDevice::Pixel(image, x, y), 0xFFFFFFu) << x << " " << y;
}

TEST_F(SpecialEffectsDevice, AnEffectShadowVolumeDarkensTheFloorInsideTheOutline) {
  DrawShadowedFloor(false, "stencilshadow.fx");
}

TEST_F(SpecialEffectsDevice, ASkinnedMeshsEffectVolumeFollowsItsBones) {
  DrawShadowedFloor(true, "stencilshadowbone.fx");
}

}  // namespace
