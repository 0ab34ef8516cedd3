// Basic 2D drawing on the real device: every command's pixels are read back
// from the surface it drew on.
#include "engine/graphics2d/basic2d.h"
#include "engine/graphics2d/basic2d_internal.h"
#include "engine/graphics2d/basic2d_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/startup.h"
#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "tests/support/display_fixture.h"
#include "tests/support/module_start.h"

namespace {

using namespace engine;
namespace gfx = platform::gfx;
namespace b2 = engine::basic2d;
namespace win = platform::window;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kRgb = 0x00FFFFFFu;

using Pixel = std::pair<int, int>;
using PixelSet = std::set<Pixel>;

using Image = testsupport::SurfaceImage;
constexpr auto ReadBack = testsupport::ReadSurface;

// Pixels whose colour (RGB of 32-bit pixels) differs from the background.
PixelSet Lit(const Image& image, uint32_t background = kBlack, uint32_t mask = kRgb) {
  PixelSet lit;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if ((image.at(x, y) & mask) != (background & mask)) lit.insert({x, y});
  return lit;
}

bool SurfaceIsLocked(gfx::Surface* surface) {
  gfx::LockedRect locked;
  if (gfx::Succeeded(surface->LockRect(&locked, nullptr, gfx::D3DLOCK_READONLY))) {
    surface->UnlockRect();
    return false;
  }
  return true;
}

// The display set-up module opens its device on a window of its own, as the
// engine window's start does, and the basic 2D module starts after it.
class Basic2DTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    // Surfaces on plain heap blocks: the sanitizer sees any pixel loop that
    // reaches past a surface.
    gfx::SetHeapPixelStore(true);
    window_ = testsupport::StartDisplayOnOwnWindow(kWidth, kHeight);
    ASSERT_NE(window_, 0);
    CoreData& core = Core();
    ASSERT_NE(core.backBufferSurface, nullptr);

    testsupport::StartModules({"basic2d"});
  }

  static void TearDownTestSuite() {
    gfx::SetHeapPixelStore(false);
    b2::Destructor();
    display::Destructor();
    win::DestroyWindow(window_);
  }

  void SetUp() override {
    ASSERT_NE(Device(), nullptr);
    b2::SetInk(0xFFFFFFFF, 0);
    b2::ClearScreen(kBlack);
  }

  void TearDown() override {
    // Drawing goes back to the screen, whatever the test made current.
    CoreData& core = Core();
    b2::UnlockBackBuffer();
    core.backBufferSurface = core.renderTargetSurface;
    core.currentBitmap = 0;
    core.displayWidth = kWidth;
    core.displayHeight = kHeight;
    Device()->SetRenderTarget(0, core.renderTargetSurface);
    b2::RefreshBackBufferFormat();
  }

  static gfx::Device* Device() { return display::GetDirect3DDevice(); }
  static gfx::Surface* Screen() { return Core().backBufferSurface; }

  // A lockable render target made the current drawing surface, as the
  // bitmap module makes a bitmap current.
  static gfx::Surface* MakeCurrentSurface(int width, int height, gfx::Format format) {
    gfx::Surface* surface = nullptr;
    if (gfx::Failed(Device()->CreateRenderTarget(width, height, format, gfx::D3DMULTISAMPLE_NONE, 0, true, &surface)))
      return nullptr;
    Device()->SetRenderTarget(0, surface);
    Core().backBufferSurface = surface;
    Core().currentBitmap = 1;
    return surface;
  }

  static inline win::Handle window_ = 0;
};

// ---- Colours ------------------------------------------------------------------

TEST_F(Basic2DTest, ColoursKeepTheLowEightBitsOfEachChannel) {
  struct Case {
    int red, green, blue;
    uint32_t colour;
  };
  const Case cases[] = {
      {0, 0, 0, 0xFF000000u},      {255, 128, 1, 0xFFFF8001u},      {300, 0, 0, 0xFF2C0000u},
      {-1, 256, 511, 0xFFFF00FFu}, {0x12, 0x34, 0x56, 0xFF123456u},
  };
  for (const Case& c : cases) {
    const uint32_t colour = b2::MakeColour(c.red, c.green, c.blue);
    EXPECT_EQ(colour, c.colour) << c.red << "," << c.green << "," << c.blue;
    EXPECT_EQ(b2::GetRedComponent(colour), c.red & 0xFF);
    EXPECT_EQ(b2::GetGreenComponent(colour), c.green & 0xFF);
    EXPECT_EQ(b2::GetBlueComponent(colour), c.blue & 0xFF);
  }
  EXPECT_EQ(b2::GetRedComponent(0x80FF4020u), 0xFF);
  EXPECT_EQ(b2::GetGreenComponent(0x80FF4020u), 0x40);
  EXPECT_EQ(b2::GetBlueComponent(0x80FF4020u), 0x20);

  b2::SetInk(0x11223344u, 0x55667788u);
  EXPECT_EQ(Core().inkColour, 0x11223344u);
  EXPECT_EQ(Core().backgroundInkColour, 0x55667788u);
}

