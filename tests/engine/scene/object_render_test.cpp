// 3D objects drawn by the engine's frame: made, placed and lit through the
// public call layer, rendered with Sync and read back from the back buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/calls/call_layer.h"
#include "engine/core/core_data.h"
#include "engine/core/error_codes.h"
#include "engine/core/startup.h"
#include "engine/core/sync.h"
#include "engine/core/window.h"
#include "engine/display/display_setup.h"
#include "engine/model/object_data.h"
#include "engine/scene/camera.h"
#include "engine/scene/camera_internal.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/light.h"
#include "engine/scene/objects_internal.h"
#include "engine/scene/objects_module.h"
#include "platform/gfx/gfx.h"
#include "platform/gfxutil/maths.h"
#include "platform/imagefile/imagefile.h"
#include "platform/os/trace.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace engine;
namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

struct Pixels {
  std::vector<uint32_t> rgb;
  uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * kWidth + x]; }
  static int Grey(uint32_t p) { return static_cast<int>(((p >> 16) & 255u) + ((p >> 8) & 255u) + (p & 255u)) / 3; }
};

class ObjectRenderTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    InitialiseCoreData();
    EngineErrorRecord().currentError = 0;
    SetErrorHandler(&EngineErrorRecord());
    ASSERT_EQ(OpenDisplayWindow(1, kWidth, kHeight, 32, nullptr, "objects", 0, 0, 0), 0);
    // Camera 0 takes the display's size.
    camera::ResetCamera(0);
  }
  static void TearDownTestSuite() { CloseDisplayWindow(); }

  void SetUp() override {
    for (int32_t n = 1; n < objects::State().objectTableSize; ++n) objects::RemoveObjectNumber(n);
    EngineErrorRecord().currentError = 0;
  }

  // One frame of the engine, kept on the back buffer (not presented) and
  // drawn over camera 0's black backdrop by the render loop.
  static Pixels RenderFrame() {
    camera::SetCameraBackdropColour(0, 0xff000000u);
    camera::CameraBackdropOn(0);
    EnableManualSync();
    Sync();
    Pixels pixels;
    display::LockDisplayBackBuffer();
    const intptr_t base = display::GetDisplayBackBufferPointer();
    const int32_t pitch = display::GetDisplayBackBufferPitch();
    if (base != -1) {
      for (int y = 0; y < kHeight; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(base + static_cast<intptr_t>(y) * pitch);
        for (int x = 0; x < kWidth; ++x) pixels.rgb.push_back(row[x] & 0xFFFFFFu);
      }
    }
    display::UnlockDisplayBackBuffer();
    return pixels;
  }

  // Where the camera's projection puts a world point, in pixels.
  static gfx::Vector3 Project(const gfx::Vector3& world) {
    const camera::CameraData* view = camera::GetCameraData(0);
    const gfx::Vector3 p = gu::Vec3TransformCoord(world, gu::MatrixMultiply(view->view, view->projection));
    return {(p.x + 1.0f) * 0.5f * kWidth, (1.0f - p.y) * 0.5f * kHeight, p.z};
  }

  // The object's mesh vertices as the camera's projection puts them.
  static std::vector<gfx::Vector3> ProjectedVertices(int32_t number) {
    std::vector<gfx::Vector3> points;
    const model::ObjectData* object = objects::FindObject(number);
    for (int32_t m = 0; m < object->meshCount; ++m) {
      const model::MeshData* mesh = object->meshList[m];
      for (int32_t v = 0; v < mesh->vertexCount; ++v) {
        const auto* p = reinterpret_cast<const float*>(mesh->vertices + static_cast<size_t>(v) * mesh->vertexSize);
        points.push_back(Project(gu::Vec3TransformCoord({p[0], p[1], p[2]}, object->transform.worldMatrix)));
      }
    }
    return points;
  }

  // The span of the convex hull of the points along the line where one
  // coordinate (x: axis 0, y: axis 1) has the given value: the hull's edges
  // are segments between two of the points, so the extremes over all such
  // segments crossing the line are the hull's.
  static std::pair<float, float> HullSpan(const std::vector<gfx::Vector3>& points, int axis, float at) {
    auto along = [axis](const gfx::Vector3& p) { return axis == 0 ? p.x : p.y; };
    auto across = [axis](const gfx::Vector3& p) { return axis == 0 ? p.y : p.x; };
    float low = 1e9f, high = -1e9f;
    for (const gfx::Vector3& a : points)
      for (const gfx::Vector3& b : points) {
        const float da = along(a) - at, db = along(b) - at;
        if (da * db > 0.0f || (da == 0.0f && db == 0.0f)) continue;
        const float t = da / (da - db);
        const float value = across(a) + t * (across(b) - across(a));
        low = std::min(low, value);
        high = std::max(high, value);
      }
    return {low, high};
  }

  // The first and last drawn (non-black) pixel of a row (axis 0) or column
  // (axis 1) between from and to.
  static std::pair<int, int> DrawnSpan(const Pixels& pixels, int axis, int line, int from, int to) {
    int first = -1, last = -1;
    for (int i = from; i < to; ++i) {
      const uint32_t p = axis == 0 ? pixels.at(i, line) : pixels.at(line, i);
      if (p == 0) continue;
      if (first < 0) first = i;
      last = i;
    }
    return {first, last};
  }

  // The object's drawn outline through its projected centre, across and
  // down, against the projection's: a pixel is drawn when its centre (at whole
  // coordinates, as the device has them) is inside; within a pixel.
  static void ExpectSilhouette(const Pixels& pixels, int32_t number, int fromX, int toX) {
    const std::vector<gfx::Vector3> points = ProjectedVertices(number);
    const gfx::Vector3 centre = Project(objects::FindObject(number)->transform.position);
    const int row = static_cast<int>(centre.y), column = static_cast<int>(centre.x);
    const auto [left, right] = HullSpan(points, 1, static_cast<float>(row));
    const auto [first, last] = DrawnSpan(pixels, 0, row, fromX, toX);
    EXPECT_NEAR(static_cast<float>(first), left, 1.0f) << "object " << number;
    EXPECT_NEAR(static_cast<float>(last), right, 1.0f) << "object " << number;
    const auto [top, bottom] = HullSpan(points, 0, static_cast<float>(column));
    const auto [firstRow, lastRow] = DrawnSpan(pixels, 1, column, 0, kHeight);
    EXPECT_NEAR(static_cast<float>(firstRow), top, 1.0f) << "object " << number;
    EXPECT_NEAR(static_cast<float>(lastRow), bottom, 1.0f) << "object " << number;
  }
};

