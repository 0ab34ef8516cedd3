// Presenting only what changed, on a real X server (Xvfb, the x11 video
// driver, GLX with GLX_MESA_copy_sub_buffer under llvmpipe): what the window
// shows after every present must be exactly what a whole present shows.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>
#include <vector>

#include "engine/core/maths.h"
#include "platform/gfx/device/present_region.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "tests/support/sdl_events.h"
#include "tests/support/x_session.h"

// Last: Xlib's macros (None, Status, ...) must not meet the headers above.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

namespace gfx = platform::gfx;
namespace win = platform::window;
using testsupport::Screenshot;

namespace {

constexpr int kScreenWidth = 1024, kScreenHeight = 768;

// One X server for the whole program, up before SDL starts.
testsupport::XvfbDisplay* g_display = nullptr;

class XServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_display = new testsupport::XvfbDisplay(kScreenWidth, kScreenHeight);
    ASSERT_TRUE(g_display->ok());
    setenv("DISPLAY", g_display->name().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
  }
  void TearDown() override {
    delete g_display;
    g_display = nullptr;
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new XServerEnvironment);

struct Vertex {  // XYZRHW | DIFFUSE
  float x, y, z, rhw;
  uint32_t colour;
};
constexpr uint32_t kFvf = gfx::D3DFVF_XYZRHW | gfx::D3DFVF_DIFFUSE;

int Random(int n) { return engine::GetRandom(n); }
uint32_t RandomColour() {
  return 0xFF000000u | static_cast<uint32_t>(Random(255)) << 16 | static_cast<uint32_t>(Random(255)) << 8 |
         static_cast<uint32_t>(Random(255));
}

class GfxPresentTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(win::Initialise()); }

  void TearDown() override { Close(); }

  void Close() {
    gfx::detail::SetPresentWhole(false);
    if (backBuffer_) backBuffer_->Release();
    if (device_) {
      EXPECT_EQ(device_->Release(), 0u);
    }
    if (d3d_) d3d_->Release();
    if (window_) win::DestroyWindow(window_);
    backBuffer_ = nullptr;
    device_ = nullptr;
    d3d_ = nullptr;
    window_ = 0;
  }

  // A shown window of w x h at (x, y) and a device with a lockable back
  // buffer of bw x bh stretched over it.
  void Open(int x, int y, int w, int h, uint32_t bw, uint32_t bh) {
    win::WindowDesc desc;
    desc.style = win::WS_POPUP | win::WS_VISIBLE;
    desc.x = x;
    desc.y = y;
    desc.width = w;
    desc.height = h;
    window_ = win::CreateWindow(desc);
    ASSERT_NE(window_, 0);
    area_ = {x, y, w, h};
    d3d_ = gfx::CreateDirect3D();
    ASSERT_NE(d3d_, nullptr);
    gfx::PresentParameters pp;
    pp.backBufferWidth = bw;
    pp.backBufferHeight = bh;
    pp.backBufferFormat = gfx::D3DFMT_X8R8G8B8;
    pp.swapEffect = gfx::D3DSWAPEFFECT_COPY;
    pp.windowed = 1;
    pp.flags = gfx::D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    pp.presentationInterval = gfx::D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(
        d3d_->CreateDevice(0, gfx::D3DDEVTYPE_HAL, window_, gfx::D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device_),
        gfx::D3D_OK);
    ASSERT_EQ(device_->GetBackBuffer(0, 0, gfx::D3DBACKBUFFER_TYPE_MONO, &backBuffer_), gfx::D3D_OK);
    ASSERT_EQ(device_->SetFVF(kFvf), gfx::D3D_OK);
    bw_ = static_cast<int>(bw);
    bh_ = static_cast<int>(bh);
    PumpFor(300);  // mapped and exposed
    Present();
  }

  void PumpFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      win::Message m;
      while (win::PeekMessage(&m, 0, 0, 0, win::PM_REMOVE)) win::DispatchMessage(m);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  void Present() { ASSERT_EQ(device_->Present(nullptr, nullptr, 0, nullptr), gfx::D3D_OK); }

  // The window as the X server shows it, once every request has reached it.
  Screenshot Shown() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    EXPECT_TRUE(SDL_GetWindowWMInfo(testsupport::SdlWindowOf(window_), &info));
    XSync(info.info.x11.display, False);
    auto shot = testsupport::TakeScreenshot(*g_display);
    EXPECT_TRUE(shot.has_value());
    Screenshot out;
    if (!shot) return out;
    out.width = area_.w;
    out.height = area_.h;
    for (int y = 0; y < area_.h; ++y) {
      const uint8_t* row = &shot->rgb[(static_cast<size_t>(y + area_.y) * shot->width + area_.x) * 3];
      out.rgb.insert(out.rgb.end(), row, row + static_cast<size_t>(area_.w) * 3);
    }
    return out;
  }

  // What a present that draws and shows the whole window shows now.
  Screenshot ShownWhole() {
    gfx::detail::SetPresentWhole(true);
    Present();
    gfx::detail::SetPresentWhole(false);
    return Shown();
  }

  // The front buffer data: the window's pixels (without alpha), rows top down.
  std::vector<uint32_t> Front() {
    std::vector<uint32_t> pixels;
    gfx::Surface* s = nullptr;
    EXPECT_EQ(device_->CreateOffscreenPlainSurface(static_cast<uint32_t>(area_.w), static_cast<uint32_t>(area_.h),
                                                   gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_SYSTEMMEM, &s),
              gfx::D3D_OK);
    if (s == nullptr) return pixels;
    EXPECT_EQ(device_->GetFrontBufferData(0, s), gfx::D3D_OK);
    gfx::LockedRect lr;
    EXPECT_EQ(s->LockRect(&lr, nullptr, gfx::D3DLOCK_READONLY), gfx::D3D_OK);
    for (int y = 0; y < area_.h; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch);
      for (int x = 0; x < area_.w; ++x) pixels.push_back(row[x] & 0xFFFFFFu);
    }
    s->UnlockRect();
    s->Release();
    return pixels;
  }
  // One pixel of it (not a colour when it could not be read).
  uint32_t FrontAt(int x, int y) {
    const std::vector<uint32_t> front = Front();
    const size_t at = static_cast<size_t>(y) * area_.w + x;
    return at < front.size() ? front[at] : 0xFFFFFFFFu;
  }

  static int Differences(const Screenshot& a, const Screenshot& b) {
    if (a.width != b.width || a.height != b.height) return -1;
    int n = 0;
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) n += a.At(x, y) != b.At(x, y);
    }
    return n;
  }

  // A few dots through a lock whose writes the surface watches, or through
  // one that names each dot it writes (the two kinds of lock follow each
  // other in any order).
  void Dot() {
    gfx::LockedRect lr;
    const bool reported = Random(1) == 0;
    ASSERT_EQ(backBuffer_->LockRect(&lr, nullptr, reported ? gfx::kLockWritesReported : 0), gfx::D3D_OK);
    for (int i = Random(3); i >= 0; --i) {
      const int x = Random(bw_ - 1), y = Random(bh_ - 1);
      *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4) = RandomColour();
      if (reported) backBuffer_->ReportWrittenRect({x, y, x + 1, y + 1});
    }
    ASSERT_EQ(backBuffer_->UnlockRect(), gfx::D3D_OK);
  }

  gfx::Rect RandomRect(int most) {
    const int x = Random(bw_ - 1), y = Random(bh_ - 1);
    return gfx::Rect{x, y, std::min(bw_, x + 1 + Random(most)), std::min(bh_, y + 1 + Random(most))};
  }

  void ClearBox() {
    const gfx::Rect r = RandomRect(80);
    ASSERT_EQ(device_->Clear(1, &r, gfx::D3DCLEAR_TARGET, RandomColour(), 1.0f, 0), gfx::D3D_OK);
  }

  void Line() {
    const uint32_t c = RandomColour();
    const Vertex v[2] = {{static_cast<float>(Random(bw_ - 1)), static_cast<float>(Random(bh_ - 1)), 0, 1, c},
                         {static_cast<float>(Random(bw_ - 1)), static_cast<float>(Random(bh_ - 1)), 0, 1, c}};
    ASSERT_EQ(device_->DrawPrimitiveUP(gfx::D3DPT_LINELIST, 1, v, sizeof(Vertex)), gfx::D3D_OK);
  }

  void Box() {
    const gfx::Rect r = RandomRect(60);
    const uint32_t c = RandomColour();
    const float l = static_cast<float>(r.left), t = static_cast<float>(r.top);
    const float rr = static_cast<float>(r.right), b = static_cast<float>(r.bottom);
    const Vertex v[4] = {{l, t, 0, 1, c}, {rr, t, 0, 1, c}, {l, b, 0, 1, c}, {rr, b, 0, 1, c}};
    ASSERT_EQ(device_->DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), gfx::D3D_OK);
  }

  win::Handle window_ = 0;
  gfx::Direct3D* d3d_ = nullptr;
  gfx::Device* device_ = nullptr;
  gfx::Surface* backBuffer_ = nullptr;
  struct {
    int x, y, w, h;
  } area_{};
  int bw_ = 0, bh_ = 0;
};

