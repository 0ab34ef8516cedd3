// The camera loop on the real device, through the core's Sync: the order
// cameras draw in, what each clears, cameras that draw into images, the
// stereoscopic compositions read back against their formulas, and the
// 2D drawing that camera 0 leaves on the back buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/errors.h"
#include "engine/core/startup.h"
#include "engine/core/sync.h"
#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"
#include "engine/graphics2d/basic2d.h"
#include "engine/graphics2d/image.h"
#include "engine/graphics2d/image_module.h"
#include "engine/scene/camera.h"
#include "engine/scene/camera_internal.h"
#include "engine/scene/camera_module.h"
#include "engine/model/object_data.h"
#include "engine/scene/object_textures.h"
#include "engine/scene/object_transform.h"
#include "engine/scene/objects.h"
#include "engine/scene/objects_module.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "tests/support/display_fixture.h"
#include "tests/support/module_start.h"

namespace {

using namespace engine;
namespace gfx = platform::gfx;
namespace cam = engine::camera;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// What the per-camera hook saw, and what it does for each camera.
std::vector<int32_t> g_drawn;
std::function<void(int32_t camera)> g_draw;

void DrawHook() {
  const int32_t camera = Core().cameraBeingRendered;
  g_drawn.push_back(camera);
  if (g_draw) g_draw(camera);
}

gfx::Device* Device() { return display::GetDirect3DDevice(); }

// Fills a rectangle of the current target through the device.
void Fill(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour) {
  const gfx::Rect rect{left, top, right, bottom};
  Device()->Clear(1, &rect, gfx::D3DCLEAR_TARGET, colour, 1.0f, 0);
}

// The pixels of a render target, copied out through system memory.
testsupport::SurfaceImage ReadTarget(gfx::Surface* target) {
  testsupport::SurfaceImage image;
  gfx::SurfaceDesc desc;
  if (target == nullptr || gfx::Failed(target->GetDesc(&desc))) return image;
  gfx::Surface* copy = nullptr;
  if (gfx::Failed(
          Device()->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, gfx::D3DPOOL_SYSTEMMEM, &copy)))
    return image;
  if (gfx::Succeeded(Device()->GetRenderTargetData(target, copy))) image = testsupport::ReadSurface(copy);
  copy->Release();
  return image;
}

testsupport::SurfaceImage ReadLevel(gfx::Texture* texture) {
  gfx::Surface* level = nullptr;
  if (texture == nullptr || gfx::Failed(texture->GetSurfaceLevel(0, &level))) return {};
  testsupport::SurfaceImage image = ReadTarget(level);
  level->Release();
  return image;
}

// Compares two ARGB colours channel by channel within a tolerance.
void ExpectColour(uint32_t actual, uint32_t expected, int tolerance, const char* what) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int a = static_cast<int>((actual >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
    EXPECT_LE(std::abs(a - e), tolerance) << what << ": 0x" << std::hex << actual << " against 0x" << expected;
  }
}

class CameraRenderTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    window_ = testsupport::StartDisplayOnOwnWindow(kWidth, kHeight);
    ASSERT_NE(window_, 0);
    testsupport::StartModules({"basic2d", "image", "vectors", "camera", "light", "basic3d"});
    // The frame runs the display's scene steps, the camera module's loop
    // entries and one per-camera hook of the test's own.
    ModuleFunctionTable& t = Modules();
    ModuleFunctionTable only{};
    only.setup = t.setup;
    only.camera = t.camera;
    only.basic3d.DrawObjectsMainPass = DrawHook;
    t = only;
    SetEngineStarted(true);
  }

  static void TearDownTestSuite() {
    SetEngineStarted(false);
    objects::Destructor();
    cam::Destructor();
    image::Destructor();
    display::Destructor();
    platform::window::DestroyWindow(window_);
  }

  void SetUp() override {
    ASSERT_NE(Device(), nullptr);
    for (int32_t n = cam::NextCameraNumber(0); n != -1; n = cam::NextCameraNumber(0)) cam::DeleteCamera(n);
    cam::ResetCamera(0);
    cam::CameraBackdropOff(0);
    SyncStateRecord() = SyncState{};
    g_drawn.clear();
    g_draw = nullptr;
    basic2d::ClearScreen(0);
    SetRunTimeError(0);
  }

  void TearDown() override { Device()->SetTraceRecorder(nullptr); }

  static gfx::Surface* BackBuffer() { return Core().backBufferSurface; }

  static platform::window::Handle window_;
};
platform::window::Handle CameraRenderTest::window_ = 0;

