// The bitmap module on the real device: the drawing target, copies, pixel
// operations, files, memory-block exchange, device loss and error numbers.
#include "engine/graphics2d/bitmap.h"
#include "engine/graphics2d/bitmap_internal.h"
#include "engine/graphics2d/bitmap_module.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <array>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/errors.h"
#include "engine/core/startup.h"
#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"
#include "engine/graphics2d/basic2d.h"
#include "engine/graphics2d/basic2d_module.h"
#include "engine/graphics2d/text.h"
#include "engine/graphics2d/text_internal.h"
#include "engine/graphics2d/text_module.h"
#include "platform/gfx/gfx.h"
#include "platform/imagefile/imagefile.h"
#include "platform/window/window.h"
#include "tests/support/display_fixture.h"
#include "tests/support/module_start.h"

namespace {

using namespace engine;
namespace gfx = platform::gfx;
namespace b2 = engine::basic2d;
namespace bm = engine::bitmap;
namespace win = platform::window;

// The display is made smaller than the 320 x 200 bitmap of the first test, so a dot at x = 319
// lies inside that bitmap and beyond the screen.
constexpr int kWidth = 240;
constexpr int kHeight = 180;

using Image = testsupport::SurfaceImage;
constexpr auto ReadBack = testsupport::ReadSurface;

// Writes pixels (a function of x, y) into a surface.
template <typename F>
void Fill(gfx::Surface* surface, F colour) {
  // A failing ASSERT returns from this helper alone. The calling test runs on, with the surface
  // unfilled.
  gfx::SurfaceDesc desc;
  ASSERT_TRUE(gfx::Succeeded(surface->GetDesc(&desc)));
  gfx::LockedRect locked;
  ASSERT_TRUE(gfx::Succeeded(surface->LockRect(&locked, nullptr, 0)));
  for (uint32_t y = 0; y < desc.height; ++y)
    for (uint32_t x = 0; x < desc.width; ++x) {
      const uint32_t value = colour(static_cast<int>(x), static_cast<int>(y));
      // Rows lie pitch bytes apart, which may be more than 4 * width, so the row offset has to
      // come from the pitch. Four bytes go out per pixel, so the surface must be a 32-bit one;
      // FillWords below serves 16-bit surfaces.
      memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(locked.pitch) * y + 4 * x, &value, 4);
    }
  surface->UnlockRect();
}

// Starts from an empty table, so hooks already in it are dropped and a device reset reaches just
// the three modules set here.
void FillOnlyBitmapAndScreen(display::RefreshHookTable& table) {
  table = display::RefreshHookTable{};
  table.places[0] = text::RefreshD3D;
  table.places[1] = b2::RefreshD3D;
  table.places[7] = bm::RefreshD3D;
}

class BitmapTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    // Surfaces on plain heap blocks: the sanitizer sees any pixel loop that
    // reaches past a surface.
    gfx::SetHeapPixelStore(true);
    window_ = testsupport::StartDisplayOnOwnWindow(kWidth, kHeight);
    ASSERT_NE(window_, 0);
    testsupport::SetRefreshHooks(FillOnlyBitmapAndScreen);
    testsupport::StartModules({"basic2d", "bitmap"});
  }
  // Modules go down in the reverse of their start: bitmap before basic2d, then the display they
  // both draw on, and the window last.
  static void TearDownTestSuite() {
    gfx::SetHeapPixelStore(false);
    bm::Destructor();
    b2::Destructor();
    display::Destructor();
    win::DestroyWindow(window_);
  }
  // Brings every test to the same start: bitmaps 1 to 4 gone, the screen current and black, no
  // error on record. BitmapExist is asked first because deleting a missing bitmap records error
  // 1002. The screen is made current before the clear, since drawing goes to the current bitmap,
  // and the error is zeroed last so that nothing raised here reaches the test.
  void SetUp() override {
    for (int n = 1; n <= 4; ++n)
      if (bm::BitmapExist(n)) bm::DeleteBitmap(n);
    bm::SetCurrentBitmap(0);
    b2::SetInk(0xFFFFFFFFu, 0);
    b2::ClearScreen(0xFF000000u);
    EngineErrorRecord().currentError = 0;
  }
  // Reads the one error record that all modules share. A number stays there until it is
  // overwritten, so a test that provokes errors zeroes the record itself between checks.
  static int Error() { return EngineErrorRecord().currentError; }
  // The surface of bitmap n (made current for the look-up, then 0 again).
  static gfx::Surface* SurfaceOf(int n) {
    // Making a bitmap current puts its surface into the core record, which is where it is picked
    // up. The screen is current afterwards even if bitmap n was current before the call, so a test
    // that goes on drawing into n must select it again. No reference is added to the pointer: it
    // is good only as long as the bitmap lives.
    bm::SetCurrentBitmap(n);
    gfx::Surface* surface = Core().backBufferSurface;
    bm::SetCurrentBitmap(0);
    return surface;
  }
  static inline win::Handle window_ = 0;
};