TEST_F(Basic2DTest, ClearScreenFillsTheTargetAndResetsThePrintCursor) {
  Core().printCursorX = 7;
  Core().printCursorY = 9;
  b2::ClearScreen(0xFF336699u);
  EXPECT_EQ(Core().printCursorX, 0);
  EXPECT_EQ(Core().printCursorY, 0);
  const Image image = ReadBack(Screen());
  ASSERT_EQ(image.width, kWidth);
  ASSERT_EQ(image.height, kHeight);
  EXPECT_TRUE(Lit(image, 0xFF336699u).empty());
}

// ---- Dots and pixels ------------------------------------------------------------

TEST_F(Basic2DTest, DotsOnTheScreenAreBoundedByTheDisplaySize) {
  struct Case {
    int displayWidth, displayHeight, x, y;
    bool drawn;
  };
  const Case cases[] = {
      {kWidth, kHeight, 0, 0, true},
      {kWidth, kHeight, kWidth - 1, kHeight - 1, true},
      {kWidth, kHeight, -1, 0, false},
      {kWidth, kHeight, 0, -1, false},
      {kWidth, kHeight, kWidth, 0, false},
      {kWidth, kHeight, 0, kHeight, false},
      // A display smaller than the back buffer bounds the dots.
      {100, 50, 99, 49, true},
      {100, 50, 100, 0, false},
      {100, 50, 0, 50, false},
  };
  for (const Case& c : cases) {
    Core().displayWidth = c.displayWidth;
    Core().displayHeight = c.displayHeight;
    b2::ClearScreen(kBlack);
    b2::SetInk(0xFF20E040u, 0);
    b2::DrawDot(c.x, c.y);
    const Image image = ReadBack(Screen());
    const PixelSet expected = c.drawn ? PixelSet{{c.x, c.y}} : PixelSet{};
    EXPECT_EQ(Lit(image), expected) << "dot " << c.x << "," << c.y << " display " << c.displayWidth;
    if (c.drawn) {
      EXPECT_EQ(image.at(c.x, c.y), 0xFF20E040u);
    }
  }
}

TEST_F(Basic2DTest, DotsOnABitmapLargerThanTheDisplayAreBoundedByTheSurface) {
  gfx::Surface* bitmap = MakeCurrentSurface(800, 600, gfx::D3DFMT_X8R8G8B8);
  ASSERT_NE(bitmap, nullptr);
  struct Case {
    int x, y;
    bool drawn;
  };
  const Case cases[] = {{700, 550, true}, {799, 599, true}, {800, 0, false}, {0, 600, false}, {-1, 10, false}};
  for (const Case& c : cases) {
    b2::ClearScreen(kBlack);
    b2::DrawDotWithColour(c.x, c.y, 0xFF0000FFu);
    const PixelSet expected = c.drawn ? PixelSet{{c.x, c.y}} : PixelSet{};
    EXPECT_EQ(Lit(ReadBack(bitmap)), expected) << c.x << "," << c.y;
  }
  TearDown();
  bitmap->Release();
}

TEST_F(Basic2DTest, GetPixelColourOf32BitPixelsIsTheStoredValue) {
  b2::DrawDotWithColour(3, 4, 0x12345678u);
  EXPECT_EQ(ReadBack(Screen()).at(3, 4), 0x12345678u);
  EXPECT_EQ(b2::GetPixelColour(3, 4), 0x12345678u);

  b2::SetInk(0xFFABCDEFu, 0);
  b2::DrawDot(kWidth - 1, kHeight - 1);
  EXPECT_EQ(b2::GetPixelColour(kWidth - 1, kHeight - 1), 0xFFABCDEFu);

  b2::ClearScreen(0xFF445566u);
  for (const Pixel& p : {Pixel{-1, 0}, Pixel{0, -1}, Pixel{kWidth, 0}, Pixel{0, kHeight}})
    EXPECT_EQ(b2::GetPixelColour(p.first, p.second), 0u) << p.first << "," << p.second;
}

