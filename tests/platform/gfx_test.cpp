// The graphics device on real OpenGL (Mesa, headless): pixels are drawn,
// read back through locks and through the presented image, and checked.
#include "platform/gfx/gfx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/window/window.h"
#include "tests/support/device_window.h"

namespace gfx = platform::gfx;
namespace win = platform::window;

namespace {

struct Vertex {  // XYZRHW | DIFFUSE
  float x, y, z, rhw;
  uint32_t colour;
};
// sizeof(Vertex) is passed as the stride of draws and streams: four floats and a colour make 20
// bytes. Padding or a new member would move the fields away from what kFvf describes.
static_assert(sizeof(Vertex) == 20);

struct TexturedVertex {  // XYZRHW | DIFFUSE | TEX1
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
// The 20 bytes of Vertex and two more floats. The member order must follow kTexturedFvf: position,
// colour, then the texture coordinates.
static_assert(sizeof(TexturedVertex) == 28);

constexpr uint32_t kFvf = gfx::D3DFVF_XYZRHW | gfx::D3DFVF_DIFFUSE;
constexpr uint32_t kTexturedFvf = kFvf | gfx::D3DFVF_TEX1;

// Each test opens its own window and device through the base class. The helpers here read pixels
// back through locks or through the front buffer, so a check covers the path from the GPU to
// memory as well as the drawing.
class GfxTest : public testsupport::DeviceWindowTest {
 protected:
  void SetUp() override { ASSERT_TRUE(win::Initialise()); }

  void TearDown() override {
    // The simulated loss is set by a free function and not on a device, so it is switched off here
    // before the base class tears down. Otherwise a test that failed halfway could pass the loss
    // on to the next one.
    gfx::SimulateDeviceLoss(false, false);
    DeviceWindowTest::TearDown();
  }

  gfx::Surface* BackBuffer() {
    gfx::Surface* s = nullptr;
    EXPECT_EQ(device_->GetBackBuffer(0, 0, gfx::D3DBACKBUFFER_TYPE_MONO, &s), gfx::D3D_OK);
    // GetBackBuffer added a reference, which is given back at once. Callers get a borrowed
    // pointer: they must not release it, nor use it once the device is gone.
    s->Release();  // the device keeps it
    return s;
  }

  // All pixels of a 32-bit surface, through a lock.
  static std::vector<uint32_t> Read32(gfx::Surface* s) {
    gfx::SurfaceDesc d;
    s->GetDesc(&d);
    gfx::LockedRect lr;
    EXPECT_EQ(s->LockRect(&lr, nullptr, gfx::D3DLOCK_READONLY), gfx::D3D_OK);
    std::vector<uint32_t> out(d.width * d.height);
    for (uint32_t y = 0; y < d.height; ++y) {
      // Rows are copied one by one because the pitch may be wider than the pixels. The result is
      // packed, so pixel (x, y) is at y * width + x.
      std::memcpy(&out[y * d.width], static_cast<uint8_t*>(lr.bits) + y * lr.pitch, d.width * 4);
    }
    s->UnlockRect();
    return out;
  }

  // The same read for two-byte pixels, leaving the packed 5-6-5 words unconverted. It must be
  // given a 16-bit surface, since the row length is fixed at width * 2.
  static std::vector<uint16_t> Read16(gfx::Surface* s) {
    gfx::SurfaceDesc d;
    s->GetDesc(&d);
    gfx::LockedRect lr;
    EXPECT_EQ(s->LockRect(&lr, nullptr, gfx::D3DLOCK_READONLY), gfx::D3D_OK);
    std::vector<uint16_t> out(d.width * d.height);
    for (uint32_t y = 0; y < d.height; ++y) {
      std::memcpy(&out[y * d.width], static_cast<uint8_t*>(lr.bits) + y * lr.pitch, d.width * 2);
    }
    s->UnlockRect();
    return out;
  }

  // The image last presented in the window.
  std::vector<uint32_t> Presented(int w, int h) {
    // The front buffer data is written into a system memory surface of the caller's size, so w and
    // h should be the window's client size, not the back buffer's. The back buffer is not read
    // here, which lets tests tell drawn from presented.
    gfx::Surface* s = nullptr;
    EXPECT_EQ(device_->CreateOffscreenPlainSurface(w, h, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_SYSTEMMEM, &s),
              gfx::D3D_OK);
    EXPECT_EQ(device_->GetFrontBufferData(0, s), gfx::D3D_OK);
    std::vector<uint32_t> out = Read32(s);
    s->Release();
    return out;
  }

  // A count of zero with no rectangles clears the whole target. Depth and stencil are left alone.
  // A failed ASSERT in this helper leaves just the helper, and the calling test runs on.
  void ClearAll(uint32_t colour) {
    ASSERT_EQ(device_->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, colour, 1.0f, 0), gfx::D3D_OK);
  }

  // Sets the vertex format on each call, so tests may mix it with textured draws. In a trace one
  // call here makes two records.
  void DrawUP(uint32_t type, uint32_t count, const Vertex* v) {
    ASSERT_EQ(device_->SetFVF(kFvf), gfx::D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(type, count, v, sizeof(Vertex)), gfx::D3D_OK);
  }

  // Pixels of the back buffer equal to colour, as (x, y) pairs.
  std::vector<std::pair<int, int>> Lit(uint32_t colour, uint32_t mask = 0x00FFFFFF) {
    // The scan goes row by row from the top, so the pairs come out ordered by y and then x. The
    // default mask ignores the top byte. The size is taken from params_, which must still describe
    // the current back buffer.
    std::vector<uint32_t> px = Read32(BackBuffer());
    std::vector<std::pair<int, int>> out;
    for (uint32_t y = 0; y < params_.backBufferHeight; ++y) {
      for (uint32_t x = 0; x < params_.backBufferWidth; ++x) {
        if ((px[y * params_.backBufferWidth + x] & mask) == (colour & mask)) {
          out.emplace_back(static_cast<int>(x), static_cast<int>(y));
        }
      }
    }
    return out;
  }
};

// ---- Adapter ------------------------------------------------------------------

TEST_F(GfxTest, ModesAscendAndHoldTheStandardSizesAtBothDepths) {
  gfx::Direct3D* d3d = gfx::CreateDirect3D();
  ASSERT_NE(d3d, nullptr);
  const win::Size desktop = win::GetDesktopSize();
  gfx::DisplayMode current;
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &current), gfx::D3D_OK);
  EXPECT_EQ(current.format, gfx::D3DFMT_X8R8G8B8);
  EXPECT_EQ(current.width, static_cast<uint32_t>(desktop.width));
  EXPECT_EQ(current.height, static_cast<uint32_t>(desktop.height));
  EXPECT_EQ(d3d->GetAdapterCount(), 1u);
  // Both depths must list the same two sizes, 640 x 480 and the desktop's, with no mode larger
  // than the desktop in either direction.
  for (gfx::Format f : {gfx::D3DFMT_X8R8G8B8, gfx::D3DFMT_R5G6B5}) {
    const uint32_t n = d3d->GetAdapterModeCount(0, f);
    ASSERT_GE(n, 2u);
    bool has640 = false, hasDesktop = false;
    gfx::DisplayMode previous{};
    for (uint32_t i = 0; i < n; ++i) {
      gfx::DisplayMode m;
      ASSERT_EQ(d3d->EnumAdapterModes(0, f, i, &m), gfx::D3D_OK);
      EXPECT_EQ(m.format, f);
      EXPECT_LE(m.width, current.width);
      EXPECT_LE(m.height, current.height);
      if (i > 0) {
        // The order is by width, then by height, and strict, so a repeated mode fails as well. 800
        // x 600 may follow 640 x 480, but not another 800 x 600.
        EXPECT_TRUE(m.width > previous.width || (m.width == previous.width && m.height > previous.height))
            << m.width << "x" << m.height << " after " << previous.width << "x" << previous.height;
      }
      has640 |= m.width == 640 && m.height == 480;
      hasDesktop |= m.width == current.width && m.height == current.height;
      previous = m;
    }
    EXPECT_TRUE(has640);
    EXPECT_TRUE(hasDesktop);
    gfx::DisplayMode m;
    // Valid indices run from 0 to n - 1, so n is the first one refused.
    EXPECT_EQ(d3d->EnumAdapterModes(0, f, n, &m), gfx::D3DERR_INVALIDCALL);
  }
  // Formats with alpha bits are no display formats: the count is zero, not an error.
  EXPECT_EQ(d3d->GetAdapterModeCount(0, gfx::D3DFMT_A8R8G8B8), 0u);
  EXPECT_EQ(d3d->GetAdapterModeCount(0, gfx::D3DFMT_A2R10G10B10), 0u);
  EXPECT_EQ(d3d->Release(), 0u);
}