TEST_F(BitmapTest, NewBitmapIsTheDrawingTargetUntilTheScreenIsMadeCurrent) {
  bm::CreateBitmap(1, 320, 200);
  EXPECT_EQ(bm::GetCurrentBitmap(), 1);
  EXPECT_EQ(Core().currentBitmap, 1);
  EXPECT_EQ(bm::GetCurrentBitmapWidth(), 320);
  EXPECT_EQ(bm::GetCurrentBitmapHeight(), 200);
  EXPECT_EQ(bm::GetBitmapDepth(1), 32);
  gfx::Surface* surface = Core().backBufferSurface;
  // Must hold before the pixel checks: if both pointers were the same surface, the later check
  // that the screen is untouched would mean nothing.
  ASSERT_NE(surface, Core().renderTargetSurface);
  const Image cleared = ReadBack(surface);
  ASSERT_EQ(cleared.width, 320);
  EXPECT_EQ(cleared.at(5, 5), 0x00000000u);  // cleared to 0, alpha included
  // Beyond the narrower display, inside the bitmap.
  b2::DrawDotWithColour(319, 10, 0xFF00FF00u);
  b2::DrawDotWithColour(3, 4, 0xFFFF0000u);
  const Image drawn = ReadBack(surface);
  EXPECT_EQ(drawn.at(319, 10) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(drawn.at(3, 4) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(ReadBack(Core().renderTargetSurface).at(3, 4) & 0xFFFFFF, 0u);  // the screen untouched

  bm::SetCurrentBitmap(0);
  EXPECT_EQ(bm::GetCurrentBitmap(), 0);
  EXPECT_EQ(Core().backBufferSurface, Core().renderTargetSurface);
  b2::DrawDotWithColour(7, 8, 0xFF0000FFu);
  EXPECT_EQ(ReadBack(Core().renderTargetSurface).at(7, 8) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(ReadBack(surface).at(7, 8) & 0xFFFFFF, 0u);
  gfx::Surface* target = nullptr;
  // Asks the device itself, because the core record could name the screen while the device still
  // drew into bitmap 1. GetRenderTarget adds a reference, which the Release below gives back.
  ASSERT_TRUE(gfx::Succeeded(display::GetDirect3DDevice()->GetRenderTarget(0, &target)));
  EXPECT_EQ(target, Core().renderTargetSurface);
  target->Release();

  // Deleting the current bitmap gives the screen back.
  bm::SetCurrentBitmap(1);
  bm::DeleteBitmap(1);
  EXPECT_EQ(bm::GetCurrentBitmap(), 0);
  EXPECT_EQ(bm::BitmapExist(1), 0);
  EXPECT_EQ(Core().backBufferSurface, Core().renderTargetSurface);
}

TEST_F(BitmapTest, ScreenBitmapHasTheDisplaySize) {
  // Number 0 is the screen: it exists without a CreateBitmap call and takes its size from the
  // display.
  EXPECT_EQ(bm::BitmapExist(0), 1);
  EXPECT_EQ(bm::GetBitmapWidth(0), kWidth);
  EXPECT_EQ(bm::GetBitmapHeight(0), kHeight);
  EXPECT_EQ(bm::GetBitmapDepth(0), 32);
  EXPECT_EQ(bm::CurrentBitmapExist(), 1);
}

// 1001 stands for a number the command refuses outright: 0 for create and delete, a negative one
// for create, 22000001, or a copy onto itself. 1002 stands for a usable number with no bitmap
// behind it, and 1003 for a file that cannot be loaded. The numbers used as missing rely on SetUp
// having deleted 1 to 4.
TEST_F(BitmapTest, ErrorNumbers) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*call)();
    int error;
  };
  const Case cases[] = {
      {"delete 0", [] { bm::DeleteBitmap(0); }, 1001},
      {"delete missing", [] { bm::DeleteBitmap(9); }, 1002},
      {"delete beyond", [] { bm::DeleteBitmap(22000001); }, 1001},
      {"create 0", [] { bm::CreateBitmap(0, 10, 10); }, 1001},
      {"create negative", [] { bm::CreateBitmap(-2, 10, 10); }, 1001},
      {"copy to itself", [] { bm::CopyBitmap(0, 0); }, 1001},
      {"copy from missing", [] { bm::CopyBitmap(7, 0); }, 1002},
      {"copy to missing", [] { bm::CopyBitmap(0, 7); }, 1002},
      {"copy from beyond", [] { bm::CopyBitmap(22000001, 0); }, 1001},
      {"rect from missing", [] { bm::CopyBitmapRect(7, 0, 0, 1, 1, 0, 0, 0, 1, 1); }, 1002},
      {"width beyond", [] { (void)bm::GetBitmapWidth(22000001); }, 1001},
      {"height missing", [] { (void)bm::GetBitmapHeight(5); }, 1002},
      {"exist beyond", [] { (void)bm::BitmapExist(22000001); }, 1001},
      {"current missing", [] { bm::SetCurrentBitmap(3); }, 1002},
      {"mirror missing", [] { bm::MirrorBitmap(3); }, 1002},
      {"fade beyond", [] { bm::FadeBitmap(22000001, 5); }, 1001},
      {"load missing file", [] { bm::LoadBitmap("/nonexistent/picture.png", 2); }, 1003},
      {"load beyond", [] { bm::LoadBitmap("x.png", 22000001); }, 1001},
      {"unavailable", [] { bm::ReportBitmapCommandUnavailable(); }, 116},
  };
  for (const Case& c : cases) {
    // Zeroed before every call, so a number left by the case before cannot make this one pass.
    EngineErrorRecord().currentError = 0;
    c.call();
    EXPECT_EQ(Error(), c.error) << c.name;
    EXPECT_EQ(bm::GetCurrentBitmap(), 0) << c.name;
  }
  // A size query on a missing bitmap returns 0 besides recording its error, and so does
  // BitmapExist for a number out of range.
  EXPECT_EQ(bm::GetBitmapWidth(5), 0);
  EXPECT_EQ(bm::BitmapExist(22000001), 0);
}