TEST_F(CameraRenderTest, CamerasDrawInAscendingOrderAndTheLastClearIsOnTop) {
  // Made out of order; overlapping views, each cleared to its backdrop.
  const struct {
    int32_t number;
    uint32_t left, top, right, bottom;
    uint32_t colour;
  } cameras[] = {
      {5, 100, 100, 400, 400, 0xff00ff00u}, {2, 0, 0, 300, 300, 0xffff0000u}, {9, 200, 200, 500, 420, 0xff0000ffu}};
  for (const auto& c : cameras) {
    cam::MakeCamera(c.number);
    cam::SetCameraView(c.number, c.left, c.top, c.right, c.bottom);
    cam::SetCameraBackdropColour(c.number, c.colour);
  }
  basic2d::DrawDotWithColour(600, 450, 0xffffffffu);
  std::vector<gfx::Viewport> viewports;
  g_draw = [&](int32_t) {
    gfx::Viewport v;
    Device()->GetViewport(&v);
    viewports.push_back(v);
  };
  FastSync();
  ASSERT_EQ(GetRunTimeError(), 0);
  EXPECT_EQ(g_drawn, (std::vector<int32_t>{0, 2, 5, 9}));
  ASSERT_EQ(viewports.size(), 4u);
  EXPECT_EQ(viewports[2].x, 100u);  // camera 5 draws in its own view
  EXPECT_EQ(viewports[2].width, 300u);

  const testsupport::SurfaceImage back = testsupport::ReadSurface(BackBuffer());
  ASSERT_EQ(back.width, kWidth);
  const struct {
    int x, y;
    uint32_t colour;
  } expected[] = {{50, 50, 0xff0000u},   {150, 150, 0x00ff00u}, {250, 250, 0x0000ffu}, {350, 150, 0x00ff00u},
                  {450, 410, 0x0000ffu}, {600, 450, 0xffffffu}, {620, 20, 0x000000u}};
  for (const auto& e : expected) EXPECT_EQ(back.at(e.x, e.y) & 0xFFFFFFu, e.colour) << "at " << e.x << ", " << e.y;

  // After the last camera: camera 0's screen viewport and no clip plane.
  gfx::Viewport after;
  Device()->GetViewport(&after);
  EXPECT_EQ(after.width, static_cast<uint32_t>(kWidth));
  EXPECT_EQ(after.height, static_cast<uint32_t>(kHeight));
  EXPECT_EQ(Core().cameraBeingRendered, -1);
}

TEST_F(CameraRenderTest, CameraZeroClearsOnlyDepthSoTheDotsStay) {
  std::vector<uint32_t> clears;
  Device()->SetTraceRecorder([&](const gfx::TraceRecord& r) {
    if (r.call == gfx::TraceCall::Clear) clears.push_back(r.state);
  });
  const struct {
    int x, y;
    uint32_t colour;
  } dots[] = {{10, 10, 0xffff8040u}, {320, 240, 0xff20c0a0u}, {639, 479, 0xffffffffu}};
  for (const auto& d : dots) basic2d::DrawDotWithColour(d.x, d.y, d.colour);
  FastSync();
  FastSync();
  EXPECT_EQ(clears, (std::vector<uint32_t>{gfx::D3DCLEAR_ZBUFFER, gfx::D3DCLEAR_ZBUFFER}));
  const testsupport::SurfaceImage back = testsupport::ReadSurface(BackBuffer());
  ASSERT_EQ(back.width, kWidth);
  for (const auto& d : dots) EXPECT_EQ(back.at(d.x, d.y) & 0xFFFFFFu, d.colour & 0xFFFFFFu);
  EXPECT_EQ(back.at(11, 10) & 0xFFFFFFu, 0u);

  // With its backdrop on, camera 0 clears the picture to its colour.
  cam::CameraBackdropOn(0);
  cam::SetMainCameraBackdropColour(0xff336699u);
  FastSync();
  EXPECT_EQ(testsupport::ReadSurface(BackBuffer()).at(320, 240) & 0xFFFFFFu, 0x336699u);
}