TEST_F(GfxTest, DepthSearchFindsD24S8FirstAndOnlyDepthFormatsPass) {
  gfx::Direct3D* d3d = gfx::CreateDirect3D();
  ASSERT_NE(d3d, nullptr);
  // The display module's search order.
  const gfx::Format order[] = {75, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 40, 41,
                               50, 51, 52, 60, 61, 62, 63, 64, 70, 71, 73, 80, 77, 79};
  std::vector<gfx::Format> passing;
  for (gfx::Format f : order) {
    // A format must pass both questions: whether it can be a depth surface on this adapter, and
    // whether it can be paired with this render target format. The passing ones keep the order of
    // the list, so the front one is what a search stopping at the first match would pick.
    if (d3d->CheckDeviceFormat(0, gfx::D3DDEVTYPE_HAL, gfx::D3DFMT_X8R8G8B8, gfx::D3DUSAGE_DEPTHSTENCIL,
                               gfx::D3DRTYPE_SURFACE, f) == gfx::D3D_OK &&
        d3d->CheckDepthStencilMatch(0, gfx::D3DDEVTYPE_HAL, gfx::D3DFMT_X8R8G8B8, gfx::D3DFMT_X8R8G8B8, f) ==
            gfx::D3D_OK) {
      passing.push_back(f);
    }
  }
  ASSERT_FALSE(passing.empty());
  EXPECT_EQ(passing.front(), gfx::D3DFMT_D24S8);
  for (gfx::Format f : passing) EXPECT_TRUE(f >= 70 && f <= 80) << f;
  // Colour formats pass as render targets and textures, never as depth.
  EXPECT_EQ(d3d->CheckDeviceFormat(0, gfx::D3DDEVTYPE_HAL, gfx::D3DFMT_R5G6B5, gfx::D3DUSAGE_RENDERTARGET,
                                   gfx::D3DRTYPE_SURFACE, gfx::D3DFMT_R5G6B5),
            gfx::D3D_OK);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, gfx::D3DDEVTYPE_HAL, gfx::D3DFMT_X8R8G8B8, 0, gfx::D3DRTYPE_TEXTURE,
                                   gfx::D3DFMT_A8R8G8B8),
            gfx::D3D_OK);
  // A depth format that passes as a depth surface is still refused as a texture.
  EXPECT_EQ(
      d3d->CheckDeviceFormat(0, gfx::D3DDEVTYPE_HAL, gfx::D3DFMT_X8R8G8B8, 0, gfx::D3DRTYPE_TEXTURE, gfx::D3DFMT_D24S8),
      gfx::D3DERR_NOTAVAILABLE);
  uint32_t quality = 0;
  EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, gfx::D3DDEVTYPE_HAL, gfx::D3DFMT_X8R8G8B8, true, 0, &quality),
            gfx::D3D_OK);
  // Type 0 means no multisampling and is accepted just above; two samples are reported as
  // unavailable, the same answer CreateDevice gives for them.
  EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, gfx::D3DDEVTYPE_HAL, gfx::D3DFMT_X8R8G8B8, true, 2, &quality),
            gfx::D3DERR_NOTAVAILABLE);
  d3d->Release();
}

TEST_F(GfxTest, CreateDeviceRejectsBadArgumentsWithTheirCodes) {
  win::WindowDesc desc;
  // The style lacks WS_VISIBLE, so the device is created on a window that has not been shown. Size
  // and position stay at the descriptor's defaults.
  desc.style = win::WS_POPUP;
  window_ = win::CreateWindow(desc);
  ASSERT_NE(window_, 0);
  d3d_ = gfx::CreateDirect3D();
  ASSERT_NE(d3d_, nullptr);
  gfx::Device* dev = nullptr;
  // The parameters come in by value because CreateDevice writes the values it chose back into
  // them. Each call therefore starts from what the test set, and good can be used again. A window
  // of 0 stands for the fixture's own.
  auto create = [&](gfx::PresentParameters pp, uint32_t type = gfx::D3DDEVTYPE_HAL,
                    uint32_t flags = gfx::D3DCREATE_HARDWARE_VERTEXPROCESSING, win::Handle w = 0) {
    const gfx::Result r = d3d_->CreateDevice(0, type, w != 0 ? w : window_, flags, &pp, &dev);
    // A device that was made is released at once, so that the next attempt does not meet one still
    // living on the same window.
    if (dev != nullptr) {
      dev->Release();
      dev = nullptr;
    }
    return r;
  };
  gfx::PresentParameters good;
  EXPECT_EQ(create(good), gfx::D3D_OK);
  EXPECT_EQ(create(good, gfx::D3DDEVTYPE_REF), gfx::D3DERR_NOTAVAILABLE);
  // No creation flags at all: the caller has to choose a kind of vertex processing.
  EXPECT_EQ(create(good, gfx::D3DDEVTYPE_HAL, 0), gfx::D3DERR_INVALIDCALL);
  // 12 is meant as a handle that belongs to no window.
  EXPECT_EQ(create(good, gfx::D3DDEVTYPE_HAL, gfx::D3DCREATE_HARDWARE_VERTEXPROCESSING, 12), gfx::D3DERR_INVALIDCALL);
  gfx::PresentParameters badFormat;
  badFormat.backBufferFormat = gfx::D3DFMT_R8G8B8;
  EXPECT_EQ(create(badFormat), gfx::D3DERR_NOTAVAILABLE);
  gfx::PresentParameters badDepth;
  badDepth.enableAutoDepthStencil = 1;
  // A colour format in the depth field is a wrong call, whereas the unsupported back buffer format
  // above is reported as unavailable.
  badDepth.autoDepthStencilFormat = gfx::D3DFMT_X8R8G8B8;
  EXPECT_EQ(create(badDepth), gfx::D3DERR_INVALIDCALL);
  gfx::PresentParameters multisample;
  multisample.multiSampleType = 2;
  EXPECT_EQ(create(multisample), gfx::D3DERR_NOTAVAILABLE);
  gfx::PresentParameters fullScreenOdd;
  // Full screen ties the size to the display, and 700 x 500 is refused. A windowed back buffer is
  // freer: other tests here open ones as small as 16 x 8.
  fullScreenOdd.windowed = 0;
  fullScreenOdd.backBufferWidth = 700;
  fullScreenOdd.backBufferHeight = 500;
  fullScreenOdd.backBufferFormat = gfx::D3DFMT_X8R8G8B8;
  EXPECT_EQ(create(fullScreenOdd), gfx::D3DERR_INVALIDCALL);

  // Windowed defaults: the client size and the desktop format.
  gfx::PresentParameters defaults;
  ASSERT_EQ(
      d3d_->CreateDevice(0, gfx::D3DDEVTYPE_HAL, window_, gfx::D3DCREATE_SOFTWARE_VERTEXPROCESSING, &defaults, &dev),
      gfx::D3D_OK);
  // The zero sizes and the unset format were filled in by CreateDevice. 640 x 480 is the client
  // size the window got from its descriptor's defaults.
  EXPECT_EQ(defaults.backBufferWidth, 640u);
  EXPECT_EQ(defaults.backBufferHeight, 480u);
  EXPECT_EQ(defaults.backBufferFormat, gfx::D3DFMT_X8R8G8B8);
  EXPECT_EQ(defaults.deviceWindow, window_);
  dev->Release();
}