TEST_F(Basic2DTest, SixteenBitPixelsAreStoredAs565AndWidenedOnRead) {
  constexpr int kW16 = 200, kH16 = 100;
  gfx::Surface* bitmap = MakeCurrentSurface(kW16, kH16, gfx::D3DFMT_R5G6B5);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_EQ(b2::RefreshBackBufferFormat(), 2);
  struct Case {
    uint32_t colour;
    uint16_t stored;
    uint32_t read;
  };
  const Case cases[] = {
      {0xFFFFFFFFu, 0xFFFF, 0xFFFFFFFFu},  // 31 x 8.3 and 63 x 4.1 are limited to 255
      {0xFF808080u, 0x8410, 0xFF848384u},  // 16 x 8.3 = 132.8, 32 x 4.1 = 131.2
      {0xFF102030u, 0x1106, 0xFF102031u},  // 2 x 8.3, 8 x 4.1, 6 x 8.3 = 49.8
      {0x00FF0000u, 0xF800, 0xFFFF0000u},  // alpha is not stored; the read is opaque
      {0x00000000u, 0x0000, 0xFF000000u},
  };
  const Pixel places[] = {{5, 7}, {kW16 - 1, kH16 - 1}};
  for (const Case& c : cases) {
    for (const Pixel& p : places) {
      b2::ClearScreen(0);
      b2::DrawDotWithColour(p.first, p.second, c.colour);
      const Image image = ReadBack(bitmap);
      EXPECT_EQ(image.at(p.first, p.second), c.stored) << std::hex << c.colour;
      EXPECT_EQ(Lit(image, 0, 0xFFFF).size(), c.stored == 0 ? 0u : 1u);
      EXPECT_EQ(b2::GetPixelColour(p.first, p.second), c.read) << std::hex << c.colour;
    }
  }
  TearDown();
  bitmap->Release();
}

TEST_F(Basic2DTest, AScreenPixelSizeNeverWritesPastANarrowerSurface) {
  // The pixel size stays that of the 32-bit screen while a 16-bit surface is
  // current: dots must stay inside that surface's memory.
  constexpr int kW16 = 64, kH16 = 32;
  gfx::Surface* bitmap = MakeCurrentSurface(kW16, kH16, gfx::D3DFMT_R5G6B5);
  ASSERT_NE(bitmap, nullptr);
  b2::ClearScreen(0);
  for (int y = 0; y < kH16; ++y)
    for (int x = 0; x < kW16; ++x) b2::DrawDotWithColour(x, y, 0xFFFFFFFFu);
  EXPECT_EQ(b2::GetPixelColour(kW16 - 1, kH16 - 1), 0u);
  EXPECT_EQ(ReadBack(bitmap).at(0, 0), 0xFFFFu);
  TearDown();
  bitmap->Release();
}

// ---- The lock -------------------------------------------------------------------

TEST_F(Basic2DTest, AHeldLockSurvivesDotsAndReadsAndEndsWithUnlock) {
  b2::LockBackBuffer();
  ASSERT_TRUE(SurfaceIsLocked(Screen()));
  auto* bits = static_cast<uint8_t*>(b2::GetBackBufferPointer());
  const int32_t pitch = b2::GetBackBufferPitch();
  ASSERT_NE(bits, nullptr);
  ASSERT_GE(pitch, kWidth * 4);

  b2::SetInk(0xFF00FF00u, 0);
  b2::DrawDot(1, 1);
  b2::DrawDotWithColour(2, 1, 0xFFFF0000u);
  EXPECT_TRUE(SurfaceIsLocked(Screen()));
  uint32_t direct;
  std::memcpy(&direct, bits + pitch + 4, 4);
  EXPECT_EQ(direct, 0xFF00FF00u);
  const uint32_t written = 0xFF0000FFu;
  std::memcpy(bits + 2 * pitch + 12, &written, 4);
  EXPECT_EQ(b2::GetPixelColour(3, 2), written);
  EXPECT_TRUE(SurfaceIsLocked(Screen()));
  b2::LockBackBuffer();  // a second lock is no lock at all
  b2::UnlockBackBuffer();
  EXPECT_FALSE(SurfaceIsLocked(Screen()));
  b2::UnlockBackBuffer();  // nothing to give back

  EXPECT_EQ(Lit(ReadBack(Screen())), (PixelSet{{1, 1}, {2, 1}, {3, 2}}));
}

