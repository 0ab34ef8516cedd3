// Terrain grids drawn by the core's frame on the real device and read back:
// tile cells where the tile numbers put them, shading by the points'
// normals, ghost and transparent grids in the late pass over an object, the
// wireframe of a new grid; and, through the device trace, the draws of
// chunked grids, the fog and cull states of the passes, and the states put
// back after drawing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/errors.h"
#include "engine/core/startup.h"
#include "engine/core/sync.h"
#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"
#include "engine/graphics2d/image.h"
#include "engine/graphics2d/image_module.h"
#include "engine/scene/camera.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/light.h"
#include "engine/scene/light_module.h"
#include "engine/scene/object_loading.h"
#include "engine/scene/object_transform.h"
#include "engine/scene/objects.h"
#include "engine/scene/objects_module.h"
#include "engine/world/terrain/matrix.h"
#include "engine/world/terrain/matrix_internal.h"
#include "engine/world/terrain/matrix_module.h"
#include "platform/gfx/gfx.h"
#include "platform/gfxutil/maths.h"
#include "platform/window/window.h"
#include "tests/support/display_fixture.h"
#include "tests/support/module_start.h"
#include "tests/support/object_frame.h"

namespace {

using namespace engine;
namespace gfx = platform::gfx;
namespace mx = engine::matrix;
namespace cam = engine::camera;

constexpr int kWidth = 640, kHeight = 480;
constexpr uint32_t kBackdrop = 0x0000FFu;
constexpr int32_t kImage = 1;

gfx::Device* Device() { return display::GetDirect3DDevice(); }

// An image of w x h pixels, each the colour (ARGB) that colour(x, y) gives.
template <typename Colour>
void MakePicture(int32_t number, int32_t w, int32_t h, Colour colour) {
  if (image::IsImagePresent(number)) image::DeleteImage(number);
  image::MakeImage(number, w, h);
  image::LockImage(number);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y);
      image::WriteImagePixel(number, y, x, static_cast<int32_t>(c >> 24), (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
    }
  image::UnlockImage(number);
}

void ExpectColour(uint32_t actual, uint32_t expected, int tolerance, const char* what) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int a = static_cast<int>((actual >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
    EXPECT_LE(std::abs(a - e), tolerance) << what << ": 0x" << std::hex << actual << " against 0x" << expected;
  }
}

class MatrixRenderTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    window_ = testsupport::StartDisplayOnOwnWindow(kWidth, kHeight);
    ASSERT_NE(window_, 0);
    testsupport::StartModules({"basic2d", "image", "vectors", "camera", "light", "basic3d", "matrix"});
    // The frame runs the display's scene steps and the camera loop with the
    // per-camera hooks of the 3D objects and the grids in the core's order.
    ModuleFunctionTable& t = Modules();
    ModuleFunctionTable only{};
    only.setup = t.setup;
    only.camera = t.camera;
    only.basic3d = t.basic3d;
    only.matrix = t.matrix;
    t = only;
    SetEngineStarted(true);
  }

  static void TearDownTestSuite() {
    SetEngineStarted(false);
    mx::Destructor();
    objects::Destructor();
    light::Destructor();
    cam::Destructor();
    image::Destructor();
    display::Destructor();
    platform::window::DestroyWindow(window_);
  }

  // Camera 0 50 units above the middle of a 40 x 40 grid, looking down with
  // +z up the screen; no grid, no object, the sun alone at full strength
  // straight down and no ambient light.
  void SetUp() override {
    ASSERT_NE(Device(), nullptr);
    mx::Destructor();
    mx::Constructor(nullptr, nullptr);
    objects::DeleteObjectRange(1, 10);
    cam::AutomaticCameraPlacementOff();
    cam::ResetCamera(0);
    cam::CameraBackdropOn(0);
    cam::SetMainCameraBackdropColour(0xFF000000u | kBackdrop);
    cam::PositionCamera(0, 20, 50, 20);
    cam::RotateCamera(0, 90, 0, 0);
    for (uint32_t i = 1; i < 8; ++i) Device()->LightEnable(i, false);
    light::SetDirectionalLight(0, 0, -1, 0);
    light::SetAmbientLight(0);
    Core().fogOn = 0;
    Core().stencilMode = 0;
    SetRunTimeError(0);
  }

  void TearDown() override { Device()->SetTraceRecorder(nullptr); }

  static testsupport::SurfaceImage Frame() {
    FastSync();
    EXPECT_EQ(GetRunTimeError(), 0);
    return testsupport::ReadSurface(Core().backBufferSurface);
  }

  // The screen pixel of a world point through the view and projection the
  // camera last sent.
  static void ScreenOf(gfx::Vector3 p, int* x, int* y) {
    gfx::Matrix view, projection;
    Device()->GetTransform(gfx::D3DTS_VIEW, &view);
    Device()->GetTransform(gfx::D3DTS_PROJECTION, &projection);
    const gfx::Vector4 clip = platform::gfxutil::Vec3Transform(p, platform::gfxutil::MatrixMultiply(view, projection));
    *x = static_cast<int>((clip.x / clip.w + 1) / 2 * kWidth);
    *y = static_cast<int>((1 - clip.y / clip.w) / 2 * kHeight);
  }

  // A textured 40 x 40 grid of 4 x 4 tiles, unlit unless said otherwise.
  static void MakeTexturedGrid(int32_t id, int32_t across, int32_t down, int32_t light) {
    mx::MakeMatrix(id, 40, 40, 4, 4);
    mx::PrepareMatrixTexture(id, kImage, across, down);
    mx::SetMatrix(id, 0, 0, 1, 1, light, 0, 1);
    ASSERT_EQ(GetRunTimeError(), 0);
  }

  static platform::window::Handle window_;
};
platform::window::Handle MatrixRenderTest::window_ = 0;