// ---- States -------------------------------------------------------------------

TEST_F(GfxTest, StatesStartAtTheirDefaultsAndKeepWhatIsSet) {
  Open(64, 64);
  uint32_t v = 0;
  const std::pair<uint32_t, uint32_t> defaults[] = {
      {gfx::D3DRS_ZENABLE, gfx::D3DZB_TRUE},
      {gfx::D3DRS_CULLMODE, gfx::D3DCULL_CCW},
      {gfx::D3DRS_FILLMODE, gfx::D3DFILL_SOLID},
      {gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_ONE},
      {gfx::D3DRS_DESTBLEND, gfx::D3DBLEND_ZERO},
      {gfx::D3DRS_ALPHABLENDENABLE, 0},
      {gfx::D3DRS_LIGHTING, 1},
      {gfx::D3DRS_ZFUNC, gfx::D3DCMP_LESSEQUAL},
      {gfx::D3DRS_COLORWRITEENABLE, 0xF},
      {gfx::D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
      {gfx::D3DRS_SHADEMODE, gfx::D3DSHADE_GOURAUD},
      {gfx::D3DRS_LASTPIXEL, 1},
  };
  // These are read before anything is set, so they show what a new device starts with. The reset
  // test relies on the same values coming back.
  for (auto [state, value] : defaults) {
    ASSERT_EQ(device_->GetRenderState(state, &v), gfx::D3D_OK);
    EXPECT_EQ(v, value) << "render state " << state;
  }
  ASSERT_EQ(device_->GetTextureStageState(0, gfx::D3DTSS_COLOROP, &v), gfx::D3D_OK);
  EXPECT_EQ(v, gfx::D3DTOP_MODULATE);
  // Stage 0 modulates and stage 1 is disabled, so a new device uses one texture stage.
  ASSERT_EQ(device_->GetTextureStageState(1, gfx::D3DTSS_COLOROP, &v), gfx::D3D_OK);
  EXPECT_EQ(v, gfx::D3DTOP_DISABLE);
  // Each stage starts with the coordinate set of its own number, so stage 3 reads 3 and not 0.
  ASSERT_EQ(device_->GetTextureStageState(3, gfx::D3DTSS_TEXCOORDINDEX, &v), gfx::D3D_OK);
  EXPECT_EQ(v, 3u);
  ASSERT_EQ(device_->GetSamplerState(0, gfx::D3DSAMP_MINFILTER, &v), gfx::D3D_OK);
  EXPECT_EQ(v, gfx::D3DTEXF_POINT);

  // Every number is kept, applied or not.
  EXPECT_EQ(device_->SetRenderState(gfx::D3DRS_AMBIENT, 0xFF323232), gfx::D3D_OK);
  // State 200 has no named constant here. The device still stores the number and gives it back, so
  // a caller can save and restore states without knowing which ones have an effect.
  EXPECT_EQ(device_->SetRenderState(200, 77), gfx::D3D_OK);
  EXPECT_EQ(device_->SetSamplerState(3, gfx::D3DSAMP_MIPFILTER, gfx::D3DTEXF_LINEAR), gfx::D3D_OK);
  EXPECT_EQ(device_->SetTextureStageState(7, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_ADD), gfx::D3D_OK);
  device_->GetRenderState(gfx::D3DRS_AMBIENT, &v);
  EXPECT_EQ(v, 0xFF323232u);
  device_->GetRenderState(200, &v);
  EXPECT_EQ(v, 77u);
  device_->GetSamplerState(3, gfx::D3DSAMP_MIPFILTER, &v);
  EXPECT_EQ(v, gfx::D3DTEXF_LINEAR);
  device_->GetTextureStageState(7, gfx::D3DTSS_ALPHAOP, &v);
  EXPECT_EQ(v, gfx::D3DTOP_ADD);
  // The counts are the first indices out of range; they are refused and not silently dropped.
  EXPECT_EQ(device_->SetRenderState(gfx::kRenderStateCount, 1), gfx::D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->SetTextureStageState(gfx::kTextureStageCount, 1, 1), gfx::D3DERR_INVALIDCALL);
}

TEST_F(GfxTest, TraceRecordsStatesAndDrawsInOrder) {
  Open(32, 32);
  std::vector<gfx::TraceRecord> trace;
  // The recorder holds trace by reference, and the device outlives this local vector. It must be
  // removed before the test ends.
  device_->SetTraceRecorder([&](const gfx::TraceRecord& r) { trace.push_back(r); });
  device_->SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 1);
  device_->SetTexture(0, nullptr);
  const Vertex line[2] = {{1, 1, 0, 1, 0xFFFFFFFF}, {5, 1, 0, 1, 0xFFFFFFFF}};
  DrawUP(gfx::D3DPT_LINELIST, 1, line);
  device_->SetTraceRecorder(nullptr);
  // Made after the recorder is gone: if it were still recorded, the count below would be five. The
  // four are one state, one texture and the two calls DrawUP makes.
  device_->SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 0);
  ASSERT_EQ(trace.size(), 4u);
  EXPECT_EQ(trace[0].call, gfx::TraceCall::SetRenderState);
  EXPECT_EQ(trace[0].state, gfx::D3DRS_ALPHABLENDENABLE);
  EXPECT_EQ(trace[0].value, 1u);
  EXPECT_EQ(trace[1].call, gfx::TraceCall::SetTexture);
  EXPECT_EQ(trace[1].object, nullptr);
  EXPECT_EQ(trace[2].call, gfx::TraceCall::SetFVF);
  EXPECT_EQ(trace[2].value, kFvf);
  EXPECT_EQ(trace[3].call, gfx::TraceCall::DrawPrimitiveUP);
  // For a draw, state carries the primitive type, value the number of primitives and extra the
  // vertex stride.
  EXPECT_EQ(trace[3].state, gfx::D3DPT_LINELIST);
  EXPECT_EQ(trace[3].value, 1u);
  EXPECT_EQ(trace[3].extra, sizeof(Vertex));
  EXPECT_EQ(trace[3].fvf, kFvf);
  EXPECT_EQ(trace[3].result, gfx::D3D_OK);
}

// ---- Clear and locks ------------------------------------------------------------