struct Stretch {
  const char* name;
  int x, y, w, h;
  uint32_t bw, bh;
};

TEST_F(GfxPresentTest, AfterRandomDotsClearsLinesAndBoxesTheWindowShowsWhatAWholePresentShows) {
  const Stretch stretches[] = {
      {"640 x 480 over the screen", 0, 0, kScreenWidth, kScreenHeight, 640, 480},
      {"shrunk, at an offset", 100, 50, 301, 203, 640, 480},
  };
  for (const Stretch& s : stretches) {
    SCOPED_TRACE(s.name);
    engine::Randomize(7);
    Open(s.x, s.y, s.w, s.h, s.bw, s.bh);
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 40; ++i) {
        switch (Random(9)) {
          case 0: ClearBox(); break;
          case 1: Line(); break;
          case 2: Box(); break;
          default: Dot(); break;
        }
        Present();
      }
      if (round == 1) {
        // A gamma ramp changes every pixel of the window.
        gfx::GammaRamp ramp;
        for (int i = 0; i < 256; ++i) {
          ramp.red[i] = static_cast<uint16_t>((255 - i) * 257);
          ramp.green[i] = static_cast<uint16_t>(i * 257);
          ramp.blue[i] = static_cast<uint16_t>(i / 2 * 257);
        }
        device_->SetGammaRamp(0, 0, &ramp);
        Dot();
        Present();
      }
      const Screenshot partial = Shown();
      EXPECT_GT(partial.CountLit(), 0);
      EXPECT_EQ(Differences(partial, ShownWhole()), 0) << "after round " << round;
    }
    Close();
  }
}