// Draws a pre-transformed square of one colour at depth z, with the depth
// test and depth writes on.
void DrawSquare(float left, float top, float size, float z, uint32_t colour) {
  struct Vertex {
    float x, y, z, rhw;
    uint32_t colour;
  };
  const Vertex square[4] = {{left, top, z, 1, colour},
                            {left + size, top, z, 1, colour},
                            {left + size, top + size, z, 1, colour},
                            {left, top + size, z, 1, colour}};
  gfx::Device* device = Device();
  device->SetRenderState(gfx::D3DRS_ZENABLE, 1);
  device->SetRenderState(gfx::D3DRS_ZWRITEENABLE, 1);
  device->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
  device->SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_DIFFUSE);
  device->SetFVF(gfx::D3DFVF_XYZRHW | gfx::D3DFVF_DIFFUSE);
  device->DrawPrimitiveUP(gfx::D3DPT_TRIANGLEFAN, 2, square, sizeof(Vertex));
}

TEST_F(CameraRenderTest, CameraZeroStartsEveryFrameWithAClearDepthBuffer) {
  // A near square drawn in one frame does not hide a far one drawn in the
  // next: the depth-only clear really reaches the depth buffer after 3D was
  // drawn (also when the frames before drew nothing).
  FastSync();
  int frame = 0;
  g_draw = [&](int32_t camera) {
    if (camera == 0) DrawSquare(100, 100, 50, frame == 0 ? 0.2f : 0.6f, frame == 0 ? 0xffff0000u : 0xff00ff00u);
  };
  FastSync();
  frame = 1;
  FastSync();
  EXPECT_EQ(testsupport::ReadSurface(BackBuffer()).at(125, 125) & 0xFFFFFFu, 0x00ff00u);
}

TEST_F(CameraRenderTest, ACameraDrawsIntoItsImageAndNotOnTheBackBuffer) {
  cam::MakeCamera(3);
  cam::SetCameraBackdropColour(3, 0xff204060u);
  cam::SetCameraToImage(3, 7, 64, 32, 0);
  ASSERT_EQ(GetRunTimeError(), 0);
  ASSERT_EQ(image::ImageExist(7), 1);
  basic2d::DrawDotWithColour(5, 5, 0xffffffffu);
  g_draw = [](int32_t camera) {
    if (camera == 3) Fill(16, 8, 32, 24, 0xffe0c010u);
  };
  FastSync();
  const testsupport::SurfaceImage picture = ReadLevel(image::GetImageTexture(7));
  ASSERT_EQ(picture.width, 64);
  EXPECT_EQ(picture.at(2, 2) & 0xFFFFFFu, 0x204060u);
  EXPECT_EQ(picture.at(20, 12) & 0xFFFFFFu, 0xe0c010u);
  EXPECT_EQ(picture.at(63, 31) & 0xFFFFFFu, 0x204060u);
  // The back buffer keeps its dot and has neither the backdrop nor the fill,
  // and is the target again after the loop.
  const testsupport::SurfaceImage back = testsupport::ReadSurface(BackBuffer());
  EXPECT_EQ(back.at(5, 5) & 0xFFFFFFu, 0xffffffu);
  EXPECT_EQ(back.at(2, 2) & 0xFFFFFFu, 0u);
  EXPECT_EQ(back.at(20, 12) & 0xFFFFFFu, 0u);
  gfx::Surface* target = nullptr;
  ASSERT_TRUE(gfx::Succeeded(Device()->GetRenderTarget(0, &target)));
  EXPECT_EQ(target, BackBuffer());
  target->Release();

  // A second target for the same camera is ignored.
  cam::SetCameraToImage(3, 8, 16, 16, 0);
  EXPECT_EQ(GetRunTimeError(), 0);
  EXPECT_EQ(image::IsImagePresent(8), 0);
  EXPECT_EQ(cam::GetCameraData(3)->targetImage, 7);
}