TEST_F(Basic2DTest, CirclesAndEllipsesAlwaysEndUnlocked) {
  b2::LockBackBuffer();
  b2::DrawCircle(50, 50, 5);
  EXPECT_FALSE(SurfaceIsLocked(Screen()));
  b2::LockBackBuffer();
  b2::DrawEllipse(100, 50, 8, 4);
  EXPECT_FALSE(SurfaceIsLocked(Screen()));
  b2::DrawCircle(150, 50, 5);
  EXPECT_FALSE(SurfaceIsLocked(Screen()));
  EXPECT_FALSE(Lit(ReadBack(Screen())).empty());
}

TEST_F(Basic2DTest, ASurfaceLockedElsewhereIsLeftAlone) {
  gfx::LockedRect locked;
  ASSERT_TRUE(gfx::Succeeded(Screen()->LockRect(&locked, nullptr, 0)));
  b2::DrawDot(10, 10);
  EXPECT_EQ(b2::GetPixelColour(10, 10), 0u);
  b2::DrawCircle(30, 30, 4);
  b2::DrawEllipse(30, 30, 4, 6);
  b2::LockBackBuffer();
  EXPECT_EQ(b2::GetPixelColour(10, 10), 0u);
  Screen()->UnlockRect();
  b2::UnlockBackBuffer();
  EXPECT_TRUE(Lit(ReadBack(Screen())).empty());
  EXPECT_FALSE(SurfaceIsLocked(Screen()));
}

// ---- Circles and ellipses -------------------------------------------------------

// The eight mirror images of the first-octant points (a, b) about (cx, cy).
PixelSet EightWays(int cx, int cy, const std::vector<Pixel>& octant) {
  PixelSet set;
  for (auto [a, b] : octant) {
    for (const Pixel& p : {Pixel{cx + a, cy + b}, Pixel{cx + b, cy + a}, Pixel{cx + b, cy - a}, Pixel{cx + a, cy - b},
                           Pixel{cx - a, cy - b}, Pixel{cx - b, cy - a}, Pixel{cx - b, cy + a}, Pixel{cx - a, cy + b}})
      if (p.first >= 0 && p.second >= 0 && p.first < kWidth && p.second < kHeight) set.insert(p);
  }
  return set;
}

TEST_F(Basic2DTest, CirclesAreTheEightWayMidpointOutline) {
  // First-octant steps of d = 1 - r; d += 2x, or d += 2(x - y) with y - 1.
  const std::vector<Pixel> radius10 = {{0, 10}, {1, 10}, {2, 10}, {3, 10}, {4, 10}, {5, 9}, {6, 9}, {7, 8}, {8, 8}};
  struct Case {
    int cx, cy, radius;
    PixelSet expected;
  };
  const Case cases[] = {
      {40, 30, 0, {{40, 30}}},
      {40, 30, 1, {{41, 30}, {39, 30}, {40, 31}, {40, 29}}},
      {100, 80, 10, EightWays(100, 80, radius10)},
      {3, 2, 10, EightWays(3, 2, radius10)},  // cut by the top and left edges
      {kWidth - 2, kHeight - 3, 10, EightWays(kWidth - 2, kHeight - 3, radius10)},
  };
  for (const Case& c : cases) {
    b2::ClearScreen(kBlack);
    b2::SetInk(0xFFFFC000u, 0);
    b2::DrawCircle(c.cx, c.cy, c.radius);
    const Image image = ReadBack(Screen());
    EXPECT_EQ(Lit(image), c.expected) << "circle " << c.cx << "," << c.cy << " r " << c.radius;
    for (const Pixel& p : c.expected) EXPECT_EQ(image.at(p.first, p.second), 0xFFFFC000u);
  }
}

TEST_F(Basic2DTest, AFlatEllipseLeavesOutItsCentre) {
  b2::DrawEllipse(50, 20, 10, 0);
  PixelSet expected;
  for (int x = 40; x <= 60; ++x)
    if (x != 50) expected.insert({x, 20});
  EXPECT_EQ(Lit(ReadBack(Screen())), expected);
}