TEST_F(GfxTest, ClearWithRectanglesAndReadBackThroughALock) {
  Open(40, 30);
  ClearAll(0xFF102030);
  // Right and bottom are exclusive. The first rectangle covers x 2 to 5 and y 3 to 4, eight
  // pixels. The second is cut to the 40 x 30 target, leaving x 30 to 39 and y 20 to 29, and does
  // not fail the call.
  const gfx::Rect rects[2] = {{2, 3, 6, 5}, {30, 20, 50, 40}};  // the second reaches outside
  ASSERT_EQ(device_->Clear(2, rects, gfx::D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), gfx::D3D_OK);
  std::vector<uint32_t> px = Read32(BackBuffer());
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      const bool inside = (x >= 2 && x < 6 && y >= 3 && y < 5) || (x >= 30 && y >= 20);
      ASSERT_EQ(px[y * 40 + x], inside ? 0xFFFF0000u : 0xFF102030u) << x << "," << y;
    }
  }
  // Depth and stencil clears need a depth surface with stencil.
  EXPECT_EQ(device_->Clear(0, nullptr, gfx::D3DCLEAR_ZBUFFER | gfx::D3DCLEAR_STENCIL, 0, 1.0f, 0), gfx::D3D_OK);
  // A count of one without a rectangle array contradicts itself and is refused, unlike zero with
  // null, which means the whole target.
  EXPECT_EQ(device_->Clear(1, nullptr, gfx::D3DCLEAR_TARGET, 0, 1.0f, 0), gfx::D3DERR_INVALIDCALL);
}

TEST_F(GfxTest, ClearNeedsADepthSurfaceForZ) {
  Open(16, 16, gfx::D3DFMT_X8R8G8B8, 0, 0, /*depth=*/false);
  EXPECT_EQ(device_->Clear(0, nullptr, gfx::D3DCLEAR_ZBUFFER, 0, 1.0f, 0), gfx::D3DERR_INVALIDCALL);
  gfx::Surface* z = nullptr;
  EXPECT_EQ(device_->GetDepthStencilSurface(&z), gfx::D3DERR_NOTFOUND);
}

TEST_F(GfxTest, LockedWritesReachTheScreenAtTheNextPresent) {
  Open(64, 48);
  ClearAll(0xFF000000);
  // Presenting the black picture first gives the window known contents, so the later checks can
  // tell an old frame from a new one.
  ASSERT_EQ(device_->Present(nullptr, nullptr, 0, nullptr), gfx::D3D_OK);
  gfx::Surface* bb = BackBuffer();
  gfx::LockedRect lr;
  ASSERT_EQ(bb->LockRect(&lr, nullptr, 0), gfx::D3D_OK);
  EXPECT_EQ(lr.pitch, 64 * 4);
  // The pitch is in bytes and the pointer steps by four, hence pitch / 4. This is pixel (20, 10).
  static_cast<uint32_t*>(lr.bits)[10 * (lr.pitch / 4) + 20] = 0xFF00FF00;
  // The memory holds BGRA bytes.
  EXPECT_EQ(static_cast<uint8_t*>(lr.bits)[10 * lr.pitch + 20 * 4 + 1], 0xFF);
  ASSERT_EQ(bb->UnlockRect(), gfx::D3D_OK);
  std::vector<uint32_t> before = Presented(64, 48);
  EXPECT_EQ(before[10 * 64 + 20], 0xFF000000u) << "not presented yet";
  ASSERT_EQ(device_->Present(nullptr, nullptr, 0, nullptr), gfx::D3D_OK);
  std::vector<uint32_t> after = Presented(64, 48);
  EXPECT_EQ(after[10 * 64 + 20], 0xFF00FF00u);
  int lit = 0;
  // Counting the pixels that are not black shows that the dot arrived alone and that nothing
  // around it was disturbed.
  for (uint32_t p : after) lit += p != 0xFF000000u;
  EXPECT_EQ(lit, 1);

  // A second dot elsewhere: both are on screen, the back buffer kept the first.
  ASSERT_EQ(bb->LockRect(&lr, nullptr, 0), gfx::D3D_OK);
  // Pixel (63, 40) is in the last column, the edge where a changed area with an exclusive right
  // side is easily one short.
  static_cast<uint32_t*>(lr.bits)[40 * (lr.pitch / 4) + 63] = 0xFF0000FF;
  ASSERT_EQ(bb->UnlockRect(), gfx::D3D_OK);
  ASSERT_EQ(device_->Present(nullptr, nullptr, 0, nullptr), gfx::D3D_OK);
  after = Presented(64, 48);
  EXPECT_EQ(after[10 * 64 + 20], 0xFF00FF00u);
  EXPECT_EQ(after[40 * 64 + 63], 0xFF0000FFu);
}

// The pixels can live in memory and on the GPU, and each side must see the other's latest changes.
// A missed upload would lose the dot from the lock; a missed read-back would lose the drawn one.
TEST_F(GfxTest, LockSeesWhatTheGpuDrewAndDrawsSeeWhatWasLocked) {
  Open(32, 32);
  ClearAll(0xFF000000);
  gfx::Surface* bb = BackBuffer();
  gfx::LockedRect lr;
  // A dot written through a lock, then a GPU draw next to it, then a lock
  // again: both are there.
  ASSERT_EQ(bb->LockRect(&lr, nullptr, 0), gfx::D3D_OK);
  static_cast<uint32_t*>(lr.bits)[5 * (lr.pitch / 4) + 5] = 0xFFABCDEF;
  ASSERT_EQ(bb->UnlockRect(), gfx::D3D_OK);
  const Vertex dot = {7, 5, 0, 1, 0xFF123456};
  // The lock is closed before this draw, so its dot has to reach the GPU first. If it went up
  // later as a whole picture, it would wipe out the point.
  DrawUP(gfx::D3DPT_POINTLIST, 1, &dot);
  std::vector<uint32_t> px = Read32(bb);
  EXPECT_EQ(px[5 * 32 + 5], 0xFFABCDEFu);
  EXPECT_EQ(px[5 * 32 + 7], 0xFF123456u);

  // A lock of a sub-rectangle points at its first pixel.
  const gfx::Rect r{3, 4, 10, 12};
  ASSERT_EQ(bb->LockRect(&lr, &r, 0), gfx::D3D_OK);
  // Index 0 of this lock is pixel (3, 4) of the surface, which the full read below finds at 4 * 32
  // + 3 = 131. The pitch remains that of the whole surface.
  static_cast<uint32_t*>(lr.bits)[0] = 0xFF777777;
  ASSERT_EQ(bb->UnlockRect(), gfx::D3D_OK);
  EXPECT_EQ(Read32(bb)[4 * 32 + 3], 0xFF777777u);

  // Lock errors: twice, outside, not lockable.
  ASSERT_EQ(bb->LockRect(&lr, nullptr, 0), gfx::D3D_OK);
  // The refused second lock leaves the first in force, which is why the next unlock succeeds and
  // the one after it fails.
  EXPECT_EQ(bb->LockRect(&lr, nullptr, 0), gfx::D3DERR_INVALIDCALL);
  EXPECT_EQ(bb->UnlockRect(), gfx::D3D_OK);
  EXPECT_EQ(bb->UnlockRect(), gfx::D3DERR_INVALIDCALL);
  // The right edge 33 is one past the 32-pixel surface. A lock is refused here, while Clear cuts
  // its rectangles to fit.
  const gfx::Rect outside{30, 30, 33, 31};
  EXPECT_EQ(bb->LockRect(&lr, &outside, 0), gfx::D3DERR_INVALIDCALL);
  gfx::Surface* rt = nullptr;
  // The false argument makes the target not lockable. It can still be drawn to, but its pixels
  // cannot be reached through LockRect.
  ASSERT_EQ(device_->CreateRenderTarget(8, 8, gfx::D3DFMT_X8R8G8B8, 0, 0, false, &rt), gfx::D3D_OK);
  EXPECT_EQ(rt->LockRect(&lr, nullptr, 0), gfx::D3DERR_INVALIDCALL);
  EXPECT_EQ(rt->Release(), 0u);
}