TEST_F(CameraRenderTest, ACameraKeepsDrawingIntoItsImageAfterADeviceReset) {
  cam::MakeCamera(3);
  cam::SetCameraBackdropColour(3, 0xff204060u);
  cam::CameraBackdropOn(3);
  cam::SetCameraToImage(3, 7, 64, 32, 0);
  ASSERT_EQ(GetRunTimeError(), 0);
  // The device objects go and come back in the order the display resets
  // them: images, then cameras.
  cam::RefreshD3D(0);
  image::RefreshD3D(0);
  image::RefreshD3D(1);
  cam::RefreshD3D(1);
  ASSERT_EQ(cam::GetCameraData(3)->targetImage, 7);
  ASSERT_EQ(image::ImageExist(7), 1);
  FastSync();
  const testsupport::SurfaceImage back = testsupport::ReadSurface(BackBuffer());
  EXPECT_EQ(back.at(2, 2) & 0xFFFFFFu, 0u) << "nothing of camera 3 on the back buffer";
  const testsupport::SurfaceImage picture = ReadLevel(image::GetImageTexture(7));
  ASSERT_EQ(picture.width, 64);
  EXPECT_EQ(picture.at(2, 2) & 0xFFFFFFu, 0x204060u);
}

// The view the program gave a camera drawing into an image stays as it was
// when the target is made again after a reset: only that part of the image
// is drawn.
TEST_F(CameraRenderTest, ACameraKeepsItsViewOfItsImageAfterADeviceReset) {
  cam::MakeCamera(3);
  cam::SetCameraBackdropColour(3, 0xff204060u);
  cam::CameraBackdropOn(3);
  cam::SetCameraToImage(3, 7, 64, 32, 0);
  ASSERT_EQ(GetRunTimeError(), 0);
  cam::SetCameraView(3, 16, 8, 48, 24);
  const gfx::Viewport view = cam::GetCameraData(3)->viewViewport;
  const gfx::Viewport screen = cam::GetCameraData(3)->screenViewport;
  cam::RefreshD3D(0);
  image::RefreshD3D(0);
  image::RefreshD3D(1);
  cam::RefreshD3D(1);
  const cam::CameraData* record = cam::GetCameraData(3);
  ASSERT_NE(record->targetTexture, nullptr);
  for (const auto& [got, want] : {std::pair{record->viewViewport, view}, std::pair{record->screenViewport, screen}}) {
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
  }
  FastSync();
  const testsupport::SurfaceImage picture = ReadLevel(image::GetImageTexture(7));
  ASSERT_EQ(picture.width, 64);
  EXPECT_EQ(picture.at(30, 15) & 0xFFFFFFu, 0x204060u) << "inside the view";
  EXPECT_NE(picture.at(2, 2) & 0xFFFFFFu, 0x204060u) << "outside the view";
  EXPECT_NE(picture.at(60, 28) & 0xFFFFFFu, 0x204060u) << "outside the view";
}