TEST_F(ObjectRenderTest, WithoutObjectsTheHooksSendNothingToTheDevice) {
  gfx::Device* d = display::GetDirect3DDevice();
  std::vector<gfx::TraceCall> calls;
  d->SetTraceRecorder([&](const gfx::TraceRecord& r) { calls.push_back(r.call); });
  objects::PrepareObjectsForCamera();
  objects::BeginStencilPass();
  objects::DrawObjectsMainPass();
  objects::DrawObjectsPass3();
  objects::EndStencilPass();
  objects::DrawObjectsPass4();
  objects::ApplyAutomaticCollision();
  objects::StoreCollisionPositions();
  d->SetTraceRecorder({});
  EXPECT_TRUE(calls.empty()) << calls.size() << " device calls";
}

TEST_F(ObjectRenderTest, ACubeASphereAndAConeDrawWhereTheProjectionPutsThemLitByTheLight) {
  MakeObjectBox(1, 2.0f);
  MakeObjectSphere(2, 2.0f);
  MakeObjectCone(3, 2.0f);
  ASSERT_EQ(EngineErrorRecord().currentError, 0);
  PositionObject(1, -3.0f, 0.0f, 0.0f);
  YRotateObject(1, 45.0f);
  PositionObject(2, 0.0f, 0.0f, 0.0f);
  PositionObject(3, 3.0f, 0.0f, 0.0f);
  camera::PositionCamera(0, 0.0f, 0.0f, -10.0f);
  camera::RotateCamera(0, 0.0f, 0.0f, 0.0f);
  // White light travelling along +x, and a quarter of white as ambient light
  // (so that no face is black).
  light::SetDirectionalLight(0, 1.0f, 0.0f, 0.0f);
  light::SetAmbientLight(25);

  const Pixels pixels = RenderFrame();
  ASSERT_EQ(pixels.rgb.size(), static_cast<size_t>(kWidth * kHeight));
  // The three objects lie in separate column bands.
  const int firstSplit = static_cast<int>((Project({-1.5f, 0, 0}).x));
  const int secondSplit = static_cast<int>((Project({1.5f, 0, 0}).x));
  ExpectSilhouette(pixels, 1, 0, firstSplit);
  ExpectSilhouette(pixels, 2, firstSplit, secondSplit);
  ExpectSilhouette(pixels, 3, secondSplit, kWidth);

  // The cube turned 45 degrees shows two faces: the one facing -x gets the
  // light at 45 degrees (diffuse = N.L = 0.707 of white), the one facing +x
  // none; both get the same ambient part.
  const gfx::Matrix& world = objects::FindObject(1)->transform.worldMatrix;
  const gfx::Vector3 litCentre = Project(gu::Vec3TransformCoord({0.0f, 0.0f, -1.0f}, world));
  const gfx::Vector3 darkCentre = Project(gu::Vec3TransformCoord({1.0f, 0.0f, 0.0f}, world));
  const int lit = Pixels::Grey(pixels.at(static_cast<int>(litCentre.x), static_cast<int>(litCentre.y)));
  const int dark = Pixels::Grey(pixels.at(static_cast<int>(darkCentre.x), static_cast<int>(darkCentre.y)));
  EXPECT_NEAR(lit - dark, 255.0 * std::sqrt(0.5), 3.0);
  EXPECT_GT(dark, 0);
}