TEST_F(GfxTest, ManyDotsThroughOneLockAllArrive) {
  Open(300, 200);
  ClearAll(0xFF000000);
  gfx::Surface* bb = BackBuffer();
  gfx::LockedRect lr;
  ASSERT_EQ(bb->LockRect(&lr, nullptr, 0), gfx::D3D_OK);
  auto* p = static_cast<uint32_t*>(lr.bits);
  const int stride = lr.pitch / 4;
  // One dot per row, seven columns further each time and wrapping at 300: row 42 has column 294
  // and row 43 column 1. The value i + 1 differs per row and is never the black of the clear, so a
  // lost or misplaced dot is told apart.
  for (int i = 0; i < 200; ++i) p[i * stride + (i * 7) % 300] = 0xFF000000u | static_cast<uint32_t>(i + 1);
  // Present while the lock is open takes the writes so far.
  ASSERT_EQ(device_->Present(nullptr, nullptr, 0, nullptr), gfx::D3D_OK);
  // The lock is still open after the present, so its pointer must stay valid and this later write
  // must still be noticed. Row 199 already has its dot in column 1393 % 300 = 193, so the two do
  // not collide.
  p[199 * stride + 299] = 0xFFFFFFFF;
  ASSERT_EQ(bb->UnlockRect(), gfx::D3D_OK);
  ASSERT_EQ(device_->Present(nullptr, nullptr, 0, nullptr), gfx::D3D_OK);
  std::vector<uint32_t> shown = Presented(300, 200);
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(shown[i * 300 + (i * 7) % 300], 0xFF000000u | static_cast<uint32_t>(i + 1)) << i;
  }
  EXPECT_EQ(shown[199 * 300 + 299], 0xFFFFFFFFu);
}

// ---- Rasterisation ------------------------------------------------------------------

TEST_F(GfxTest, PointsLinesAndBoxesLightDirect3DsPixels) {
  Open(32, 32);
  using Pixels = std::vector<std::pair<int, int>>;
  const uint32_t white = 0xFFFFFFFF;
  struct Case {
    const char* name;
    uint32_t type;
    std::vector<Vertex> v;
    Pixels expected;
  };
  // Lines leave out their end point: from x = 2 to 6 lights 2 to 5, while 6 to 2 lights 6 down to
  // 3, so direction matters. The box from (2, 3) to (5, 5) leaves out its right and bottom edges
  // and lights 3 x 2 pixels.
  const std::vector<Case> cases = {
      {"point", gfx::D3DPT_POINTLIST, {{3, 4, 0, 1, white}}, {{3, 4}}},
      {"line right", gfx::D3DPT_LINELIST, {{2, 2, 0, 1, white}, {6, 2, 0, 1, white}}, {{2, 2}, {3, 2}, {4, 2}, {5, 2}}},
      {"line left", gfx::D3DPT_LINELIST, {{6, 2, 0, 1, white}, {2, 2, 0, 1, white}}, {{3, 2}, {4, 2}, {5, 2}, {6, 2}}},
      {"line down", gfx::D3DPT_LINELIST, {{4, 1, 0, 1, white}, {4, 4, 0, 1, white}}, {{4, 1}, {4, 2}, {4, 3}}},
      {"line up", gfx::D3DPT_LINELIST, {{4, 4, 0, 1, white}, {4, 1, 0, 1, white}}, {{4, 2}, {4, 3}, {4, 4}}},
      {"diagonal", gfx::D3DPT_LINELIST, {{1, 1, 0, 1, white}, {4, 4, 0, 1, white}}, {{1, 1}, {2, 2}, {3, 3}}},
      {"box",
       gfx::D3DPT_TRIANGLESTRIP,
       {{2, 5, 0, 1, white}, {2, 3, 0, 1, white}, {5, 5, 0, 1, white}, {5, 3, 0, 1, white}},
       {{2, 3}, {3, 3}, {4, 3}, {2, 4}, {3, 4}, {4, 4}}},
  };
  // With culling off the box case checks coverage alone, independent of the order of its corners.
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE), gfx::D3D_OK);
  for (const Case& c : cases) {
    ClearAll(0xFF000000);
    // This counts primitives, not vertices: one point, one line of two vertices, or two triangles
    // from a strip of four.
    const uint32_t count = c.type == gfx::D3DPT_POINTLIST ? 1 : c.type == gfx::D3DPT_LINELIST ? 1 : 2;
    DrawUP(c.type, count, c.v.data());
    Pixels got = Lit(white);
    Pixels want = c.expected;
    // Lit returns pixels by row and then column, so the expected ones are sorted by (y, x) as
    // well. The cases can then list them in whatever order reads best.
    std::sort(want.begin(), want.end(),
              [](auto a, auto b) { return std::pair(a.second, a.first) < std::pair(b.second, b.first); });
    EXPECT_EQ(got, want) << c.name;
  }
}

TEST_F(GfxTest, BlendingAndCullingFollowTheirStates) {
  Open(16, 16);
  ClearAll(0xFF0000FF);
  // Clockwise on screen: drawn under CULL_CCW (the default), culled under CULL_CW.
  const Vertex clockwise[4] = {
      {0, 0, 0, 1, 0x80FF0000}, {8, 0, 0, 1, 0x80FF0000}, {0, 8, 0, 1, 0x80FF0000}, {8, 8, 0, 1, 0x80FF0000}};
  // ClearAll does not touch the depth buffer, so the depth test is switched off to keep it from
  // deciding what is drawn.
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_ZENABLE, 0), gfx::D3D_OK);
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_CW), gfx::D3D_OK);
  // One triangle uses the first three vertices, (0, 0), (8, 0) and (0, 8). Pixel (1, 1), checked
  // after both draws, lies well inside it.
  DrawUP(gfx::D3DPT_TRIANGLELIST, 1, clockwise);
  // The triangle was culled, so the blue of the clear is untouched and is also what the second
  // draw blends with.
  EXPECT_EQ(Read32(BackBuffer())[1 * 16 + 1] & 0xFFFFFF, 0x0000FFu);
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_CCW), gfx::D3D_OK);
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 1), gfx::D3D_OK);
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_SRCALPHA), gfx::D3D_OK);
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_DESTBLEND, gfx::D3DBLEND_INVSRCALPHA), gfx::D3D_OK);
  // Colour and alpha from the vertex.
  ASSERT_EQ(device_->SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1), gfx::D3D_OK);
  ASSERT_EQ(device_->SetTextureStageState(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_DIFFUSE), gfx::D3D_OK);
  ASSERT_EQ(device_->SetTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG1), gfx::D3D_OK);
  ASSERT_EQ(device_->SetTextureStageState(0, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_DIFFUSE), gfx::D3D_OK);
  DrawUP(gfx::D3DPT_TRIANGLELIST, 1, clockwise);
  const uint32_t p = Read32(BackBuffer())[1 * 16 + 1];
  // Alpha 0x80 is 128 / 255, about 0.502. Red becomes 255 * 0.502 = 128 and the blue below it 255
  // * 0.498 = 127. The margin of 2 allows for different rounding.
  EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 128, 2);
  EXPECT_NEAR(static_cast<int>(p & 0xFF), 127, 2);
}