TEST_F(GfxPresentTest, OnlyTheChangedPartIsShownUntilTheWindowIsExposed) {
  Open(0, 0, 640, 480, 640, 480);
  ASSERT_EQ(device_->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0), gfx::D3D_OK);
  Present();
  const Screenshot before = Shown();

  // Paint over part of the window behind the device's back: no expose.
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(testsupport::SdlWindowOf(window_), &info));
  Display* x = XOpenDisplay(g_display->name().c_str());
  ASSERT_NE(x, nullptr);
  GC gc = XCreateGC(x, info.info.x11.window, 0, nullptr);
  XSetForeground(x, gc, 0xFFFFFF);
  XFillRectangle(x, info.info.x11.window, gc, 10, 10, 50, 40);
  XSync(x, False);

  // A dot far from it: the paint stays, so only the dot's part was shown.
  gfx::LockedRect lr;
  ASSERT_EQ(backBuffer_->LockRect(&lr, nullptr, 0), gfx::D3D_OK);
  *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + 400 * lr.pitch + 500 * 4) = 0xFFFF0000u;
  ASSERT_EQ(backBuffer_->UnlockRect(), gfx::D3D_OK);
  Present();
  const Screenshot partial = Shown();
  EXPECT_EQ(partial.At(30, 30), 0xFFFFFFu);
  EXPECT_EQ(partial.At(500, 400), 0xFF0000u);
  EXPECT_EQ(partial.At(200, 200), before.At(200, 200));

  // An expose: the next present shows the whole window again.
  const uint32_t lost = testsupport::ContentsLostCount(window_);
  XClearArea(x, info.info.x11.window, 0, 0, 0, 0, True);
  XSync(x, False);
  for (int i = 0; i < 100 && testsupport::ContentsLostCount(window_) == lost; ++i) PumpFor(20);
  ASSERT_NE(testsupport::ContentsLostCount(window_), lost);
  Present();
  const Screenshot exposed = Shown();
  EXPECT_EQ(exposed.At(30, 30), before.At(30, 30));
  EXPECT_EQ(Differences(exposed, ShownWhole()), 0);
  XFreeGC(x, gc);
  XCloseDisplay(x);
}