TEST_F(CameraRenderTest, ACameraDrawsIntoTheCubeFaceItsImageIs) {
  // Camera 3 draws into image 7, which an object's cube map takes as its
  // face 2 (images 5..10 are faces 0..5).
  cam::MakeCamera(3);
  cam::SetCameraBackdropColour(3, 0xff204060u);
  cam::CameraBackdropOn(3);
  for (int32_t n : {5, 6, 8, 9, 10}) image::MakeImage(n, 32, 32);
  cam::SetCameraToImage(3, 7, 32, 32, 0);
  ASSERT_EQ(GetRunTimeError(), 0);
  objects::MakeObjectBox(1, 1);
  objects::SetObjectCubeMap(1, 5, 6, 7, 8, 9, 10);
  const model::MeshData* mesh = objects::FindObject(1)->meshList[0];
  ASSERT_GE(mesh->stageCount, 2);
  auto* cube = static_cast<gfx::CubeTexture*>(mesh->stages[1].ownTexture);
  ASSERT_NE(cube, nullptr);
  FastSync();
  const auto face = [&](uint32_t n) {
    gfx::Surface* surface = nullptr;
    if (gfx::Failed(cube->GetCubeMapSurface(n, 0, &surface))) return testsupport::SurfaceImage{};
    testsupport::SurfaceImage image = ReadTarget(surface);
    surface->Release();
    return image;
  };
  const testsupport::SurfaceImage two = face(2);
  ASSERT_EQ(two.width, 32);
  EXPECT_EQ(two.at(4, 4) & 0xFFFFFFu, 0x204060u);
  EXPECT_NE(face(1).at(4, 4) & 0xFFFFFFu, 0x204060u) << "only its own face";
  objects::RemoveObjectNumber(1);
  for (int32_t n : {5, 6, 8, 9, 10}) image::DeleteImage(n);
}

TEST_F(CameraRenderTest, AnOwnTextureCameraCopiesThePreviousFrameIntoItsImage) {
  cam::MakeCamera(4);
  cam::SetCameraBackdropColour(4, 0xff000000u);
  cam::SetCameraToImage(4, 9, 32, 32, 1);
  ASSERT_EQ(GetRunTimeError(), 0);
  g_draw = [](int32_t camera) {
    if (camera == 4) Fill(0, 0, 8, 8, 0xff3080f0u);
  };
  FastSync();
  FastSync();
  const testsupport::SurfaceImage copy = testsupport::ReadSurface(cam::GetCameraData(4)->imageSurface);
  ASSERT_EQ(copy.width, 32);
  EXPECT_EQ(copy.at(4, 4), 0xff3080f0u);
  EXPECT_EQ(copy.at(20, 20), 0u);  // opaque black became transparent
  // The image module's texture is the one copied into.
  EXPECT_EQ(image::GetImageTexture(9), cam::GetCameraData(4)->imageTexture);
}

TEST_F(CameraRenderTest, TheSharedDepthSurfaceOnlyGrows) {
  cam::ReleaseAndClear(cam::State().sharedDepthSurface);
  cam::State().sharedDepthWidth = cam::State().sharedDepthHeight = 0;
  const struct {
    int32_t camera, image, size;
    uint32_t expected;
  } steps[] = {{11, 21, 256, 256}, {12, 22, 512, 512}, {13, 23, 128, 512}};
  for (const auto& s : steps) {
    cam::MakeCamera(s.camera);
    cam::SetCameraToImage(s.camera, s.image, s.size, s.size);
    ASSERT_EQ(GetRunTimeError(), 0);
    gfx::SurfaceDesc desc;
    ASSERT_TRUE(gfx::Succeeded(cam::State().sharedDepthSurface->GetDesc(&desc)));
    EXPECT_EQ(desc.width, s.expected);
    EXPECT_EQ(cam::State().sharedDepthWidth, s.expected);
  }
}