TEST_F(ObjectRenderTest, ARemovedObjectIsNoLongerDrawnAndTheOthersStay) {
  MakeObjectBox(1, 2.0f);
  MakeObjectBox(2, 2.0f);
  PositionObject(1, -3.0f, 0.0f, 0.0f);
  PositionObject(2, 3.0f, 0.0f, 0.0f);
  camera::PositionCamera(0, 0.0f, 0.0f, -10.0f);
  camera::RotateCamera(0, 0.0f, 0.0f, 0.0f);
  light::SetAmbientLight(25);
  const gfx::Vector3 left = Project({-3.0f, 0.0f, -1.0f}), right = Project({3.0f, 0.0f, -1.0f});
  Pixels pixels = RenderFrame();
  ASSERT_FALSE(pixels.rgb.empty());
  EXPECT_NE(pixels.at(static_cast<int>(left.x), static_cast<int>(left.y)), 0u);
  EXPECT_NE(pixels.at(static_cast<int>(right.x), static_cast<int>(right.y)), 0u);

  ASSERT_TRUE(objects::RemoveObjectNumber(1));
  pixels = RenderFrame();
  EXPECT_EQ(pixels.at(static_cast<int>(left.x), static_cast<int>(left.y)), 0u);
  EXPECT_NE(pixels.at(static_cast<int>(right.x), static_cast<int>(right.y)), 0u);
}