TEST_F(GfxTest, TexturedQuadModulatesTheTextureWithTheVertexColour) {
  Open(16, 16);
  ClearAll(0xFF000000);
  gfx::Texture* tex = nullptr;
  // Two by two texels with one level, each a different colour, so a swapped or flipped coordinate
  // shows up as a wrong colour.
  ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED, &tex), gfx::D3D_OK);
  gfx::LockedRect lr;
  ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), gfx::D3D_OK);
  auto* t = static_cast<uint32_t*>(lr.bits);
  t[0] = 0xFFFF0000;
  t[1] = 0xFF00FF00;
  // The second row starts one pitch further on, which need not be two texels.
  t[lr.pitch / 4] = 0xFF0000FF;
  t[lr.pitch / 4 + 1] = 0xFFFFFFFF;
  ASSERT_EQ(tex->UnlockRect(0), gfx::D3D_OK);
  ASSERT_EQ(device_->SetTexture(0, tex), gfx::D3D_OK);
  EXPECT_EQ(tex->Release(), 0u);  // the device's binding keeps it alive
  const uint32_t grey = 0xFF808080;
  // The corners run bottom left, top left, bottom right, top right, which is clockwise on screen
  // and passes the default culling. The texture's first row, v = 0, lies at the top.
  const TexturedVertex quad[4] = {
      {0, 8, 0, 1, grey, 0, 1}, {0, 0, 0, 1, grey, 0, 0}, {8, 8, 0, 1, grey, 1, 1}, {8, 0, 0, 1, grey, 1, 0}};
  ASSERT_EQ(device_->SetFVF(kTexturedFvf), gfx::D3D_OK);
  ASSERT_EQ(device_->DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexturedVertex)), gfx::D3D_OK);
  std::vector<uint32_t> px = Read32(BackBuffer());
  // Each texel covers about 4 x 4 pixels, and the samples at 1 and 6 keep away from the border at
  // 4. A full channel times grey gives 255 * 128 / 255 = 128, or 0x80; a zero channel stays zero.
  // Pixel (9, 9) is outside the quad.
  EXPECT_EQ(px[1 * 16 + 1] & 0xFFFFFF, 0x800000u);  // red x grey
  EXPECT_EQ(px[1 * 16 + 6] & 0xFFFFFF, 0x008000u);  // green
  EXPECT_EQ(px[6 * 16 + 1] & 0xFFFFFF, 0x000080u);  // blue
  EXPECT_EQ(px[6 * 16 + 6] & 0xFFFFFF, 0x808080u);  // white
  EXPECT_EQ(px[9 * 16 + 9] & 0xFFFFFF, 0u);
  // The test gave up its own reference above, so taking the texture off the stage ends the last
  // use of it. tex must not be touched after this.
  ASSERT_EQ(device_->SetTexture(0, nullptr), gfx::D3D_OK);
}

TEST_F(GfxTest, VertexBufferDrawsFromStreamZero) {
  Open(16, 16);
  ClearAll(0xFF000000);
  gfx::VertexBuffer* vb = nullptr;
  // 80 bytes hold four vertices of 20. The tests below need this limit: two are filled, and the
  // range check counts all four.
  ASSERT_EQ(device_->CreateVertexBuffer(80, gfx::D3DUSAGE_WRITEONLY, kFvf, gfx::D3DPOOL_DEFAULT, &vb), gfx::D3D_OK);
  void* data = nullptr;
  // Offset 0 and size 0 lock the whole buffer.
  ASSERT_EQ(vb->Lock(0, 0, &data, 0), gfx::D3D_OK);
  const Vertex v[2] = {{1, 3, 0, 1, 0xFF00FF00}, {9, 3, 0, 1, 0xFF00FF00}};
  std::memcpy(data, v, sizeof v);
  ASSERT_EQ(vb->Unlock(), gfx::D3D_OK);
  ASSERT_EQ(device_->SetStreamSource(0, vb, 0, sizeof(Vertex)), gfx::D3D_OK);
  ASSERT_EQ(device_->SetFVF(kFvf), gfx::D3D_OK);
  ASSERT_EQ(device_->DrawPrimitive(gfx::D3DPT_LINELIST, 0, 1), gfx::D3D_OK);
  // The line from x = 1 to 9 leaves out its end, so columns 1 to 8 are lit.
  EXPECT_EQ(Lit(0xFF00FF00).size(), 8u);
  // Past the end of the buffer.
  EXPECT_EQ(device_->DrawPrimitive(gfx::D3DPT_LINELIST, 3, 1), gfx::D3DERR_INVALIDCALL);
  // A stride shorter than the vertex format.
  ASSERT_EQ(device_->SetStreamSource(0, vb, 0, 16), gfx::D3D_OK);
  // With a stride of 16 the 20-byte vertices would overlap, so the draw is refused.
  // SetStreamSource accepted the stride, because the vertex format can still change before a draw.
  EXPECT_EQ(device_->DrawPrimitive(gfx::D3DPT_LINELIST, 0, 1), gfx::D3DERR_INVALIDCALL);
  // Unbound before the release, so the device no longer refers to the buffer when its last
  // reference goes.
  ASSERT_EQ(device_->SetStreamSource(0, nullptr, 0, 0), gfx::D3D_OK);
  EXPECT_EQ(vb->Release(), 0u);
  // Four floats and a colour are 20 bytes; one pair of texture coordinates adds 8.
  EXPECT_EQ(gfx::FvfVertexSize(kFvf), 20u);
  EXPECT_EQ(gfx::FvfVertexSize(kTexturedFvf), 28u);
}

// ---- Copies --------------------------------------------------------------------------

TEST_F(GfxTest, StretchRectOnOneSurfaceCopiesOverlappingAreasAsThroughATemporary) {
  Open(16, 8);
  gfx::Surface* bb = BackBuffer();
  gfx::LockedRect lr;
  ASSERT_EQ(bb->LockRect(&lr, nullptr, 0), gfx::D3D_OK);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Each pixel holds its own index, from 0 to 127, so a wrong one tells where it was copied
      // from.
      static_cast<uint32_t*>(lr.bits)[y * (lr.pitch / 4) + x] = 0xFF000000u | static_cast<uint32_t>(y * 16 + x);
    }
  }
  ASSERT_EQ(bb->UnlockRect(), gfx::D3D_OK);
  // Scroll up by two rows, as the print surface does.
  const gfx::Rect src{0, 2, 16, 8}, dst{0, 0, 16, 6};
  ASSERT_EQ(device_->StretchRect(bb, &src, bb, &dst, gfx::D3DTEXF_NONE), gfx::D3D_OK);
  std::vector<uint32_t> px = Read32(bb);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Rows 0 to 5 now hold the old rows 2 to 7. Rows 6 and 7 lie outside the destination and
      // keep their contents.
      const int from = y < 6 ? y + 2 : y;
      ASSERT_EQ(px[y * 16 + x], 0xFF000000u | static_cast<uint32_t>(from * 16 + x)) << x << "," << y;
    }
  }
  // Sideways overlap to the right.
  const gfx::Rect s2{0, 0, 10, 8}, d2{3, 0, 13, 8};
  ASSERT_EQ(device_->StretchRect(bb, &s2, bb, &d2, gfx::D3DTEXF_NONE), gfx::D3D_OK);
  std::vector<uint32_t> px2 = Read32(bb);
  // Columns 3 to 12 must hold the old columns 0 to 9. A plain copy from left to right would read
  // column 3 after overwriting it and repeat the first three columns. px is the picture before
  // this copy.
  for (int y = 0; y < 8; ++y) {
    for (int x = 3; x < 13; ++x) ASSERT_EQ(px2[y * 16 + x], px[y * 16 + x - 3]) << x << "," << y;
  }
  // Scaling by two with no filter repeats each pixel.
  gfx::Surface* rt = nullptr;
  ASSERT_EQ(device_->CreateRenderTarget(32, 16, gfx::D3DFMT_X8R8G8B8, 0, 0, true, &rt), gfx::D3D_OK);
  // Null rectangles take the whole of each surface, 16 x 8 onto 32 x 16.
  ASSERT_EQ(device_->StretchRect(bb, nullptr, rt, nullptr, gfx::D3DTEXF_POINT), gfx::D3D_OK);
  std::vector<uint32_t> big = Read32(rt);
  for (int y = 0; y < 16; ++y) {
    // Halving the position and dropping the remainder finds the source: (5, 3) comes from (2, 1).
    for (int x = 0; x < 32; ++x) ASSERT_EQ(big[y * 32 + x], px2[(y / 2) * 16 + x / 2]) << x << "," << y;
  }
  // One column wider than the 16-pixel source: refused, not cut to fit.
  const gfx::Rect bad{0, 0, 17, 8};
  EXPECT_EQ(device_->StretchRect(bb, &bad, rt, nullptr, gfx::D3DTEXF_NONE), gfx::D3DERR_INVALIDCALL);
  rt->Release();
}