TEST_F(CameraRenderTest, ImageTargetsThatCannotBeMadeFailCleanly) {
  cam::MakeCamera(6);
  image::MakeImage(30, 8, 8);  // an image of the number asked for stays
  // A render-target format no depth format matches.
  gfx::Surface* odd = nullptr;
  ASSERT_TRUE(gfx::Succeeded(
      Device()->CreateRenderTarget(16, 16, gfx::D3DFMT_A4R4G4B4, gfx::D3DMULTISAMPLE_NONE, 0, false, &odd)));
  gfx::Surface* const mainTarget = Core().renderTargetSurface;
  ASSERT_EQ(display::FindDepthStencilFormat(display::GetDirect3D(), gfx::D3DFMT_A4R4G4B4), gfx::D3DFMT_UNKNOWN);
  const struct {
    const char* what;
    int32_t camera, image, width, mode;
    bool oddFormat;
    int32_t error;
  } cases[] = {
      {"mode 3 has no format from this form", 6, 30, 32, 3, false, 7204},
      {"no depth format for the render-target format", 6, 30, 32, 0, true, 7204},
      {"no width", 6, 30, 0, 0, false, 7204},
      {"illegal camera", -1, 30, 32, 0, false, 7201},
      {"missing camera", 44, 30, 32, 0, false, 7203},
      {"illegal image", 6, 0, 32, 0, false, 501},
  };
  for (const auto& c : cases) {
    SetRunTimeError(0);
    if (c.oddFormat) Core().renderTargetSurface = odd;
    cam::SetCameraToImage(c.camera, c.image, c.width, 32, c.mode);
    Core().renderTargetSurface = mainTarget;
    EXPECT_EQ(GetRunTimeError(), c.error) << c.what;
    const cam::CameraData* record = cam::GetCameraData(6);
    EXPECT_EQ(record->targetImage, 0) << c.what;
    EXPECT_EQ(record->targetSurface, nullptr) << c.what;
    EXPECT_EQ(image::GetImageWidth(30), 8) << c.what;
  }
  odd->Release();
  // The camera still draws, on the back buffer.
  SetRunTimeError(0);
  cam::SetCameraBackdropColour(6, 0xff405060u);
  FastSync();
  EXPECT_EQ(testsupport::ReadSurface(BackBuffer()).at(100, 100) & 0xFFFFFFu, 0x405060u);
}

// Two eyes of 64 x 32 drawing known colours in three bands: x 0..15 both
// black (alpha 0), 16..31 only the camera's own picture lit, the rest each
// eye's backdrop.
class StereoTest : public CameraRenderTest {
 protected:
  static constexpr uint32_t kSecondEye = 0x80c04020u;  // A
  static constexpr uint32_t kOwn = 0xff1090e0u;        // B

  void SetUp() override {
    CameraRenderTest::SetUp();
    cam::MakeCamera(1);
    cam::MakeCamera(2);
    cam::SetCameraBackdropColour(1, kSecondEye);
    cam::SetCameraBackdropColour(2, kOwn);
    cam::SetCameraToImage(1, 41, 64, 32, 2);
    cam::SetCameraToImage(2, 42, 64, 32, 2);
    ASSERT_EQ(GetRunTimeError(), 0);
    g_draw = [](int32_t camera) {
      if (camera == 1 || camera == 2) Fill(0, 0, 16, 32, 0x00000000u);
      if (camera == 1) Fill(16, 0, 32, 32, 0x00000000u);
    };
  }

  static testsupport::SurfaceImage Output(int which) {
    return ReadTarget(cam::GetCameraData(2)->compositionSurfaces[which]);
  }
};

uint8_t Channel(uint32_t colour, int shift) { return static_cast<uint8_t>((colour >> shift) & 0xFF); }