TEST_F(MatrixRenderTest, TilesShowTheCellsTheirNumbersName) {
  // Four cells of 32 x 32: red, green (top row), yellow, magenta.
  const uint32_t cells[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFFFFFF00u, 0xFFFF00FFu};
  MakePicture(kImage, 64, 64, [&](int32_t x, int32_t y) { return cells[(y / 32) * 2 + x / 32]; });
  MakeTexturedGrid(1, 2, 2, 0);
  for (int32_t z = 0; z < 4; ++z)
    for (int32_t x = 0; x < 4; ++x) mx::SetMatrixTile(1, x, z, (x + 3 * z) % 4 + 1);
  mx::UpdateMatrix(1);
  const testsupport::SurfaceImage frame = Frame();
  for (int32_t z = 0; z < 4; ++z)
    for (int32_t x = 0; x < 4; ++x) {
      const uint32_t expected = cells[(x + 3 * z) % 4] & 0xFFFFFFu;
      EXPECT_EQ(testsupport::PixelOfPoint(frame, {10.0f * x + 5, 0, 10.0f * z + 5}), expected) << x << "," << z;
    }
  EXPECT_EQ(testsupport::PixelOfPoint(frame, {45, 0, 20}), kBackdrop);  // beside the grid

  // The top of each cell lies towards +z: a cell split into a red top half
  // and a green bottom half shows red in the tile's far half.
  MakePicture(kImage, 8, 8, [](int32_t, int32_t y) { return y < 4 ? 0xFFFF0000u : 0xFF00FF00u; });
  mx::PrepareMatrixTexture(1, kImage, 1, 1);
  const testsupport::SurfaceImage split = Frame();
  EXPECT_EQ(testsupport::PixelOfPoint(split, {15, 0, 18}), 0xFF0000u);
  EXPECT_EQ(testsupport::PixelOfPoint(split, {15, 0, 12}), 0x00FF00u);
}