TEST_F(GfxTest, RenderTargetsAndSystemMemoryCopies) {
  Open(16, 16);
  gfx::Surface* rt = nullptr;
  ASSERT_EQ(device_->CreateRenderTarget(8, 8, gfx::D3DFMT_X8R8G8B8, 0, 0, true, &rt), gfx::D3D_OK);
  gfx::Surface* old = nullptr;
  // The old target comes with a reference that the test must release. It is kept so that drawing
  // can return to the back buffer.
  ASSERT_EQ(device_->GetRenderTarget(0, &old), gfx::D3D_OK);
  ASSERT_EQ(device_->SetRenderTarget(0, rt), gfx::D3D_OK);
  gfx::Viewport vp;
  device_->GetViewport(&vp);
  // Setting a render target also sets the viewport to its size; the 16 x 16 one would reach beyond
  // these 8 x 8 pixels.
  EXPECT_EQ(vp.width, 8u);
  ClearAll(0x80112233);
  gfx::Surface* sys = nullptr;
  ASSERT_EQ(device_->CreateOffscreenPlainSurface(8, 8, gfx::D3DFMT_X8R8G8B8, gfx::D3DPOOL_SYSTEMMEM, &sys),
            gfx::D3D_OK);
  ASSERT_EQ(device_->GetRenderTargetData(rt, sys), gfx::D3D_OK);
  // Index 9 is pixel (1, 1) of the 8-pixel rows. The top byte 0x80 comes back as written, although
  // the format gives it no meaning.
  EXPECT_EQ(Read32(sys)[9], 0x80112233u);
  // And back up to the screen.
  ASSERT_EQ(device_->SetRenderTarget(0, old), gfx::D3D_OK);
  old->Release();
  ClearAll(0xFF000000);
  const int32_t point[2] = {4, 4};
  // A null source rectangle copies all 8 x 8 pixels, and point places their top left corner. They
  // fill 4 to 11 in both directions, so the checks sit just inside and just outside two opposite
  // corners.
  ASSERT_EQ(device_->UpdateSurface(sys, nullptr, BackBuffer(), point), gfx::D3D_OK);
  std::vector<uint32_t> px = Read32(BackBuffer());
  EXPECT_EQ(px[3 * 16 + 3], 0xFF000000u);
  EXPECT_EQ(px[4 * 16 + 4], 0x80112233u);
  EXPECT_EQ(px[11 * 16 + 11], 0x80112233u);
  EXPECT_EQ(px[12 * 16 + 12], 0xFF000000u);
  // A count of zero shows that neither copy left a reference behind and that the device let go of
  // the former render target.
  EXPECT_EQ(sys->Release(), 0u);
  EXPECT_EQ(rt->Release(), 0u);
}

// ---- 16-bit --------------------------------------------------------------------------

TEST_F(GfxTest, SixteenBitBackBufferQuantisesToFiveSixFive) {
  Open(16, 16, gfx::D3DFMT_R5G6B5);
  gfx::Surface* bb = BackBuffer();
  gfx::SurfaceDesc d;
  bb->GetDesc(&d);
  EXPECT_EQ(d.format, gfx::D3DFMT_R5G6B5);
  ClearAll(0xFFFFFFFF);
  EXPECT_EQ(Read16(bb)[0], 0xFFFF);
  ClearAll(0xFF000000);
  // A 5-6-5 value written through the lock reads back exactly.
  gfx::LockedRect lr;
  ASSERT_EQ(bb->LockRect(&lr, nullptr, 0), gfx::D3D_OK);
  EXPECT_EQ(lr.pitch, 32);
  // 0xF81F is red 31, green 0, blue 31, and 0x07E0 is green 63 alone. Full and empty fields in
  // neighbouring pixels reveal swapped channels or a wrong column.
  static_cast<uint16_t*>(lr.bits)[3 * (lr.pitch / 2) + 2] = 0xF81F;
  static_cast<uint16_t*>(lr.bits)[3 * (lr.pitch / 2) + 3] = 0x07E0;
  ASSERT_EQ(bb->UnlockRect(), gfx::D3D_OK);
  // A GPU draw forces a read-back of what the GPU holds.
  const Vertex dot = {9, 9, 0, 1, 0xFF84C6FF};
  // The point is far from the two locked pixels, which must survive the trip to the GPU and back.
  // Its red 0x84 gives 132 * 31 / 255 = 16.05 and its green 0xC6 gives 198 * 63 / 255 = 48.9.
  DrawUP(gfx::D3DPT_POINTLIST, 1, &dot);
  std::vector<uint16_t> px = Read16(bb);
  EXPECT_EQ(px[3 * 16 + 2], 0xF81F);
  EXPECT_EQ(px[3 * 16 + 3], 0x07E0);
  // The drawn colour lies on the 5-6-5 grid: the channels round to 16, 49, 31.
  EXPECT_EQ(px[9 * 16 + 9], (16 << 11) | (49 << 5) | 31);
  // Presented: each channel expanded from its 5 or 6 bits.
  ASSERT_EQ(device_->Present(nullptr, nullptr, 0, nullptr), gfx::D3D_OK);
  std::vector<uint32_t> shown = Presented(16, 16);
  // A full 5-bit field has to become 255. Shifting alone would give 31 << 3 = 248.
  EXPECT_EQ(shown[3 * 16 + 2], 0xFFFF00FFu);
  EXPECT_EQ(shown[3 * 16 + 3], 0xFF00FF00u);
}

// ---- Present, gamma -----------------------------------------------------------------