TEST_F(BitmapTest, NegativeNumberWithoutCameraTakesTheScreen) {
  bm::CreateBitmap(1, 16, 16);
  // Bitmap 1 is current at this point, so the fall back to the screen is a visible change.
  bm::SetCurrentBitmap(-1);
  EXPECT_EQ(bm::GetCurrentBitmap(), 0);
  EXPECT_EQ(Core().backBufferSurface, Core().renderTargetSurface);
}

TEST_F(BitmapTest, CopiesBetweenBitmaps) {
  bm::CreateBitmap(1, 100, 60);
  bm::CreateBitmap(2, 50, 80);
  gfx::Surface* one = SurfaceOf(1);
  gfx::Surface* two = SurfaceOf(2);
  // Each pixel holds its own position, x in bits 8 to 15 and y in bits 0 to 7, so a copied colour
  // tells which source pixel it came from. Pixel (49, 59) is 0xFF00313B.
  Fill(one, [](int x, int y) { return 0xFF000000u | (static_cast<uint32_t>(x) << 8) | static_cast<uint32_t>(y); });
  // A whole-bitmap copy does not scale. From 100 x 60 into 50 x 80 the shared area is 50 x 60, so
  // (49, 59) is the last pixel written.
  bm::CopyBitmap(1, 2);
  EXPECT_EQ(Error(), 0);
  Image copied = ReadBack(two);
  EXPECT_EQ(copied.at(49, 59), 0xFF000000u | (49u << 8) | 59u);
  EXPECT_EQ(copied.at(10, 70), 0x00000000u);  // below the source's height: untouched

  // Equal widths: a straight copy at the destination point.
  bm::CopyBitmapRect(1, 10, 20, 30, 40, 2, 5, 6, 25, 999);
  copied = ReadBack(two);
  // Both rectangles are 20 wide (10 to 30, 5 to 25), so the height comes from the source and the
  // bottom of 999 does not stretch anything. Destination (24, 25) is 19 pixels in from its corner
  // on both axes and takes source (10 + 19, 20 + 19) = (29, 39).
  EXPECT_EQ(copied.at(5, 6), 0xFF000000u | (10u << 8) | 20u);
  EXPECT_EQ(copied.at(24, 25), 0xFF000000u | (29u << 8) | 39u);

  // Source width 100 into 50: every second pixel.
  bm::CreateBitmap(3, 50, 30);
  // Both axes shrink by two: destination (17, 13) takes source (34, 26).
  bm::CopyBitmapRect(1, 0, 0, 100, 60, 3, 0, 0, 50, 30);
  const Image half = ReadBack(SurfaceOf(3));
  for (int x : {0, 1, 17, 49})
    for (int y : {0, 13, 29}) EXPECT_EQ(half.at(x, y), 0xFF000000u | (2u * x << 8) | (2u * y)) << x << "," << y;

  // A stretched copy running off the destination keeps what falls inside.
  bm::CreateBitmap(4, 20, 20);
  // Twenty source pixels spread over forty, of which the 20 x 20 bitmap holds the first ten.
  // Destination (19, 19) is 9 in from the corner, and 9 * 20 / 40 = 4 rounded down, so it shows
  // source (4, 4).
  bm::CopyBitmapRect(1, 0, 0, 20, 20, 4, 10, 10, 50, 50);
  const Image off = ReadBack(SurfaceOf(4));
  EXPECT_EQ(off.at(10, 10), 0xFF000000u);
  EXPECT_EQ(off.at(19, 19), 0xFF000000u | (4u << 8) | 4u);
  EXPECT_EQ(off.at(9, 9), 0x00000000u);

  // The same bitmap as source and destination goes through a copy.
  bm::CopyBitmapRect(1, 0, 0, 10, 10, 1, 5, 5, 25, 25);
  const Image self = ReadBack(one);
  // The rectangles overlap, so reading and writing in place would spoil the source. Destination
  // (24, 24) needs source (19 * 10 / 20) = 9 on both axes, but (9, 9) lies in the destination too
  // and would already hold source (2, 2).
  EXPECT_EQ(self.at(5, 5), 0xFF000000u);
  EXPECT_EQ(self.at(24, 24), 0xFF000000u | (9u << 8) | 9u);
  EXPECT_EQ(self.at(40, 40), 0xFF000000u | (40u << 8) | 40u);
  EXPECT_EQ(Error(), 0);
}