TEST_F(StereoTest, EachModeComposesBothEyesByItsFormula) {
  EXPECT_EQ(cam::GetStereoscopicFinalTexture(), nullptr);

  // Mode 1: (A.red, B.green, B.blue, A.alpha).
  cam::SetCameraStereoscopic(2, 1, 1);
  ASSERT_EQ(GetRunTimeError(), 0);
  FastSync();
  testsupport::SurfaceImage anaglyph = Output(0);
  ASSERT_EQ(anaglyph.width, 64);
  ExpectColour(anaglyph.at(40, 10), (kSecondEye & 0xFFFF0000u) | (kOwn & 0x0000FFFFu), 1, "mode 1, both lit");
  ExpectColour(anaglyph.at(20, 10), kOwn & 0x0000FFFFu, 1, "mode 1, only B lit");

  // Mode 2: the average, and B's share of the colour sum (0.5 where black).
  cam::SetCameraStereoscopic(2, 1, 2);
  FastSync();
  const testsupport::SurfaceImage average = Output(0), share = Output(1);
  ASSERT_EQ(share.width, 64);
  uint32_t mean = 0;
  for (int shift = 0; shift < 32; shift += 8)
    mean |= static_cast<uint32_t>((Channel(kSecondEye, shift) + Channel(kOwn, shift)) / 2) << shift;
  ExpectColour(average.at(40, 10), mean, 2, "mode 2 output 0");
  const float own = Channel(kOwn, 16) + Channel(kOwn, 8) + Channel(kOwn, 0);
  const float sum = own + Channel(kSecondEye, 16) + Channel(kSecondEye, 8) + Channel(kSecondEye, 0);
  const uint32_t weight = static_cast<uint32_t>(own / sum * 255.0f + 0.5f);
  ExpectColour(share.at(40, 10), weight * 0x01010101u, 2, "mode 2 output 1, both lit");
  ExpectColour(share.at(20, 10), 0xffffffffu, 1, "mode 2 output 1, only B lit");
  ExpectColour(share.at(5, 10), 0x80808080u, 1, "mode 2 output 1, both black");

  // Mode 3, after the others: A's colour on the left half, A's alpha as grey
  // on the right half of the second output, whose texture is the final one.
  cam::SetCameraStereoscopic(2, 1, 3);
  FastSync();
  const testsupport::SurfaceImage sideBySide = Output(1);
  ExpectColour(sideBySide.at(25, 10), kSecondEye, 1, "mode 3 left half, A's backdrop");
  ExpectColour(sideBySide.at(4, 10), 0u, 1, "mode 3 left half, A black");
  ExpectColour(sideBySide.at(32 + 25, 10), 0x80808080u, 1, "mode 3 right half, A's alpha");
  ExpectColour(sideBySide.at(32 + 4, 10), 0u, 1, "mode 3 right half, A's alpha 0");
  ASSERT_NE(cam::GetStereoscopicFinalTexture(), nullptr);
  EXPECT_EQ(cam::GetStereoscopicFinalTexture(), cam::GetCameraData(2)->stereoTexture);
  ExpectColour(ReadLevel(cam::GetStereoscopicFinalTexture()).at(25, 10), kSecondEye, 1, "final texture");

  // The back buffer is the target again.
  gfx::Surface* target = nullptr;
  ASSERT_TRUE(gfx::Succeeded(Device()->GetRenderTarget(0, &target)));
  EXPECT_EQ(target, BackBuffer());
  target->Release();
}

TEST_F(StereoTest, PairsThatCannotBeComposedAreRefused) {
  cam::MakeCamera(3);  // draws on the back buffer
  const struct { int32_t camera, eye, error; } cases[] = {{2, 3, 7204}, {2, 2, 7204}, {2, 77, 7203}, {-5, 1, 7201}};
  for (const auto& c : cases) {
    SetRunTimeError(0);
    cam::SetCameraStereoscopic(c.camera, c.eye, 1);
    EXPECT_EQ(GetRunTimeError(), c.error) << c.camera << " with " << c.eye;
    EXPECT_EQ(cam::GetCameraData(2)->stereoMode, 0);
  }
}