TEST_F(GfxTest, PresentStretchesTheBackBufferOverTheClientArea) {
  // A 16 x 8 back buffer over a 64 x 32 window: each of its pixels covers 4 x 4 of the window's.
  Open(64, 32, gfx::D3DFMT_X8R8G8B8, 16, 8);
  ClearAll(0xFF000000);
  const gfx::Rect right{8, 0, 16, 8};
  ASSERT_EQ(device_->Clear(1, &right, gfx::D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), gfx::D3D_OK);
  ASSERT_EQ(device_->Present(nullptr, nullptr, 0, nullptr), gfx::D3D_OK);
  std::vector<uint32_t> shown = Presented(64, 32);
  // The border at back buffer column 8 falls on window column 32. The samples at 5, 60 and 63 keep
  // clear of it, so the check does not depend on how the filter blends there.
  EXPECT_EQ(shown[16 * 64 + 5], 0xFF000000u);
  EXPECT_EQ(shown[16 * 64 + 60], 0xFFFFFFFFu);
  EXPECT_EQ(shown[0 * 64 + 63], 0xFFFFFFFFu);
}

TEST_F(GfxTest, GammaRampAppliesToThePresentedImage) {
  Open(8, 8);
  ClearAll(0xFF808080);
  gfx::GammaRamp ramp;
  for (int i = 0; i < 256; ++i) {
    // Ramp entries have 16 bits. Multiplying by 257 spreads 0 to 255 over the full range, since
    // 255 * 257 = 65535.
    ramp.red[i] = static_cast<uint16_t>((255 - i) * 257);  // inverted red
    ramp.green[i] = static_cast<uint16_t>(i * 257);
    ramp.blue[i] = 0;
  }
  device_->SetGammaRamp(0, 0, &ramp);
  ASSERT_EQ(device_->Present(nullptr, nullptr, 0, nullptr), gfx::D3D_OK);
  // 0x80 is entry 128: red gives 255 - 128 = 127 or 0x7F, green stays 0x80 and blue is 0.
  EXPECT_EQ(Presented(8, 8)[0], 0xFF7F8000u);
  gfx::GammaRamp back;
  device_->GetGammaRamp(0, &back);
  EXPECT_EQ(back.red[0], 255 * 257);
  // The back buffer itself is untouched.
  EXPECT_EQ(Read32(BackBuffer())[0], 0xFF808080u);
}

// ---- Device loss ------------------------------------------------------------------------

TEST_F(GfxTest, SimulatedLossReportsThroughPresentAndCooperativeLevel) {
  Open(16, 16);
  EXPECT_EQ(device_->TestCooperativeLevel(), gfx::D3D_OK);
  // The first argument loses the device, the second says whether it may be restored. While it may
  // not, presenting, asking for the level and making another device all report the loss.
  gfx::SimulateDeviceLoss(true, false);
  EXPECT_EQ(device_->Present(nullptr, nullptr, 0, nullptr), gfx::D3DERR_DEVICELOST);
  EXPECT_EQ(device_->TestCooperativeLevel(), gfx::D3DERR_DEVICELOST);
  gfx::Device* other = nullptr;
  gfx::PresentParameters pp;
  EXPECT_EQ(d3d_->CreateDevice(0, gfx::D3DDEVTYPE_HAL, window_, gfx::D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &other),
            gfx::D3DERR_DEVICELOST);
  gfx::SimulateDeviceLoss(true, true);
  EXPECT_EQ(device_->TestCooperativeLevel(), gfx::D3DERR_DEVICENOTRESET);
  // Being ready for a reset changes what TestCooperativeLevel says, but presenting still fails, so
  // a caller has to ask for the level to learn that it can recover.
  EXPECT_EQ(device_->Present(nullptr, nullptr, 0, nullptr), gfx::D3DERR_DEVICELOST);

  // The engine's road: release everything, release the device, make a new one.
  EXPECT_EQ(device_->Release(), 0u);
  // The old pointer is dead after the release; the creation below stores the new device in its
  // place.
  device_ = nullptr;
  gfx::PresentParameters again = params_;
  // Zero sizes let CreateDevice take the client size of the window again, which is 16 x 16.
  again.backBufferWidth = again.backBufferHeight = 0;
  ASSERT_EQ(
      d3d_->CreateDevice(0, gfx::D3DDEVTYPE_HAL, window_, gfx::D3DCREATE_HARDWARE_VERTEXPROCESSING, &again, &device_),
      gfx::D3D_OK);
  // SimulateDeviceLoss was not called again. Making a device in the restorable state succeeds, and
  // the new one reports itself as usable.
  EXPECT_EQ(device_->TestCooperativeLevel(), gfx::D3D_OK);
  ClearAll(0xFF00FF00);
  EXPECT_EQ(device_->Present(nullptr, nullptr, 0, nullptr), gfx::D3D_OK);
  EXPECT_EQ(Presented(16, 16)[0], 0xFF00FF00u);
}

TEST_F(GfxTest, ResetNeedsTheDefaultPoolReleasedAndRestoresDefaults) {
  Open(16, 16);
  gfx::Surface* rt = nullptr;
  ASSERT_EQ(device_->CreateRenderTarget(4, 4, gfx::D3DFMT_X8R8G8B8, 0, 0, false, &rt), gfx::D3D_OK);
  // A copy, because the size is changed below. params_ keeps the old one, so Lit, which reads its
  // size from there, does not fit this test after the reset.
  gfx::PresentParameters pp = params_;
  // The render target is still alive, so the reset is refused. Once it is released the same call
  // succeeds with a new size.
  EXPECT_EQ(device_->Reset(&pp), gfx::D3DERR_INVALIDCALL);
  rt->Release();
  // Changed from its default so that the check after the reset can tell a restored state from one
  // that was kept.
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE), gfx::D3D_OK);
  pp.backBufferWidth = 8;
  pp.backBufferHeight = 8;
  ASSERT_EQ(device_->Reset(&pp), gfx::D3D_OK);
  uint32_t v = 0;
  device_->GetRenderState(gfx::D3DRS_CULLMODE, &v);
  EXPECT_EQ(v, gfx::D3DCULL_CCW);
  gfx::SurfaceDesc d;
  // The back buffer is fetched anew, as a reset with another size calls for surfaces of that size.
  BackBuffer()->GetDesc(&d);
  EXPECT_EQ(d.width, 8u);
}

TEST_F(GfxTest, SurfacesOutliveTheDeviceSafely) {
  Open(16, 16);
  gfx::Surface* bb = nullptr;
  // Called directly and not through BackBuffer(), which gives its reference back at once. Here the
  // reference must last beyond the device.
  ASSERT_EQ(device_->GetBackBuffer(0, 0, gfx::D3DBACKBUFFER_TYPE_MONO, &bb), gfx::D3D_OK);
  gfx::Texture* tex = nullptr;
  ASSERT_EQ(device_->CreateTexture(4, 4, 0, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED, &tex), gfx::D3D_OK);
  // Zero levels ask for the full chain: 4 x 4, 2 x 2 and 1 x 1.
  EXPECT_EQ(tex->GetLevelCount(), 3u);
  gfx::Surface* level = nullptr;
  ASSERT_EQ(tex->GetSurfaceLevel(1, &level), gfx::D3D_OK);
  // The texture's own reference and the one from GetSurfaceLevel make two, and AddRef makes three.
  // A level therefore keeps the whole texture alive.
  EXPECT_EQ(level->AddRef(), 3u);  // shares the texture's count
  EXPECT_EQ(level->Release(), 2u);
  // Zero although a surface and a texture are still held: they do not count as references to the
  // device.
  EXPECT_EQ(device_->Release(), 0u);
  device_ = nullptr;
  // From here on the device is gone, and the objects must be able to free themselves without it.
  // The level gives back its share first, then the texture drops to zero.
  EXPECT_EQ(bb->Release(), 0u);
  EXPECT_EQ(level->Release(), 1u);
  EXPECT_EQ(tex->Release(), 0u);
}

}  // namespace