// What a camera draws into an image is what SaveImage writes, in every file
// type, for both kinds of image a camera draws into directly (mode 0 in the
// render target's format, mode 2 in A8R8G8B8).
TEST_F(ObjectRenderTest, SaveImageWritesWhatACameraDrewIntoItsImage) {
  const testsupport::TempFolder folder("camera-save");
  MakeObjectBox(1, 2.0f);
  SetObjectColour(1, 0xFFFF0000u);
  PositionObject(1, 0.0f, 0.0f, 0.0f);
  // Lit head-on, without ambient light: the face towards the cameras is red.
  light::SetDirectionalLight(0, 0.0f, 0.0f, 1.0f);
  light::SetAmbientLight(0);
  camera::PositionCamera(0, 0.0f, 0.0f, -10.0f);
  for (const int32_t mode : {0, 2}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    constexpr int32_t kCamera = 1, kImage = 5, kSize = 64;
    camera::MakeCamera(kCamera);
    camera::SetCameraToImage(kCamera, kImage, kSize, kSize, mode);
    camera::SetCameraBackdropColour(kCamera, 0xff204060u);
    camera::CameraBackdropOn(kCamera);
    camera::PositionCamera(kCamera, 0.0f, 0.0f, -6.0f);
    camera::PointCamera(kCamera, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(EngineErrorRecord().currentError, 0);
    RenderFrame();
    for (const char* name : {"shot.bmp", "shot.dds", "shot.dib", "shot.jpg", "shot.png"}) {
      SCOPED_TRACE(name);
      const std::string path = folder.File(name);
      ASSERT_EQ(image::SaveImage(path.c_str(), kImage), 1);
      EXPECT_EQ(EngineErrorRecord().currentError, 0);
      platform::imagefile::DecodedImage back;
      ASSERT_TRUE(platform::imagefile::DecodeImageFile(path, &back));
      ASSERT_EQ(back.width, static_cast<uint32_t>(kSize));
      ASSERT_EQ(back.height, static_cast<uint32_t>(kSize));
      // The red box fills the middle; the backdrop the corners (JPEG within
      // its loss).
      const int tolerance = std::string(name).ends_with(".jpg") ? 12 : 0;
      const auto near = [tolerance](uint32_t got, uint32_t want) {
        for (int shift = 0; shift < 24; shift += 8)
          if (std::abs(static_cast<int>((got >> shift) & 255u) - static_cast<int>((want >> shift) & 255u)) > tolerance)
            return false;
        return true;
      };
      EXPECT_TRUE(near(back.pixels[2 * kSize + 2], 0x204060u)) << std::hex << back.pixels[2 * kSize + 2];
      const uint32_t middle = back.pixels[kSize / 2 * kSize + kSize / 2];
      EXPECT_GT((middle >> 16) & 255u, 100u) << std::hex << middle;
      EXPECT_LT((middle >> 8) & 255u, 20u + tolerance) << std::hex << middle;
      EXPECT_LT(middle & 255u, 20u + tolerance) << std::hex << middle;
    }
    camera::DeleteCamera(kCamera);
    image::DeleteImage(kImage);
  }
}

// Every error a failing command records is traced as raised in that command,
// not in the helper that found the fault; a load that fails also says which
// file and why.
std::vector<std::string> g_engineLines;

TEST_F(ObjectRenderTest, EachTracedErrorNamesTheCommandTheProgramCalled) {
  const testsupport::TempFolder folder("named-errors");
  const std::string notImage = folder.File("text.png");
  std::ofstream(notImage) << "no picture";
  const struct {
    std::function<void()> call;
    const char* command;
  } cases[] = {
      {[&] { LoadImage(folder.File("none.png").c_str(), 1); }, "LoadImage"},
      {[&] { LoadImage(notImage.c_str(), 1); }, "LoadImage"},
      {[&] { LoadSound(folder.File("none.wav").c_str(), 1); }, "LoadSound"},
      {[] { PlaySound(999); }, "PlaySound"},
      {[] { LoopSound(999); }, "LoopSound"},
      {[] { PositionObject(999, 0.0f, 0.0f, 0.0f); }, "PositionObject"},
      {[] { ScaleObject(999, 1.0f, 1.0f, 1.0f); }, "ScaleObject"},
      {[] { SetObjectColour(999, 0u); }, "SetObjectColour"},
      {[] { HideLimb(999, 1); }, "HideLimb"},
      {[] { TextureObject(999, 1); }, "TextureObject"},
      {[&] { LoadObject(folder.File("none.x").c_str(), 5); }, "LoadObject"},
      {[] { PositionCamera(999, 0.0f, 0.0f, 0.0f); }, "PositionCamera"},
      {[] { SetPointLight(999, 0.0f, 0.0f, 0.0f); }, "SetPointLight"},
      {[] { WriteMemblockByte(999, int32_t{0}, int32_t{0}); }, "WriteMemblockByte"},
      {[] { ColorParticles(999, 1, 1, 1); }, "ColorParticles"},
      {[] { PositionMatrix(999, 0.0f, 0.0f, 0.0f); }, "PositionMatrix"},
      {[&] { LoadBSP(folder.File("none.pk3").c_str(), "maps/a.bsp"); }, "LoadBSP"},
  };
  platform::os::SetTraceSink([](platform::os::TraceArea area, std::string_view text) {
    if (area == platform::os::TraceArea::kEngine) g_engineLines.emplace_back(text);
  });
  platform::os::SetTraceAreas("engine");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    g_engineLines.clear();
    EngineErrorRecord().currentError = 0;
    c.call();
    EXPECT_NE(EngineErrorRecord().currentError, 0);
    size_t errorLines = 0;
    for (const std::string& line : g_engineLines) {
      if (!line.starts_with("error ")) continue;
      ++errorLines;
      EXPECT_TRUE(line.ends_with(std::string(" in ") + c.command)) << line;
    }
    EXPECT_GE(errorLines, 1u);
  }
  // The loads' reasons, each on a line of its own that names the command.
  const auto traced = [](const std::string& text) {
    return std::count(g_engineLines.begin(), g_engineLines.end(), text);
  };
  g_engineLines.clear();
  LoadImage(folder.File("none.png").c_str(), 1);
  LoadImage(notImage.c_str(), 1);
  LoadSound(folder.File("none.wav").c_str(), 1);
  LoadObject(folder.File("none.x").c_str(), 5);
  const std::string notModel = folder.File("text.x");
  std::ofstream(notModel) << "no model";
  LoadObject(notModel.c_str(), 5);
  LoadBitmap(folder.File("none.png").c_str(), 1);
  LoadBitmap(notImage.c_str(), 1);
  LoadMusic(folder.File("none.ogg").c_str(), 1);
  LoadMusic(notImage.c_str(), 1);
  platform::os::SetTraceAreas("");
  platform::os::SetTraceSink(nullptr);
  EXPECT_EQ(traced("LoadImage could not load \"" + folder.File("none.png") + "\": not found"), 1);
  EXPECT_EQ(traced("LoadImage could not load \"" + notImage + "\": not an image file it reads"), 1);
  EXPECT_EQ(traced("LoadObject could not load \"" + folder.File("none.x") + "\": not found"), 1);
  EXPECT_EQ(traced("LoadObject could not load \"" + notModel + "\": not a model file it reads"), 1);
  EXPECT_EQ(traced("LoadBitmap could not load \"" + folder.File("none.png") + "\": not found"), 1);
  EXPECT_EQ(traced("LoadBitmap could not load \"" + notImage + "\": not an image file it reads"), 1);
  EXPECT_EQ(traced("LoadMusic could not load \"" + folder.File("none.ogg") + "\": not found"), 1);
  EXPECT_EQ(traced("LoadMusic could not load \"" + notImage + "\": not a music file it plays"), 1);
  // (A machine without a sound device refuses the load before the file.)
  const std::string notLoaded = "error " + std::to_string(errors::kSoundNotLoaded) + " ";
  if (std::any_of(g_engineLines.begin(), g_engineLines.end(),
                  [&](const std::string& line) { return line.starts_with(notLoaded); })) {
    EXPECT_EQ(traced("LoadSound could not load \"" + folder.File("none.wav") + "\": not found"), 1);
  }
  EngineErrorRecord().currentError = 0;
}

}  // namespace