// Rectangles with corners anywhere in the int32 range: their sizes are taken
// in 64 bits, a stretch visits only the destination pixels on the surface,
// and each pixel still takes the source pixel its step from the unclipped
// corner gives.
TEST_F(BitmapTest, CopiedRectanglesTakeCornersOfAnySize) {
  constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
  bm::CreateBitmap(1, 100, 60);
  // Used both to fill bitmap 1 and to work out the expected colours, so the two cannot drift
  // apart.
  const auto source = [](int x, int y) {
    return 0xFF000000u | (static_cast<uint32_t>(x) << 8) | static_cast<uint32_t>(y);
  };
  Fill(SurfaceOf(1), source);
  struct Case {
    const char* what;
    std::array<int32_t, 8> corners;  // x1, y1, x2, y2 of the source; x3, y3, x4, y4
    // Expected destination pixels (x, y, source x, source y); none: untouched.
    std::vector<std::array<int, 4>> pixels;
  };
  // The first three rectangles lie wholly off a surface and must copy nothing without an error; a
  // bottom edge of kMax + 20 would not fit in 32 bits. In the fourth the destination is 2^32 - 1
  // wide, and pixel 0 lies 2^31 in from its corner, which is half way: source (50, 30). The last
  // one is as large as its source, so pixel (10, 5) takes (10 + 50, 5 + 30) = (60, 35).
  const Case cases[] = {
      {"equal widths from the smallest corner", {kMin, 0, kMin + 20, 20, 0, 0, 20, 20}, {}},
      {"equal widths from the smallest top", {0, kMin, 20, kMin + 20, 0, 0, 20, 20}, {}},
      {"equal widths to the largest top", {0, 0, 20, 20, 0, kMax, 20, 0}, {}},
      {"stretched over the whole int32 range",
       {0, 0, 100, 60, kMin, kMin, kMax, kMax},
       {{0, 0, 50, 30}, {49, 79, 50, 30}}},
      {"stretched from a corner left of and above the surface",
       {0, 0, 100, 60, -50, -30, 50, 30},
       {{0, 0, 50, 30}, {49, 29, 99, 59}, {10, 5, 60, 35}}},
  };
  for (const Case& c : cases) {
    // Creating an existing number again replaces the bitmap with one cleared to 0, so pixels of
    // the case before are gone and an untouched pixel reads as 0.
    bm::CreateBitmap(2, 50, 80);
    EngineErrorRecord().currentError = 0;
    const auto& [x1, y1, x2, y2, x3, y3, x4, y4] = c.corners;
    bm::CopyBitmapRect(1, x1, y1, x2, y2, 2, x3, y3, x4, y4);
    EXPECT_EQ(Error(), 0) << c.what;
    const Image copied = ReadBack(SurfaceOf(2));
    if (c.pixels.empty()) {
      for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 50; ++x) ASSERT_EQ(copied.at(x, y), 0u) << c.what << " " << x << "," << y;
    }
    for (const auto& [x, y, sx, sy] : c.pixels)
      EXPECT_EQ(copied.at(x, y), source(sx, sy)) << c.what << " " << x << "," << y;
  }
}