TEST_F(Basic2DTest, EllipsesAreAChainOfNeighbouringPixels) {
  struct Case {
    int cx, cy, rx, ry;
  };
  const Case cases[] = {{200, 150, 40, 12}, {200, 150, 9, 30}, {200, 150, 25, 25}};
  for (const Case& c : cases) {
    b2::ClearScreen(kBlack);
    b2::DrawEllipse(c.cx, c.cy, c.rx, c.ry);
    const PixelSet lit = Lit(ReadBack(Screen()));
    SCOPED_TRACE(testing::Message() << "ellipse " << c.rx << " x " << c.ry);
    ASSERT_FALSE(lit.empty());
    // The sweep reaches the full width; from its first step on, the height
    // offset is already truncated below the radius, so the top and bottom
    // rows lie one pixel inside.
    for (const Pixel& p : {Pixel{c.cx + c.rx, c.cy}, Pixel{c.cx - c.rx, c.cy}, Pixel{c.cx, c.cy + c.ry - 1},
                           Pixel{c.cx, c.cy - c.ry + 1}})
      EXPECT_TRUE(lit.count(p)) << p.first << "," << p.second;
    for (const Pixel& p : {Pixel{c.cx, c.cy}, Pixel{c.cx, c.cy + c.ry}, Pixel{c.cx, c.cy - c.ry}})
      EXPECT_FALSE(lit.count(p)) << p.first << "," << p.second;

    // One 8-connected chain, mirrored about both axes, lying on the curve.
    PixelSet reached{*lit.begin()};
    std::vector<Pixel> todo{*lit.begin()};
    while (!todo.empty()) {
      const Pixel p = todo.back();
      todo.pop_back();
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const Pixel q{p.first + dx, p.second + dy};
          if (lit.count(q) && reached.insert(q).second) todo.push_back(q);
        }
    }
    EXPECT_EQ(reached.size(), lit.size());
    for (const auto& [x, y] : lit) {
      EXPECT_TRUE(lit.count({2 * c.cx - x, y}) && lit.count({x, 2 * c.cy - y})) << x << "," << y;
      const auto f = [&](double px, double py) { return (px * px) / (c.rx * c.rx) + (py * py) / (c.ry * c.ry); };
      const double ax = std::abs(x - c.cx), ay = std::abs(y - c.cy);
      EXPECT_LE(f(std::max(ax - 1, 0.0), std::max(ay - 1, 0.0)), 1.0) << x << "," << y;
      EXPECT_GE(f(ax + 1, ay + 1), 1.0) << x << "," << y;
    }
  }
}

// The first-octant points of the circle walk (d = 1 - r; d += 2x, or
// d += 2(x - y) with y - 1), walked in full: for radii the test can afford.
std::vector<Pixel> WalkedOctant(int radius) {
  std::vector<Pixel> octant;
  int x = 0, y = radius, d = 1 - radius;
  octant.push_back({x, y});
  while (y > x) {
    if (d < 0) {
      d += 2 * x;
    } else {
      d += 2 * (x - y);
      --y;
    }
    ++x;
    octant.push_back({x, y});
  }
  return octant;
}

// What an outline may cost, counted where the work is done: the steps its
// walk takes and the points it hands to the pixel writer follow the
// surface, never the radius. A circle's walk takes at most the columns of
// four spans of the surface's width or height, and hands eight points of
// each to the writer; an ellipse's sweep takes its 2000 targets and, toward
// each, only the steps whose four points share both offsets with the
// surface, at most as many in all as the circle's columns.
constexpr uint64_t kOutlineStepBound = 2000 + 2 * (kWidth + kHeight);
constexpr uint64_t kOutlinePointBound = 8 * 2 * (kWidth + kHeight);

struct OutlineWork {
  uint64_t steps, points;
};

template <class Draw>
OutlineWork WorkOf(Draw draw) {
  b2::State().outlineSteps = 0;
  b2::State().pointsVisited = 0;
  draw();
  return {b2::State().outlineSteps, b2::State().pointsVisited};
}

// Outlines whose arcs cross the surface, at two sizes ten times apart: the
// work stays within the surface's bound at both (a walk along the whole
// outline takes some 1 and 10 million steps there, whatever it draws).
TEST_F(Basic2DTest, OutlinesCostFollowsTheSurfaceNotTheRadius) {
  b2::SetInk(0xFFFFFFFFu, 0);
  const struct {
    const char* what;
    void (*draw)(int32_t);
  } cases[] = {
      {"circle touching row 240", [](int32_t r) { b2::DrawCircle(320, 240 - r, r); }},
      {"circle around the surface", [](int32_t r) { b2::DrawCircle(320, 240, r); }},
      {"circle left of the surface", [](int32_t r) { b2::DrawCircle(-r + 200, 240, r); }},
      {"ellipse touching row 240", [](int32_t r) { b2::DrawEllipse(320, 240 - r, r, r); }},
      {"flat ellipse crossing the surface", [](int32_t r) { b2::DrawEllipse(320, 240, 0, r); }},
      {"ellipse around the surface", [](int32_t r) { b2::DrawEllipse(320, 240, r, r / 2); }},
  };
  for (const auto& c : cases) {
    b2::ClearScreen(kBlack);
    for (int32_t size : {1000000, 10000000}) {
      const OutlineWork work = WorkOf([&] { c.draw(size); });
      EXPECT_LE(work.steps, kOutlineStepBound) << c.what << " of size " << size;
      EXPECT_LE(work.points, kOutlinePointBound) << c.what << " of size " << size;
    }
  }
}