// Light straight down, no ambient light: a point's brightness is N.L of its
// normal, N.L = 1 for the untouched points.
TEST_F(MatrixRenderTest, LitGridShadesEachPointByItsNormal) {
  MakePicture(kImage, 8, 8, [](int32_t, int32_t) { return 0xFFFFFFFFu; });
  MakeTexturedGrid(1, 1, 1, 1);
  mx::SetMatrixHeight(1, 2, 2, 10);
  mx::SetMatrixNormal(1, 2, 2, 0, 0.6f, 0.8f);  // N.L 0.6
  for (const auto& p : {std::pair{1, 1}, std::pair{2, 1}, std::pair{1, 2}})
    mx::SetMatrixNormal(1, p.first, p.second, 0.6f, 0.8f, 0);  // N.L 0.8
  mx::UpdateMatrix(1);
  // A red box under the raised point, above the plane: the grid hides it.
  objects::MakeObjectBox(1, 2);
  objects::PositionObject(1, 20, 5, 20);
  testsupport::PaintObject(1, 0xFF0000u);
  testsupport::SurfaceImage frame = Frame();
  ExpectColour(testsupport::PixelOfPoint(frame, {20, 10, 20}), 0x999999u, 4, "the raised point");
  ExpectColour(testsupport::PixelOfPoint(frame, {20.8f, 6, 20.8f}), 0xA3A3A3u, 12, "over the box");
  ExpectColour(testsupport::PixelOfPoint(frame, {10, 0, 10}), 0xCCCCCCu, 4, "point (1, 1)");
  ExpectColour(testsupport::PixelOfPoint(frame, {35, 0, 35}), 0xFFFFFFu, 1, "a tile of untouched points");
  ExpectColour(testsupport::PixelOfPoint(frame, {5, 0, 35}), 0xFFFFFFu, 1, "another");

  // Ambient off means full white ambient light.
  mx::SetMatrix(1, 0, 0, 1, 1, 1, 0, 0);
  frame = Frame();
  ExpectColour(testsupport::PixelOfPoint(frame, {20, 10, 20}), 0xFFFFFFu, 1, "full ambient");
  // Lighting off: the texture as it is.
  mx::SetMatrix(1, 0, 0, 1, 1, 0, 0, 1);
  frame = Frame();
  ExpectColour(testsupport::PixelOfPoint(frame, {10, 0, 10}), 0xFFFFFFu, 1, "unlit");
}

// A red box just below a grey grid: only a grid of the late pass, drawn
// after the objects, blends over the box; drawn before them it hides it.
TEST_F(MatrixRenderTest, GhostAndTransparentGridsBlendOverObjectsInTheLatePass) {
  objects::MakeObjectBox(1, 10);
  objects::PositionObject(1, 20, -6, 20);  // top face at y = -1, under tiles (1..2, 1..2)
  testsupport::PaintObject(1, 0xFF0000u);
  MakePicture(kImage, 8, 8, [](int32_t, int32_t) { return 0xFF404040u; });
  MakeTexturedGrid(1, 1, 1, 0);

  mx::GhostMatrixOn(1, 0);  // ONE, INVSRCCOLOR: grey + what is under x (1 - grey)
  testsupport::SurfaceImage frame = Frame();
  ExpectColour(testsupport::PixelOfPoint(frame, {20, 0, 20}), 0xFF4040u, 2, "ghost over the box");
  ExpectColour(testsupport::PixelOfPoint(frame, {5, 0, 5}), 0x4040FFu, 2, "ghost over the backdrop");

  mx::GhostMatrixOn(1, 4);  // SRCCOLOR, DESTCOLOR: grey x grey + red x red
  frame = Frame();
  ExpectColour(testsupport::PixelOfPoint(frame, {20, 0, 20}), 0xFF1010u, 2, "ghost mode 4");

  mx::GhostMatrixOff(1);  // the main pass again: opaque, the box hidden
  frame = Frame();
  ExpectColour(testsupport::PixelOfPoint(frame, {20, 0, 20}), 0x404040u, 1, "opaque grid");

  // Transparency follows the texture's alpha: the left half of each tile
  // (alpha 0) is not drawn at all, the right half (alpha 128) is blended.
  MakePicture(kImage, 8, 8, [](int32_t x, int32_t) { return x < 4 ? 0x00FFFFFFu : 0x80FFFFFFu; });
  mx::PrepareMatrixTexture(1, kImage, 1, 1);
  mx::SetMatrix(1, 0, 1, 1, 1, 0, 0, 1);
  mx::SetMatrixPriority(1, 1);
  frame = Frame();
  ExpectColour(testsupport::PixelOfPoint(frame, {17.5f, 0, 17.5f}), 0xFF8080u, 3, "half white over the box");
  ExpectColour(testsupport::PixelOfPoint(frame, {22.5f, 0, 22.5f}), 0xFF0000u, 1, "alpha 0 over the box");
  ExpectColour(testsupport::PixelOfPoint(frame, {2.5f, 0, 2.5f}), kBackdrop, 1, "alpha 0 over the backdrop");
  ExpectColour(testsupport::PixelOfPoint(frame, {7.5f, 0, 2.5f}), 0x8080FFu, 3, "half white over the backdrop");
}