TEST_F(BitmapTest, MirrorFlipFadeAndBlur) {
  // Odd sizes give a middle column and row that must stay in place: mirroring sends x to 8 - x, so
  // column 4 keeps its pixels.
  bm::CreateBitmap(1, 9, 7);
  gfx::Surface* surface = SurfaceOf(1);
  auto pattern = [](int x, int y) { return 0x80000000u | (static_cast<uint32_t>(x * 20) << 16) | (y * 30u); };
  Fill(surface, pattern);
  bm::MirrorBitmap(1);
  EXPECT_EQ(bm::GetBitmapMirrored(1), 1);
  EXPECT_EQ(ReadBack(surface).at(0, 3), pattern(8, 3));
  EXPECT_EQ(ReadBack(surface).at(4, 3), pattern(4, 3));
  bm::MirrorBitmap(1);
  EXPECT_EQ(bm::GetBitmapMirrored(1), 0);
  EXPECT_EQ(ReadBack(surface).at(0, 3), pattern(0, 3));
  // Flipping sends y to 6 - y, so row 0 now shows row 6. Like mirroring, a second call restores
  // the picture and the flag.
  bm::FlipBitmap(1);
  EXPECT_EQ(bm::GetBitmapFlipped(1), 1);
  EXPECT_EQ(ReadBack(surface).at(2, 0), pattern(2, 6));
  bm::FlipBitmap(1);

  Fill(surface, [](int, int) { return 0x80FF7F03u; });
  // The second argument is a percentage: 255, 127 and 3 become 127, 63 and 1. A value of 150
  // changes no pixel and records no error.
  bm::FadeBitmap(1, 50);
  EXPECT_EQ(ReadBack(surface).at(1, 1), 0x807F3F01u);  // halved, rounded down; alpha kept
  bm::FadeBitmap(1, 150);
  EXPECT_EQ(ReadBack(surface).at(1, 1), 0x807F3F01u);
  bm::CreateBitmap(2, 4, 4);
  bm::FadeBitmap(2, 150);
  EXPECT_EQ(Error(), 0);

  // One white pixel in black.
  Fill(surface, [](int x, int y) { return x == 4 && y == 3 ? 0xFFFFFFFFu : 0xFF000000u; });
  // Values 1 and 10 leave the picture as it is. The value 3 averages a 3 x 3 square around each
  // pixel, so the white spreads one pixel to every side and columns 2 and 6 stay black.
  bm::BlurBitmap(1, 1);
  EXPECT_EQ(ReadBack(surface).at(4, 3), 0xFFFFFFFFu);
  bm::BlurBitmap(1, 10);
  EXPECT_EQ(ReadBack(surface).at(4, 3), 0xFFFFFFFFu);
  bm::BlurBitmap(1, 3);
  const Image blurred = ReadBack(surface);
  for (int y = 2; y <= 4; ++y)
    for (int x = 3; x <= 5; ++x) EXPECT_EQ(blurred.at(x, y), 0xFF1C1C1Cu) << x << "," << y;  // 255 / 9 = 28
  EXPECT_EQ(blurred.at(2, 3), 0xFF000000u);
  EXPECT_EQ(blurred.at(6, 3), 0xFF000000u);
}

// The 16-bit words of a surface, row by row, and a fill of them.
std::vector<uint16_t> Words(gfx::Surface* surface) {
  gfx::SurfaceDesc desc;
  surface->GetDesc(&desc);
  std::vector<uint16_t> words(static_cast<size_t>(desc.width) * desc.height);
  gfx::LockedRect locked;
  if (gfx::Failed(surface->LockRect(&locked, nullptr, gfx::D3DLOCK_READONLY))) return {};
  // Packs the rows without the padding that the pitch may add, so pixel (x, y) is at index y *
  // width + x whatever the surface's pitch.
  for (uint32_t y = 0; y < desc.height; ++y)
    memcpy(words.data() + static_cast<size_t>(y) * desc.width,
           static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(locked.pitch) * y, desc.width * 2u);
  surface->UnlockRect();
  return words;
}

template <typename F>
void FillWords(gfx::Surface* surface, F word) {
  gfx::SurfaceDesc desc;
  ASSERT_TRUE(gfx::Succeeded(surface->GetDesc(&desc)));
  // Checked before the loop, which writes two bytes per pixel.
  ASSERT_EQ(gfx::FormatBits(desc.format), 16u);
  gfx::LockedRect locked;
  ASSERT_TRUE(gfx::Succeeded(surface->LockRect(&locked, nullptr, 0)));
  for (uint32_t y = 0; y < desc.height; ++y)
    for (uint32_t x = 0; x < desc.width; ++x) {
      const uint16_t value = word(static_cast<int>(x), static_cast<int>(y));
      memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(locked.pitch) * y + 2 * x, &value, 2);
    }
  surface->UnlockRect();
}