// Outlines whose radius or centre lies far off the surface: drawing costs
// what the surface's pixels cost (each call returns at once), and the
// pixels on the surface are those of the whole outline.
TEST_F(Basic2DTest, OutlinesFarOffTheSurfaceDrawOnlyTheirVisiblePart) {
  constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
  PixelSet row240, column320, column320Top;
  for (int x = 0; x < kWidth; ++x) row240.insert({x, 240});
  for (int y = 0; y < kHeight; ++y) column320.insert({320, y});
  for (int y = 0; y < 240; ++y) column320Top.insert({320, y});
  struct Case {
    const char* what;
    void (*draw)();
    PixelSet expected;
  };
  const Case cases[] = {
      // An arc of a circle as wide as the surface crosses it: the walk is
      // still on its top row there, so that row is drawn and nothing else.
      {"circle of the largest radius touching row 240", [] { b2::DrawCircle(320, 240 - kMax, kMax); }, row240},
      {"circle of the largest radius around the surface", [] { b2::DrawCircle(320, 240, kMax); }, {}},
      {"circle of the smallest radius", [] { b2::DrawCircle(320, 240, kMin); }, {}},
      {"circle centred far off the surface", [] { b2::DrawCircle(kMin, kMax, 5); }, {}},
      // A flat ellipse walks its height offset one row at a time from the
      // radius down: on the surface that is the column above its bottom.
      {"ellipse of the largest height", [] { b2::DrawEllipse(320, 240 - kMax, 0, kMax); }, column320Top},
      // From -2^31 the walk passes every offset up through 0: the centre's
      // column, both ways.
      {"ellipse of the smallest height", [] { b2::DrawEllipse(320, 240, 0, kMin); }, column320},
      {"ellipse of the largest radii", [] { b2::DrawEllipse(320, 240, kMax, kMax); }, {}},
      {"ellipse of the smallest radii", [] { b2::DrawEllipse(kMax, kMin, kMin, kMin); }, {}},
  };
  for (const Case& c : cases) {
    b2::ClearScreen(kBlack);
    b2::SetInk(0xFFFFFFFFu, 0);
    const OutlineWork work = WorkOf(c.draw);
    EXPECT_LE(work.steps, kOutlineStepBound) << c.what;
    EXPECT_LE(work.points, kOutlinePointBound) << c.what;
    EXPECT_EQ(Lit(ReadBack(Screen())), c.expected) << c.what;
    EXPECT_FALSE(SurfaceIsLocked(Screen())) << c.what;
  }

  // A circle of radius 3000 whose centre lies left of the surface: its arc
  // across the surface is the walked outline, pixel for pixel.
  b2::ClearScreen(kBlack);
  b2::DrawCircle(-2800, 200, 3000);
  EXPECT_EQ(Lit(ReadBack(Screen())), EightWays(-2800, 200, WalkedOctant(3000)));
}

// ---- Lines, boxes, gradients ------------------------------------------------------

TEST_F(Basic2DTest, LinesLeaveOutTheirLastPixel) {
  struct Case {
    int x1, y1, x2, y2;
    PixelSet expected;
  };
  const Case cases[] = {
      {2, 5, 8, 5, {{2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}}},
      {8, 5, 2, 5, {{8, 5}, {7, 5}, {6, 5}, {5, 5}, {4, 5}, {3, 5}}},
      {3, 1, 3, 6, {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}}},
      {0, 0, 4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {10, 10, 10, 10, {}},
  };
  for (const Case& c : cases) {
    b2::ClearScreen(kBlack);
    b2::SetInk(0xFF40A0FFu, 0);
    b2::DrawLine(c.x1, c.y1, c.x2, c.y2);
    const Image image = ReadBack(Screen());
    EXPECT_EQ(Lit(image), c.expected) << "line " << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
    for (const Pixel& p : c.expected) EXPECT_EQ(image.at(p.first, p.second) & kRgb, 0x40A0FFu);
  }
}