// A frame that changes the whole window is shown by one swap; the dots of
// the frames after it are shown alone on top of it, and the front buffer
// data is what the window shows either way.
TEST_F(GfxPresentTest, AWholeChangeIsSwappedAndTheDotsAfterItShowOnTopOfIt) {
  Open(0, 0, 640, 480, 640, 480);
  engine::Randomize(3);
  for (const uint32_t colour : {0xFF102030u, 0xFF405060u, 0xFF708090u}) {
    ASSERT_EQ(device_->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, colour, 1.0f, 0), gfx::D3D_OK);
    Present();
    EXPECT_EQ(Shown().At(320, 240), colour & 0xFFFFFFu);
    EXPECT_EQ(FrontAt(320, 240), colour & 0xFFFFFFu);
    for (int i = 0; i < 3; ++i) {
      Dot();
      Present();
    }
    gfx::LockedRect lr;
    ASSERT_EQ(backBuffer_->LockRect(&lr, nullptr, gfx::kLockWritesReported), gfx::D3D_OK);
    *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + 240 * lr.pitch + 320 * 4) = 0xFFFF00FFu;
    backBuffer_->ReportWrittenRect({320, 240, 321, 241});
    ASSERT_EQ(backBuffer_->UnlockRect(), gfx::D3D_OK);
    Present();
    const Screenshot partial = Shown();
    EXPECT_EQ(partial.At(320, 240), 0xFF00FFu);
    EXPECT_EQ(FrontAt(320, 240), 0xFF00FFu);
    EXPECT_EQ(Differences(partial, ShownWhole()), 0);
  }
  Close();
}

// A window that takes the back buffer's pixels as they are is shown straight
// from the back buffer: a frame that changes most of it, then frames of a
// few pixels, each kept on top of the last; the front buffer data is what
// was presented even after the back buffer changed again; and a detour
// through a gamma ramp (drawn into the window's own buffers) comes back.
TEST_F(GfxPresentTest, StraightFromTheBackBufferEachFrameShowsOnTopOfTheLast) {
  Open(0, 0, 640, 480, 640, 480);
  engine::Randomize(5);
  const auto clear = [&](const gfx::Rect* r, uint32_t colour) {
    ASSERT_EQ(device_->Clear(r ? 1 : 0, r, gfx::D3DCLEAR_TARGET, colour, 1.0f, 0), gfx::D3D_OK);
  };
  clear(nullptr, 0xFF102030u);
  Present();
  const gfx::Rect most{20, 20, 620, 460};
  clear(&most, 0xFF405060u);
  Present();
  Screenshot shown = Shown();
  EXPECT_EQ(shown.At(10, 10), 0x102030u);
  EXPECT_EQ(shown.At(320, 240), 0x405060u);
  EXPECT_EQ(shown.At(630, 470), 0x102030u);
  const gfx::Rect few{300, 200, 303, 202};
  clear(&few, 0xFFFF00FFu);
  Present();
  shown = Shown();
  EXPECT_EQ(shown.At(301, 201), 0xFF00FFu);
  EXPECT_EQ(shown.At(320, 240), 0x405060u);
  EXPECT_EQ(shown.At(10, 10), 0x102030u);
  // Changed since the present: the front buffer still holds the frame shown.
  clear(nullptr, 0xFFFFFFFFu);
  EXPECT_EQ(FrontAt(301, 201), 0xFF00FFu);
  EXPECT_EQ(FrontAt(10, 10), 0x102030u);
  for (int i = 0; i < 20; ++i) {
    Dot();
    Present();
  }
  EXPECT_EQ(Differences(Shown(), ShownWhole()), 0);

  gfx::GammaRamp ramp;
  for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = static_cast<uint16_t>((255 - i) * 257);
  device_->SetGammaRamp(0, 0, &ramp);
  Present();
  EXPECT_EQ(Shown().At(10, 10), 0x000000u);
  for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = static_cast<uint16_t>(i * 257);
  device_->SetGammaRamp(0, 0, &ramp);
  Dot();
  Present();
  shown = Shown();
  EXPECT_EQ(shown.At(10, 10), 0xFFFFFFu);
  EXPECT_EQ(Differences(shown, ShownWhole()), 0);
  Close();
}

// A back buffer stretched over the window on the processor, from its copy
// in memory: dots drawn there and boxes drawn by the GPU (read back first)
// show on top of each other, and the front buffer data is the stretched
// picture the window shows, pixel for pixel.
TEST_F(GfxPresentTest, AStretchedBackBufferShowsDotsAndDrawsAndItsFrontBufferIsTheWindow) {
  Open(0, 0, kScreenWidth, kScreenHeight, 640, 480);
  engine::Randomize(11);
  for (int i = 0; i < 30; ++i) {
    if (i % 10 == 9) {
      Box();
    } else {
      Dot();
    }
    Present();
  }
  const Screenshot shown = Shown();
  EXPECT_GT(shown.CountLit(), 0);
  const std::vector<uint32_t> front = Front();
  ASSERT_EQ(front.size(), static_cast<size_t>(kScreenWidth) * kScreenHeight);
  int differences = 0;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      differences += front[static_cast<size_t>(y) * kScreenWidth + x] != shown.At(x, y);
    }
  }
  EXPECT_EQ(differences, 0);
  EXPECT_EQ(Differences(shown, ShownWhole()), 0);
  Close();
}

}  // namespace