// A bitmap made after SetBitmapFormat has pixels of that format, whatever the
// screen's: every pixel loop steps by the bitmap's own pixel size.
TEST_F(BitmapTest, PixelLoopsStepBySixteenBitPixelsOnAThirtyTwoBitScreen) {
  // The format holds for the bitmaps created until the next call, here 1 and 2. The call with -1
  // goes back to the default, so later tests get 32-bit bitmaps again.
  bm::SetBitmapFormat(static_cast<int32_t>(gfx::D3DFMT_R5G6B5));
  bm::CreateBitmap(1, 9, 7);
  bm::CreateBitmap(2, 4, 4);
  bm::SetBitmapFormat(-1);
  ASSERT_EQ(Error(), 0);
  gfx::Surface* surface = SurfaceOf(1);
  gfx::SurfaceDesc desc;
  ASSERT_TRUE(gfx::Succeeded(surface->GetDesc(&desc)));
  ASSERT_EQ(desc.format, gfx::D3DFMT_R5G6B5);
  const int w = 9;
  // Each value stays within its own channel: x is at most 8 in the top five bits, y at most 6 in
  // the middle six, and x + y at most 14 in the low five.
  auto pattern = [](int x, int y) { return static_cast<uint16_t>(x << 11 | y << 5 | (x + y)); };
  FillWords(surface, pattern);
  bm::MirrorBitmap(1);
  std::vector<uint16_t> words = Words(surface);
  // Single pixels are checked because a loop stepping four bytes would move them in pairs and run
  // past the end of the row.
  EXPECT_EQ(words[3 * w + 0], pattern(8, 3));
  EXPECT_EQ(words[3 * w + 8], pattern(0, 3));
  EXPECT_EQ(words[3 * w + 4], pattern(4, 3));
  bm::MirrorBitmap(1);
  bm::FlipBitmap(1);
  words = Words(surface);
  EXPECT_EQ(words[0 * w + 2], pattern(2, 6));
  EXPECT_EQ(words[6 * w + 8], pattern(8, 0));
  EXPECT_EQ(words[3 * w + 5], pattern(5, 3));
  bm::FlipBitmap(1);

  // Fade: each channel halved (rounded down) at its own width.
  FillWords(surface, [](int, int) { return uint16_t{0xFFFF}; });
  bm::FadeBitmap(1, 50);
  // Index 10 is pixel (1, 1) of the 9-wide bitmap. The expected word is 15 << 11 | 31 << 5 | 15.
  EXPECT_EQ(Words(surface)[10], 0x7BEF);  // 15, 31, 15

  // Blur: one white pixel in black gives 255 / 9 = 28 a channel, packed.
  FillWords(surface, [](int x, int y) { return x == 4 && y == 3 ? uint16_t{0xFFFF} : uint16_t{0}; });
  bm::BlurBitmap(1, 3);
  words = Words(surface);
  // A level of 28 out of 255 is 28 >> 3 = 3 in five bits and 28 >> 2 = 7 in six.
  for (int y = 2; y <= 4; ++y)
    for (int x = 3; x <= 5; ++x) EXPECT_EQ(words[y * w + x], 3 << 11 | 7 << 5 | 3) << x << "," << y;
  EXPECT_EQ(words[3 * w + 2], 0);

  // Stretched copies: 16-bit to 16-bit keeps the bits, into the 32-bit
  // screen the pixels are converted.
  FillWords(surface, [](int x, int) { return x < 4 ? uint16_t{0xF800} : uint16_t{0x001F}; });
  // Source columns 0, 2, 4 and 6 are taken. The colour changes at column 4, so destination columns
  // 0 and 1 are red, 2 and 3 blue.
  bm::CopyBitmapRect(1, 0, 0, 8, 4, 2, 0, 0, 4, 2);
  words = Words(SurfaceOf(2));
  EXPECT_EQ(words[0], 0xF800);
  EXPECT_EQ(words[3], 0x001F);
  EXPECT_EQ(words[4 * 3], 0);  // below the destination rectangle
  bm::CopyBitmapRect(1, 0, 0, 8, 4, 0, 10, 10, 14, 12);
  const Image screen = ReadBack(SurfaceOf(0));
  EXPECT_EQ(screen.at(10, 10) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(screen.at(13, 11) & 0xFFFFFF, 0x0000FFu);
  // Right and bottom corners are exclusive: the rectangle from 10 to 14 ends with column 13, and
  // column 14 keeps the black from SetUp.
  EXPECT_EQ(screen.at(14, 11) & 0xFFFFFF, 0x000000u);
  EXPECT_EQ(Error(), 0);
}

// A bitmap reports the depth of the format it was made in, its memory block
// holds exactly its pixels, and the format SetBitmapFormat chose holds
// through a device reset.
TEST_F(BitmapTest, BitmapsTakeTheChosenFormatsDepthThroughAReset) {
  const struct {
    int32_t format;
    int32_t depth;
  } cases[] = {
      {static_cast<int32_t>(gfx::D3DFMT_R5G6B5), 16}, {static_cast<int32_t>(gfx::D3DFMT_A8R8G8B8), 32}, {-1, 32}};
  for (const auto& c : cases) {
    bm::SetBitmapFormat(c.format);
    // The second round releases and re-creates the module's device objects through its own refresh
    // hook, without calling SetBitmapFormat again. The depth of the bitmap made afterwards
    // therefore shows whether the choice survived.
    for (const bool reset : {false, true}) {
      if (reset) {
        bm::RefreshD3D(0);
        bm::RefreshD3D(1);
      }
      bm::CreateBitmap(1, 64, 32);
      ASSERT_EQ(bm::BitmapExist(1), 1) << c.format;
      EXPECT_EQ(bm::GetBitmapDepth(1), c.depth) << c.format << " reset " << reset;
      uint32_t w = 0, h = 0, d = 0, size = 0;
      uint8_t* block = nullptr;
      // A last argument of 1 fetches the pixels into a block, and the matching call with 0 gives
      // the block up. For 64 x 32 the size is 4096 bytes at 16 bits and 8192 at 32.
      bm::GetBitmapData(1, &w, &h, &d, &block, &size, 1);
      EXPECT_EQ(d, static_cast<uint32_t>(c.depth)) << c.format << " reset " << reset;
      EXPECT_EQ(size, 64u * 32u * static_cast<uint32_t>(c.depth) / 8u) << c.format << " reset " << reset;
      bm::GetBitmapData(1, &w, &h, &d, &block, &size, 0);
      // The screen keeps its own depth whatever new bitmaps take.
      EXPECT_EQ(bm::GetBitmapDepth(0), 32);
    }
  }
  bm::SetBitmapFormat(-1);
  EXPECT_EQ(Error(), 0);
}

TEST_F(BitmapTest, LoadsAnImageFileIntoANewOrExistingBitmap) {
  // The process number keeps test runs going on at the same time from using one another's file.
  const std::string path = "/tmp/vantrel_bitmap_test_" + std::to_string(getpid()) + ".png";
  platform::imagefile::DecodedImage picture;
  picture.width = 12;
  picture.height = 8;
  // The steps of 20 and 30 give at most 220 and 210, so both channels fit in a byte and each pixel
  // has a colour of its own.
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 12; ++x) picture.pixels.push_back(0xFF000000u | (x * 20u) << 16 | (y * 30u));
  ASSERT_TRUE(platform::imagefile::WriteImageFile(path, platform::imagefile::FileType::Png, picture));
  // Number 2 is free, so the bitmap is created at the size of the picture and made current.
  bm::LoadBitmap(path.c_str(), 2);
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(bm::GetCurrentBitmap(), 2);
  EXPECT_EQ(bm::GetBitmapWidth(2), 12);
  EXPECT_EQ(bm::GetBitmapHeight(2), 8);
  Image loaded = ReadBack(SurfaceOf(2));
  EXPECT_EQ(loaded.at(11, 7) & 0xFFFFFF, (220u << 16) | 210u);
  // Into a smaller existing bitmap: the common top-left part only.
  bm::CreateBitmap(3, 5, 5);
  bm::LoadBitmap(path.c_str(), 3);
  // An existing bitmap keeps its size; the picture is cut to fit, not scaled.
  EXPECT_EQ(bm::GetBitmapWidth(3), 5);
  loaded = ReadBack(SurfaceOf(3));
  EXPECT_EQ(loaded.at(4, 4) & 0xFFFFFF, (80u << 16) | 120u);
  // Into the screen.
  bm::LoadBitmap(path.c_str());
  // Without a number the picture goes to bitmap 0, which also becomes current in place of bitmap
  // 3.
  EXPECT_EQ(bm::GetCurrentBitmap(), 0);
  EXPECT_EQ(ReadBack(Core().renderTargetSurface).at(11, 7) & 0xFFFFFF, (220u << 16) | 210u);
  unlink(path.c_str());
}