TEST_F(Basic2DTest, LinesAndBoxesDoNotBlend) {
  // The gradient box leaves alpha blending on; a transparent ink still draws
  // its colour unchanged.
  b2::DrawGradientBox(0, 0, 4, 4, 0xFF808080u, 0xFF808080u, 0xFF808080u, 0xFF808080u);
  b2::SetInk(0x00123456u, 0);
  b2::DrawLine(20, 20, 30, 20);
  b2::DrawBox(10, 40, 30, 45);
  const Image image = ReadBack(Screen());
  EXPECT_EQ(image.at(20, 20) & kRgb, 0x123456u);
  EXPECT_EQ(image.at(29, 20) & kRgb, 0x123456u);
  EXPECT_EQ(image.at(10, 40) & kRgb, 0x123456u);
  EXPECT_EQ(image.at(29, 44) & kRgb, 0x123456u);
}

TEST_F(Basic2DTest, BoxesFillExactlyTheirPixels) {
  struct Case {
    int left, top, right, bottom;
  };
  const Case cases[] = {{10, 20, 30, 25}, {0, 0, 1, 1}, {kWidth - 3, kHeight - 2, kWidth, kHeight}, {5, 5, 5, 9}};
  for (const Case& c : cases) {
    b2::ClearScreen(kBlack);
    b2::SetInk(0xFF8040C0u, 0);
    b2::DrawBox(c.left, c.top, c.right, c.bottom);
    PixelSet expected;
    for (int y = c.top; y < c.bottom; ++y)
      for (int x = c.left; x < c.right; ++x) expected.insert({x, y});
    const Image image = ReadBack(Screen());
    EXPECT_EQ(Lit(image), expected) << "box " << c.left << "," << c.top << "," << c.right << "," << c.bottom;
    for (const Pixel& p : expected) EXPECT_EQ(image.at(p.first, p.second) & kRgb, 0x8040C0u);
  }
}

TEST_F(Basic2DTest, GradientBoxesBlendTheirCornerColours) {
  // Corners: colour 1 bottom left, 2 top left, 3 bottom right, 4 top right.
  constexpr int x1 = 20, y1 = 30, x2 = 52, y2 = 62;  // 32 x 32
  b2::DrawGradientBox(x1, y1, x2, y2, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu);
  const Image image = ReadBack(Screen());
  PixelSet box;
  for (int y = y1; y < y2; ++y)
    for (int x = x1; x < x2; ++x) box.insert({x, y});
  EXPECT_EQ(Lit(image), box);

  // The last pixel centres lie 31/32 of the way from the top-left corner.
  struct Corner {
    int x, y;
    int red, green, blue;
  };
  const Corner corners[] = {
      {x1, y1, 0, 255, 0},          // colour 2 itself
      {x2 - 1, y1, 247, 255, 247},  // toward colour 4 along the top
      {x1, y2 - 1, 247, 8, 0},      // toward colour 1 down the left
      {x2 - 1, y2 - 1, 0, 8, 247},  // toward colour 3 along the diagonal
  };
  for (const Corner& c : corners) {
    const uint32_t v = image.at(c.x, c.y);
    SCOPED_TRACE(testing::Message() << "corner " << c.x << "," << c.y << " = " << std::hex << v);
    EXPECT_NEAR(static_cast<int>((v >> 16) & 0xFF), c.red, 2);
    EXPECT_NEAR(static_cast<int>((v >> 8) & 0xFF), c.green, 2);
    EXPECT_NEAR(static_cast<int>(v & 0xFF), c.blue, 2);
  }
}

// ---- Screen-area copies ----------------------------------------------------------

uint32_t PatternAt(int x, int y) { return 0xFF000000u | (static_cast<uint32_t>(x) << 10) | static_cast<uint32_t>(y); }

void FillPattern(gfx::Surface* surface) {
  gfx::LockedRect locked;
  ASSERT_TRUE(gfx::Succeeded(surface->LockRect(&locked, nullptr, 0)));
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t v = PatternAt(x, y);
      std::memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(locked.pitch) * y + 4 * x, &v, 4);
    }
  surface->UnlockRect();
}