TEST_F(StereoTest, DeletedCamerasAreNeverReadByTheLoop) {
  // The second eye goes: the pair is not composed, and nothing reads it.
  cam::SetCameraStereoscopic(2, 1, 3);
  cam::DeleteCamera(1);
  EXPECT_EQ(cam::GetCameraData(2)->secondEye, nullptr);
  FastSync();
  EXPECT_EQ(cam::GetStereoscopicFinalTexture(), nullptr);

  // The final texture goes with its camera.
  cam::MakeCamera(1);
  cam::SetCameraToImage(1, 41, 64, 32, 2);
  cam::SetCameraStereoscopic(2, 1, 3);
  FastSync();
  ASSERT_NE(cam::GetStereoscopicFinalTexture(), nullptr);
  cam::DeleteCamera(2);
  EXPECT_EQ(cam::GetStereoscopicFinalTexture(), nullptr);

  // A camera deleted while it is drawn (the pending stereoscopic one among
  // them): the loop goes on to the next camera by number.
  cam::MakeCamera(2);
  cam::MakeCamera(8);
  cam::SetCameraToImage(2, 42, 64, 32, 2);
  cam::SetCameraStereoscopic(2, 1, 1);
  g_drawn.clear();
  g_draw = [](int32_t camera) {
    if (camera == 2) cam::DeleteCamera(2);
  };
  FastSync();
  EXPECT_EQ(g_drawn, (std::vector<int32_t>{0, 1, 2, 8}));
  EXPECT_EQ(cam::CameraExist(2), 0);
}

TEST_F(CameraRenderTest, EachCameraGetsItsOwnClipPlane) {
  cam::MakeCamera(1);
  cam::MakeCamera(2);
  cam::SetCameraClipPlane(1, 1, 0, 1, 0, 0, 1, 0);
  cam::SetCameraClipPlane(2, 1, 0, 0, 5, 0, 0, -1);
  std::vector<std::vector<float>> planes;
  g_draw = [&](int32_t camera) {
    if (camera == 0) return;
    float plane[4] = {};
    Device()->GetClipPlane(0, plane);
    planes.push_back({plane[0], plane[1], plane[2], plane[3]});
  };
  FastSync();
  ASSERT_EQ(planes.size(), 2u);
  EXPECT_EQ(planes[0], (std::vector<float>{0, 1, 0, -1}));
  EXPECT_EQ(planes[1], (std::vector<float>{0, 0, -1, 5}));
  uint32_t enabled = 1;
  Device()->GetRenderState(gfx::D3DRS_CLIPPLANEENABLE, &enabled);
  EXPECT_EQ(enabled, 0u);  // off after the last camera
}

TEST_F(CameraRenderTest, ACameraTakesAnObjectsOrientation) {
  objects::MakeObjectBox(1, 10.0f);
  objects::RotateObject(1, 30.0f, 45.0f, 0.0f);
  cam::MakeCamera(5);
  cam::SetCameraToObjectOrientation(5, 1);
  ASSERT_EQ(GetRunTimeError(), 0);
  const cam::CameraData* record = cam::GetCameraData(5);
  EXPECT_FLOAT_EQ(record->angleX, 30.0f);
  EXPECT_FLOAT_EQ(record->angleY, 45.0f);
  EXPECT_EQ(record->rotationOrder, 1);
  const model::ObjectData* object = objects::GetObjectData(1);
  EXPECT_FLOAT_EQ(record->look.x, object->transform.lookVector.x);
  EXPECT_FLOAT_EQ(record->look.y, object->transform.lookVector.y);
  // Drawn from there, the camera looks where the object does.
  FastSync();
  EXPECT_NEAR(cam::CameraLookX(5), object->transform.lookVector.x, 1e-4f);
  EXPECT_NEAR(cam::CameraLookY(5), object->transform.lookVector.y, 1e-4f);
  EXPECT_NEAR(cam::CameraLookZ(5), object->transform.lookVector.z, 1e-4f);

  const struct {
    int32_t camera, object, error;
  } failures[] = {{6, 1, 7203}, {-2, 1, 7203}, {5, 2, 7008}, {5, 0, 7006}};
  for (const auto& f : failures) {
    SetRunTimeError(0);
    cam::SetCameraToObjectOrientation(f.camera, f.object);
    EXPECT_EQ(GetRunTimeError(), f.error) << f.camera << ", " << f.object;
  }
}

}  // namespace