TEST_F(MatrixRenderTest, NewGridIsAnUntexturedWireframe) {
  mx::MakeMatrix(1, 40, 40, 4, 4);
  std::vector<gfx::TraceRecord> calls;
  Device()->SetTraceRecorder([&](const gfx::TraceRecord& r) { calls.push_back(r); });
  const testsupport::SurfaceImage frame = Frame();
  Device()->SetTraceRecorder(nullptr);
  // Across the middle of tile row 1: the five edges across and the four
  // diagonals, nothing between them.
  int x = 0, y = 0;
  ScreenOf({0, 0, 15}, &x, &y);
  int runs = 0;
  bool inside = false;
  for (int column = 0; column < kWidth; ++column) {
    const bool line = (frame.at(column, y) & 0xFFFFFFu) != kBackdrop;
    runs += line && !inside;
    inside = line;
  }
  EXPECT_EQ(runs, 9);
  EXPECT_EQ(testsupport::PixelOfPoint(frame, {2.5f, 0, 17.5f}), kBackdrop);  // inside a triangle

  bool wireframe = false, untextured = false;
  for (const gfx::TraceRecord& r : calls) {
    if (r.call == gfx::TraceCall::SetRenderState && r.state == gfx::D3DRS_FILLMODE && r.value == gfx::D3DFILL_WIREFRAME)
      wireframe = true;
    if (r.call == gfx::TraceCall::SetTexture && r.stage == 0 && r.object == nullptr && wireframe) untextured = true;
  }
  EXPECT_TRUE(wireframe);
  EXPECT_TRUE(untextured);
}