TEST_F(Basic2DTest, CopyScreenAreaCopiesOverlappingAndClippedAreas) {
  struct Case {
    int dx, dy, w, h, sx, sy;
    int copiedW, copiedH;  // the part of the source inside the surface
  };
  const Case cases[] = {
      {5, 3, 20, 10, 0, 0, 20, 10},                               // overlapping, down and right
      {0, 0, 20, 10, 5, 3, 20, 10},                               // overlapping, up and left
      {0, 0, kWidth, kHeight - 16, 0, 16, kWidth, kHeight - 16},  // the print surface's scroll
      {0, 100, 50, 20, kWidth - 10, 0, 10, 20},                   // past the right edge
      {300, 0, 10, 40, 0, kHeight - 15, 10, 15},                  // past the bottom edge
  };
  for (const Case& c : cases) {
    FillPattern(Screen());
    b2::CopyScreenArea(c.dx, c.dy, c.w, c.h, c.sx, c.sy);
    const Image image = ReadBack(Screen());
    SCOPED_TRACE(testing::Message() << "copy to " << c.dx << "," << c.dy << " from " << c.sx << "," << c.sy);
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const bool inside = x >= c.dx && x < c.dx + c.copiedW && y >= c.dy && y < c.dy + c.copiedH;
        const uint32_t expected = inside ? PatternAt(x - c.dx + c.sx, y - c.dy + c.sy) : PatternAt(x, y);
        if ((image.at(x, y) & kRgb) != (expected & kRgb) && ++wrong <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " is " << image.at(x, y) << " not " << expected;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// ---- Device loss --------------------------------------------------------------------

TEST_F(Basic2DTest, DrawingWorksAgainAfterTheDeviceIsLostAndReset) {
  // A lock held across the loss is given back before the device goes.
  gfx::Surface* old = Screen();
  old->AddRef();
  b2::LockBackBuffer();
  gfx::SimulateDeviceLoss(true, true);
  display::PresentDisplay();
  gfx::SimulateDeviceLoss(false, false);
  EXPECT_FALSE(SurfaceIsLocked(old));
  old->Release();
  ASSERT_NE(Device(), nullptr);
  ASSERT_NE(Screen(), nullptr);
  EXPECT_FALSE(SurfaceIsLocked(Screen()));

  b2::ClearScreen(kBlack);
  b2::SetInk(0xFFFF00FFu, 0);
  b2::DrawLine(10, 10, 14, 10);
  b2::DrawDot(20, 20);
  b2::DrawBox(30, 30, 32, 31);
  EXPECT_EQ(Lit(ReadBack(Screen())), (PixelSet{{10, 10}, {11, 10}, {12, 10}, {13, 10}, {20, 20}, {30, 30}, {31, 30}}));
  b2::LockBackBuffer();
  EXPECT_TRUE(SurfaceIsLocked(Screen()));
  EXPECT_EQ(b2::GetPixelColour(20, 20), 0xFFFF00FFu);
  b2::UnlockBackBuffer();
}

TEST_F(Basic2DTest, AModeChangeTo16BitsRecomputesThePixelSize) {
  display::SetFullScreenDisplay();
  display::ChangeDisplayMode(kWidth, kHeight, 16);
  gfx::SurfaceDesc desc;
  ASSERT_NE(Screen(), nullptr);
  ASSERT_TRUE(gfx::Succeeded(Screen()->GetDesc(&desc)));
  EXPECT_EQ(desc.format, gfx::D3DFMT_R5G6B5);

  b2::ClearScreen(kBlack);
  b2::DrawDotWithColour(7, 9, 0xFFFFFFFFu);
  b2::SetInk(0xFF808080u, 0);
  b2::DrawDot(kWidth - 1, kHeight - 1);
  const Image image = ReadBack(Screen());
  EXPECT_EQ(image.at(7, 9), 0xFFFFu);
  EXPECT_EQ(image.at(kWidth - 1, kHeight - 1), 0x8410u);
  EXPECT_EQ(Lit(image, 0, 0xFFFF).size(), 2u);
  EXPECT_EQ(b2::GetPixelColour(7, 9), 0xFFFFFFFFu);
  EXPECT_EQ(b2::GetPixelColour(kWidth - 1, kHeight - 1), 0xFF848384u);
  EXPECT_EQ(b2::RefreshBackBufferFormat(), 2);

  display::ChangeDisplayMode(kWidth, kHeight, 32);
  display::SetWindowedDisplay();
  ASSERT_NE(Screen(), nullptr);
  EXPECT_EQ(b2::RefreshBackBufferFormat(), 4);
}

}  // namespace