TEST_F(BitmapTest, MemoryBlockExchangeRoundTrips) {
  std::vector<uint32_t> pixels(6 * 4);
  // The largest value is 23 * 9 = 207, so every pixel is different and a swapped row or column
  // would show in the memcmp.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 9);
  bm::MakeBitmapFromData(4, 6, 4, 32, reinterpret_cast<const uint8_t*>(pixels.data()),
                         static_cast<int32_t>(pixels.size() * 4));
  EXPECT_EQ(bm::BitmapExist(4), 1);
  EXPECT_EQ(bm::GetCurrentBitmap(), 0);  // not made current
  uint32_t w = 0, h = 0, d = 0, size = 0;
  uint8_t* block = nullptr;
  bm::GetBitmapData(4, &w, &h, &d, &block, &size, 1);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(w, 6u);
  EXPECT_EQ(h, 4u);
  EXPECT_EQ(d, 32u);
  EXPECT_EQ(size, 96u);
  EXPECT_EQ(memcmp(block, pixels.data(), 96), 0);
  bm::GetBitmapData(4, &w, &h, &d, &block, &size, 0);
  EXPECT_EQ(block, nullptr);
  // A block shorter than its rows fills only what it holds.
  std::vector<uint32_t> shortBlock(6, 0xFFABCDEFu);
  // 24 bytes are one row of six pixels. Bitmap 4 already has this size and keeps its other rows,
  // so (0, 1) still holds pixels[6].
  bm::MakeBitmapFromData(4, 6, 4, 32, reinterpret_cast<const uint8_t*>(shortBlock.data()), 24);
  const Image image = ReadBack(SurfaceOf(4));
  EXPECT_EQ(image.at(5, 0), 0xFFABCDEFu);
  EXPECT_EQ(image.at(0, 1), pixels[6]);
}