// The draws of a chunked grid and a small one, the fog colour of a fogged
// ghost, the polygon count, and what the device holds after the grids.
TEST_F(MatrixRenderTest, DrawsAndStatesThroughTheTrace) {
  mx::MakeMatrix(1, 40, 40, 110, 100);  // 22,000 triangles: two chunks
  mx::MakeMatrix(2, 40, 40, 2, 2);
  mx::GhostMatrixOn(2, 1);
  Core().fogOn = 1;
  Device()->SetRenderState(gfx::D3DRS_FOGCOLOR, 0xFF112233u);
  Device()->SetRenderState(gfx::D3DRS_AMBIENT, 0xFF0A0B0Cu);
  std::vector<gfx::TraceRecord> calls;
  Device()->SetTraceRecorder([&](const gfx::TraceRecord& r) { calls.push_back(r); });
  FastSync();
  Device()->SetTraceRecorder(nullptr);
  ASSERT_EQ(GetRunTimeError(), 0);

  struct Draw {
    uint32_t baseVertex, primitives;
    size_t at;
  };
  std::vector<Draw> draws;
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i].call == gfx::TraceCall::DrawIndexedPrimitive && calls[i].fvf == mx::kMatrixFvf) {
      EXPECT_EQ(calls[i].result, gfx::D3D_OK);
      draws.push_back({calls[i].stage, calls[i].value, i});
    }
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0].baseVertex, 0u);
  EXPECT_EQ(draws[0].primitives, 21844u);
  EXPECT_EQ(draws[1].baseVertex, 43688u);
  EXPECT_EQ(draws[1].primitives, 156u);
  EXPECT_EQ(draws[2].primitives, 8u);  // the ghost, in the late pass
  EXPECT_EQ(Core().frameStatistics[0], 22008);

  // The last value each state was given from a position on.
  const auto last = [&](size_t from, gfx::TraceCall call, uint32_t state, uint32_t stage = 0) {
    int64_t value = -1;
    for (size_t i = from; i < calls.size(); ++i)
      if (calls[i].call == call && calls[i].state == state && calls[i].stage == stage) value = calls[i].value;
    return value;
  };
  const auto between = [&](size_t from, size_t to, uint32_t state, uint32_t value) {
    for (size_t i = from; i < to; ++i)
      if (calls[i].call == gfx::TraceCall::SetRenderState && calls[i].state == state && calls[i].value == value)
        return true;
    return false;
  };
  EXPECT_TRUE(between(draws[1].at, draws[2].at, gfx::D3DRS_FOGCOLOR, 0));  // fog and ghost: black fog
  EXPECT_TRUE(between(draws[1].at, draws[2].at, gfx::D3DRS_FOGENABLE, 1));
  EXPECT_TRUE(between(draws[1].at, draws[2].at, gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_DESTCOLOR));
  EXPECT_TRUE(between(0, draws[0].at, gfx::D3DRS_CULLMODE, gfx::D3DCULL_CCW));
  const size_t after = draws[2].at;
  EXPECT_EQ(last(after, gfx::TraceCall::SetRenderState, gfx::D3DRS_FOGCOLOR), 0xFF112233);
  EXPECT_EQ(last(after, gfx::TraceCall::SetRenderState, gfx::D3DRS_AMBIENT), 0xFF0A0B0C);
  EXPECT_EQ(last(after, gfx::TraceCall::SetRenderState, gfx::D3DRS_ALPHABLENDENABLE), 0);
  EXPECT_EQ(last(after, gfx::TraceCall::SetRenderState, gfx::D3DRS_ZWRITEENABLE), 1);
  EXPECT_EQ(last(after, gfx::TraceCall::SetRenderState, gfx::D3DRS_ZENABLE), 1);
  for (uint32_t state : {gfx::D3DSAMP_MAGFILTER, gfx::D3DSAMP_MINFILTER, gfx::D3DSAMP_MIPFILTER})
    EXPECT_EQ(last(after, gfx::TraceCall::SetSamplerState, state), gfx::D3DTEXF_LINEAR) << state;

  // The mirrored pass of reflections: culled grids turn to CW and the late
  // pass draws nothing. With the core's fog off, FOGENABLE is left alone.
  Core().fogOn = 0;
  Core().stencilMode = 2;
  Core().passIndex = 1;
  calls.clear();
  Device()->SetTraceRecorder([&](const gfx::TraceRecord& r) { calls.push_back(r); });
  mx::DrawMatrices();
  const size_t mainCalls = calls.size();
  mx::DrawTransparentMatrices();
  Device()->SetTraceRecorder(nullptr);
  Core().stencilMode = 0;
  Core().passIndex = 0;
  EXPECT_EQ(last(0, gfx::TraceCall::SetRenderState, gfx::D3DRS_CULLMODE), gfx::D3DCULL_CW);
  EXPECT_EQ(last(0, gfx::TraceCall::SetRenderState, gfx::D3DRS_FOGENABLE), -1);
  EXPECT_EQ(calls.size(), mainCalls);
}

}  // namespace