TEST_F(BitmapTest, RefusedSizesAndDepthsLeaveTheBitmapAsItWas) {
  // Static, so that the lambdas below can use the arrays without a capture and still convert to
  // function pointers.
  static const std::vector<uint32_t> kPixels(16 * 16, 0xFF123456u);
  static const std::vector<uint16_t> kWords(16 * 16, 0x7C00);
  struct Case {
    const char* name;
    void (*call)();
    int error;
  };
  // A width or height of zero or less gives 1002. Pixel data whose depth is not the bitmap's own
  // 32 bits gives 1003, whether or not its size matches.
  const Case cases[] = {
      {"create 0 wide", [] { bm::CreateBitmap(1, 0, 10); }, 1002},
      {"create 0 high", [] { bm::CreateBitmap(1, 10, 0); }, 1002},
      {"create negative sizes", [] { bm::CreateBitmap(1, -5, -5); }, 1002},
      {"16-bit rows of its size",
       [] { bm::MakeBitmapFromData(1, 16, 16, 16, reinterpret_cast<const uint8_t*>(kWords.data()), 512); }, 1003},
      {"16-bit rows of another size",
       [] { bm::MakeBitmapFromData(1, 8, 8, 16, reinterpret_cast<const uint8_t*>(kWords.data()), 128); }, 1003},
      {"24-bit rows",
       [] { bm::MakeBitmapFromData(1, 16, 16, 24, reinterpret_cast<const uint8_t*>(kWords.data()), 512); }, 1003},
  };
  for (const Case& c : cases) {
    // Rebuilt for each case, so the state checked after a refusal is never the remains of an
    // earlier one. The bitmap has to be selected separately, because making it from data leaves
    // the current bitmap alone.
    bm::MakeBitmapFromData(1, 16, 16, 32, reinterpret_cast<const uint8_t*>(kPixels.data()), 1024);
    bm::SetCurrentBitmap(1);
    ASSERT_EQ(Error(), 0) << c.name;
    c.call();
    EXPECT_EQ(Error(), c.error) << c.name;
    EngineErrorRecord().currentError = 0;
    // Comes before the pixel check, because SurfaceOf makes the screen current.
    EXPECT_EQ(bm::GetCurrentBitmap(), 1) << c.name;
    ASSERT_EQ(bm::BitmapExist(1), 1) << c.name;
    EXPECT_EQ(bm::GetBitmapWidth(1), 16) << c.name;
    EXPECT_EQ(ReadBack(SurfaceOf(1)).at(3, 3), 0xFF123456u) << c.name;
  }
  bm::SetCurrentBitmap(0);
  // The screen takes only pixels of its own depth too.
  b2::ClearScreen(0xFF000000u);
  bm::MakeBitmapFromData(0, 16, 16, 16, reinterpret_cast<const uint8_t*>(kWords.data()), 512);
  EXPECT_EQ(Error(), 1003);
  EXPECT_EQ(ReadBack(Core().renderTargetSurface).at(3, 3) & 0xFFFFFF, 0u);
}

TEST_F(BitmapTest, ReleasedTargetNeverStaysInTheCoreRecord) {
  bm::CreateBitmap(1, 16, 16);
  bm::SetBitmapFormat(0x7FFF);  // no surface format: the re-creation fails
  // Bitmap 1 is current when its number is created again, so its old surface is released while the
  // core record points at it. With no new surface to take its place, the record has to go back to
  // the screen.
  bm::CreateBitmap(1, 16, 16);
  bm::SetBitmapFormat(-1);
  EXPECT_EQ(bm::BitmapExist(1), 0);
  EXPECT_EQ(Core().backBufferSurface, Core().renderTargetSurface);
  EXPECT_EQ(bm::GetCurrentBitmap(), 0);
  bm::CreateBitmap(2, 16, 16);
  // The same rule for the release half of a device reset, here with bitmap 2 current. The call
  // with 1 then brings the screen bitmap back.
  bm::RefreshD3D(0);
  EXPECT_EQ(Core().backBufferSurface, Core().renderTargetSurface);
  bm::RefreshD3D(1);
  EXPECT_EQ(bm::BitmapExist(0), 1);
}

TEST_F(BitmapTest, DeviceLossLeavesOnlyTheScreenBitmapCurrent) {
  bm::CreateBitmap(1, 32, 32);
  bm::CreateBitmap(2, 16, 16);
  EXPECT_EQ(bm::GetCurrentBitmap(), 2);
  gfx::SimulateDeviceLoss(true, true);
  // This one call has to notice the loss and bring the device back, since the checks below already
  // expect a usable screen.
  display::CheckDeviceState();
  gfx::SimulateDeviceLoss(false, false);
  EXPECT_EQ(bm::BitmapExist(1), 0);
  EXPECT_EQ(bm::BitmapExist(2), 0);
  EXPECT_EQ(bm::BitmapExist(0), 1);
  EXPECT_EQ(bm::GetCurrentBitmap(), 0);
  // Looks into the module's own list: the lost bitmaps must have left it, with the screen's entry
  // remaining.
  EXPECT_EQ(bm::State().bitmapList.Count(), 1);
  // Checked first because two null pointers would pass the comparison below.
  ASSERT_NE(Core().renderTargetSurface, nullptr);
  EXPECT_EQ(Core().backBufferSurface, Core().renderTargetSurface);
  // The new device draws where the module says.
  bm::CreateBitmap(1, 8, 8);
  // Creating bitmap 1 made it current, so the dot must land in its new surface on the restored
  // device.
  b2::DrawDotWithColour(2, 2, 0xFFFFFFFFu);
  EXPECT_EQ(ReadBack(Core().backBufferSurface).at(2, 2) & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace
