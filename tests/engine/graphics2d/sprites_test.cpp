// Sprites on the real device: vertices as the commands place them, and the
// pixels the frame hooks draw, read back from the back buffer.
#include "engine/graphics2d/sprites.h"
#include "engine/graphics2d/sprites_internal.h"
#include "engine/graphics2d/sprites_module.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/errors.h"
#include "engine/core/startup.h"
#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"
#include "engine/graphics2d/image.h"
#include "engine/graphics2d/image_module.h"
#include "platform/gfx/gfx.h"
#include "platform/imagefile/imagefile.h"
#include "platform/window/window.h"
#include "tests/support/display_fixture.h"
#include "tests/support/module_start.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace engine;
namespace gfx = platform::gfx;
namespace imf = platform::imagefile;
namespace win = platform::window;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Fixture that starts the display, the modules and images 1 to 3 once for the whole suite, since
// the device is costly to set up. Tests therefore share the images, the device and the engine's
// global state; SetUp and TearDown reset only the error code, the render target and sprites 1 to
// 10. Anything else a test changes carries over to the next one.
class SpritesTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    // Surfaces on plain heap blocks: the sanitizer sees any pixel loop that
    // reaches past a surface.
    gfx::SetHeapPixelStore(true);
    window_ = testsupport::StartDisplayOnOwnWindow(kWidth, kHeight);
    // A failed ASSERT leaves only this function, so nothing below runs without a window.
    ASSERT_NE(window_, 0);
    testsupport::StartModules({"image", "sprites"});
    folder_ = testsupport::MakeTempFolder("sprites_test");
    // Image 1: 8 x 8, left half red, right half green, bottom-right quarter
    // blue. Image 2: 32 x 32 white. Image 3: a bitmap, black with a white
    // centre (black is the colour key).
    std::vector<uint32_t> quad(64);
    // Indexed row by row: pixel (7, 7) is entry 63 with x and y both at least 4, so blue. Three
    // colours in four quarters let the tests tell mirroring from flipping.
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) quad[y * 8 + x] = x < 4 ? 0xFFFF0000u : (y < 4 ? 0xFF00FF00u : 0xFF0000FFu);
    image::LoadImage(Write("quad.png", imf::FileType::Png, 8, 8, quad).c_str(), 1);
    image::LoadImage(Write("white.png", imf::FileType::Png, 32, 32, std::vector<uint32_t>(1024, 0xFFFFFFFFu)).c_str(),
                     2);
    std::vector<uint32_t> keyed(16, 0xFF000000u);
    // In a 4 x 4 image these entries are (1, 1), (2, 1), (1, 2) and (2, 2), which leaves a
    // one-pixel black border around the centre.
    keyed[5] = keyed[6] = keyed[9] = keyed[10] = 0xFFFFFFFFu;
    image::LoadImage(Write("keyed.bmp", imf::FileType::Bmp, 4, 4, keyed).c_str(), 3);
    ASSERT_EQ(image::ImageExist(1) + image::ImageExist(2) + image::ImageExist(3), 3);
  }

  static void TearDownTestSuite() {
    gfx::SetHeapPixelStore(false);
    // Taken down in the reverse of the start order: sprites draw from images, and images live on
    // the display's device, which in turn needs the window.
    sprites::Destructor();
    image::Destructor();
    display::Destructor();
    win::DestroyWindow(window_);
    std::filesystem::remove_all(folder_);
  }

  // The error has to be zeroed because it stays set until overwritten. A count of 0 with no
  // rectangles clears the whole target, so LitBox sees only what the test draws.
  void SetUp() override {
    EngineErrorRecord().currentError = 0;
    Device()->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  }
  // Covers numbers 1 to 10 only; a test that uses a higher number has to delete that sprite
  // itself. Images are not touched here, so a test that loads an extra one removes it too.
  void TearDown() override {
    for (int n = 1; n <= 10; ++n)
      if (sprites::FindSpriteRecord(n)) sprites::DeleteSprite(n);
  }

  // Writes w x h pixels into the suite's folder and returns the full path. It uses EXPECT because
  // ASSERT cannot be used in a function that returns a value; a failed write is reported and the
  // test goes on.
  static std::string Write(const std::string& name, imf::FileType type, uint32_t w, uint32_t h,
                           const std::vector<uint32_t>& pixels) {
    const std::string path = (folder_ / name).string();
    EXPECT_TRUE(imf::WriteImageFile(path, type, imf::DecodedImage{w, h, pixels}));
    return path;
  }
  static gfx::Device* Device() { return display::GetDirect3DDevice(); }
  static int32_t Error() { return EngineErrorRecord().currentError; }

  // Copies the back buffer row by row into one vector. If the lock fails, the result is empty and
  // *width is left alone, which is why the callers start their width at 0.
  static std::vector<uint32_t> Screen(int* width) {
    std::vector<uint32_t> out;
    gfx::Surface* surface = Core().backBufferSurface;
    gfx::SurfaceDesc desc;
    gfx::LockedRect locked;
    surface->GetDesc(&desc);
    if (gfx::Failed(surface->LockRect(&locked, nullptr, gfx::D3DLOCK_READONLY))) return out;
    for (uint32_t y = 0; y < desc.height; ++y)
      for (uint32_t x = 0; x < desc.width; ++x) {
        uint32_t v;
        // Rows are pitch bytes apart, which may be more than width * 4, so the row offset must
        // come from the pitch. memcpy reads the pixel without casting the byte pointer to another
        // type.
        std::memcpy(&v, static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, 4);
        // The alpha byte is dropped, so expected values in the tests are written as 0xRRGGBB and
        // black compares equal to 0.
        out.push_back(v & 0xFFFFFFu);
      }
    surface->UnlockRect();
    *width = static_cast<int>(desc.width);
    return out;
  }
  static uint32_t Pixel(int x, int y) {
    int w = 0;
    // The Screen call is evaluated before the argument of at() (a C++17 rule), so w already holds
    // the width here. With an empty screen at() throws instead of reading out of bounds.
    return Screen(&w).at(static_cast<size_t>(y) * w + x);
  }
  // The whole back buffer.
  static gfx::Rect Whole() {
    int w = 0;
    const size_t pixels = Screen(&w).size();
    // The height follows from the pixel count: 76800 pixels at a width of 320 give 240 rows. The
    // test on w avoids dividing by zero after a failed lock.
    return {0, 0, w, w > 0 ? static_cast<int32_t>(pixels / static_cast<size_t>(w)) : 0};
  }
  // The bounding box of the pixels that are not black.
  static gfx::Rect LitBox() {
    int w = 0;
    const std::vector<uint32_t> screen = Screen(&w);
    // Starts inside out, so the first lit pixel replaces all four edges. If nothing is lit these
    // values come back unchanged, and tests compare against them to assert an empty screen.
    gfx::Rect box{1 << 20, 1 << 20, -1, -1};
    for (size_t i = 0; i < screen.size(); ++i) {
      if (screen[i] == 0) continue;
      // At a width of 320, index 6410 is x = 10, y = 20.
      const int x = static_cast<int>(i) % w, y = static_cast<int>(i) / w;
      box.left = std::min(box.left, x), box.top = std::min(box.top, y);
      // Right and bottom are exclusive, hence the + 1: a single lit pixel at (10, 20) gives the
      // box 10, 20, 11, 21.
      box.right = std::max(box.right, x + 1), box.bottom = std::max(box.bottom, y + 1);
    }
    return box;
  }

  static inline win::Handle window_ = 0;
  static inline std::filesystem::path folder_;
};

void ExpectBox(const gfx::Rect& box, int left, int top, int right, int bottom) {
  EXPECT_EQ(box.left, left);
  EXPECT_EQ(box.top, top);
  EXPECT_EQ(box.right, right);
  EXPECT_EQ(box.bottom, bottom);
}

TEST_F(SpritesTest, VerticesFollowPositionOffsetScaleAndRotation) {
  sprites::DrawSprite(1, 100, 50, 2);
  // The pointer is kept across the commands below, so the test relies on the record staying at the
  // same address while the sprite exists.
  const sprites::SpriteData* s = sprites::FindSpriteRecord(1);
  ASSERT_NE(s, nullptr);
  // Corners sit half a pixel up and left so that texels line up with pixel centres: 100 - 0.5 =
  // 99.5 and 100 + 32 - 0.5 = 131.5. Vertex 0 is the top left, 1 the top right and 3 the bottom
  // right.
  EXPECT_EQ(s->vertices[0].x, 99.5f);
  EXPECT_EQ(s->vertices[3].x, 131.5f);
  EXPECT_EQ(s->vertices[0].y, 49.5f);
  EXPECT_EQ(s->vertices[3].y, 81.5f);
  EXPECT_EQ(s->vertices[0].z, 0.5f);
  EXPECT_EQ(s->vertices[0].colour, 0xFFFFFFFFu);

  sprites::OffsetSprite(1, 16, 16);
  sprites::ScaleSprite(1, 200);
  // At 200 percent the offset grows with the image: 16 becomes 32 and the 32-pixel width becomes
  // 64, so x runs from 67.5 to 131.5.
  EXPECT_EQ(s->vertices[0].x, 100 - 32 - 0.5f);
  EXPECT_EQ(s->vertices[0].y, 50 - 32 - 0.5f);
  EXPECT_EQ(s->vertices[3].x, 100 + 32 - 0.5f);
  EXPECT_EQ(sprites::GetSpriteWidth(1), 64);
  EXPECT_EQ(sprites::GetSpriteScaleX(1), 200);

  sprites::SizeSprite(1, 10, 20);  // explicit size: offsets not scaled
  EXPECT_EQ(s->vertices[0].x, 100 - 16 - 0.5f);
  EXPECT_EQ(s->vertices[3].y, 50 - 16 + 20 - 0.5f);
  EXPECT_EQ(sprites::GetSpriteHeight(1), 20);

  // Scaling drops the explicit 10 x 20 size, so the rotation below works on the plain 32 x 32
  // image again.
  sprites::ScaleSprite(1, 100);
  sprites::OffsetSprite(1, 0, 0);
  sprites::RotateSprite(1, 90);  // a quarter turn clockwise about the position
  // The half pixel turns along with the corner. Relative to the position, the top left (-0.5,
  // -0.5) becomes (0.5, -0.5) and the top right (31.5, -0.5) becomes (0.5, 31.5).
  EXPECT_NEAR(s->vertices[0].x, 100 + 0.5f, 1e-4);
  EXPECT_NEAR(s->vertices[0].y, 50 - 0.5f, 1e-4);
  EXPECT_NEAR(s->vertices[1].x, 100 + 0.5f, 1e-4);  // top-right now below
  EXPECT_NEAR(s->vertices[1].y, 50 + 31.5f, 1e-4);
  sprites::RotateSprite(1, 45.5f);
  // 0.7941248 is 45.5 degrees in radians, so this also shows that the fraction of the angle is
  // kept. The formula is x * cos - y * sin for the corner (31.5, -0.5).
  EXPECT_NEAR(s->vertices[1].x, 100 + (31.5f * std::cos(0.7941248f) + 0.5f * std::sin(0.7941248f)), 1e-3);

  sprites::RotateSprite(1, 0);
  // Movement follows the angle: at 0 it goes up the screen, taking y from 50 to 40, and at 90 it
  // goes right, taking x from 100 to 110.
  sprites::MoveSprite(1, 10);
  EXPECT_EQ(sprites::GetSpriteY(1), 40);
  EXPECT_EQ(sprites::GetSpriteX(1), 100);
  sprites::RotateSprite(1, 90);
  sprites::MoveSprite(1, 10);
  EXPECT_EQ(sprites::GetSpriteX(1), 110);

  // Alpha and diffuse share one colour word. Alpha fills the top byte (128 is 0x80), and setting
  // the diffuse colour afterwards must leave that byte as it is.
  sprites::SetSpriteAlpha(1, 128);
  for (const auto& v : s->vertices) EXPECT_EQ(v.colour, 0x80FFFFFFu);
  sprites::SetSpriteDiffuse(1, 1, 2, 3);
  EXPECT_EQ(s->vertices[2].colour, 0x80010203u);
}

TEST_F(SpritesTest, CommandsReportTheirErrors) {
  // Sprite 1 has to exist so that the cases on it reach the check they aim at instead of stopping
  // at a missing sprite.
  sprites::DrawSprite(1, 0, 0, 1);
  const struct {
    void (*call)();
    int32_t error;
  } cases[] = {
      {[] { sprites::DrawSprite(0, 0, 0, 1); }, 301},
      {[] { sprites::DrawSprite(2, 0, 0, 0); }, 501},
      {[] { sprites::DrawSprite(2, 0, 0, 99); }, 501},  // an image without texture
      {[] { sprites::OffsetSprite(5, 0, 0); }, 302},
      {[] { sprites::SetSprite(1, 3, 0); }, 303},
      {[] { sprites::SetSprite(1, 0, 2); }, 304},
      {[] { sprites::ScaleSprite(1, 250001); }, 311},
      {[] { sprites::StretchSprite(1, 10, -1); }, 311},
      {[] { sprites::SizeSprite(1, -1, 5); }, 312},
      {[] { sprites::SetSpriteAlpha(1, 256); }, 314},
      {[] { sprites::SetSpriteDiffuse(1, 0, 256, 0); }, 315},
      {[] { sprites::PlaySprite(1, 1, 2, 22000001); }, 316},
      {[] { sprites::SetSpriteTextureCoord(1, 4, 0, 0); }, 317},
      {[] { sprites::CloneSprite(1, 1); }, 321},
      {[] { sprites::CloneSprite(1, 0); }, 301},
      {[] { sprites::CreateAnimatedSprite(1, "x.png", 1, 1, 4); }, 321},
      {[] { sprites::CreateAnimatedSprite(2, "x.png", 0, 1, 4); }, 318},
      {[] { sprites::CreateAnimatedSprite(2, "x.png", 1, 0, 4); }, 319},
      {[] { sprites::CreateAnimatedSprite(2, "x.png", 100000, 100000, 4); }, 319},  // 10^10 frames
      {[] { sprites::CreateAnimatedSprite(2, "x.png", 1, 1, 22000001); }, 320},
      {[] { sprites::SpriteCollision(1, 22000001); }, 301},
      {[] { sprites::SpriteCollision(1, 7); }, 302},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Reset for each case, or a command that reports nothing could pass on the code left by the
    // one before.
    EngineErrorRecord().currentError = 0;
    cases[i].call();
    EXPECT_EQ(Error(), cases[i].error) << "case " << i;
  }
  // Several cases tried to create sprite 2 with bad arguments; a refused command must not leave a
  // half-made sprite behind.
  EXPECT_EQ(sprites::SpriteExist(2), 0);
  EngineErrorRecord().currentError = 0;
  // Getters report through the error code and still return a value: -1 here for a missing sprite,
  // 0 below for an invalid number. The two codes differ, so the second check needs no reset.
  EXPECT_EQ(sprites::GetSpriteX(9), -1);
  EXPECT_EQ(Error(), 302);
  EXPECT_EQ(sprites::GetSpriteMirrored(0), 0);
  EXPECT_EQ(Error(), 301);
}

TEST_F(SpritesTest, DrawnPixelsFollowPositionScaleMirrorAndOffset) {
  sprites::DrawSprite(1, 10, 20, 1);
  sprites::DrawAllSprites();
  ExpectBox(LitBox(), 10, 20, 18, 28);
  EXPECT_EQ(Pixel(10, 20), 0xFF0000u);
  EXPECT_EQ(Pixel(17, 20), 0x00FF00u);
  EXPECT_EQ(Pixel(17, 27), 0x0000FFu);

  Device()->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  sprites::MirrorSprite(1);
  sprites::ScaleSprite(1, 200);
  sprites::OffsetSprite(1, 4, 0);
  sprites::DrawAllSprites();
  // The doubled image is 16 x 16 and the offset of 4 doubles to 8, so x runs from 10 - 8 = 2 to 18
  // and y from 20 to 36.
  ExpectBox(LitBox(), 2, 20, 18, 36);
  EXPECT_EQ(Pixel(2, 20), 0x00FF00u);  // mirrored: green on the left
  EXPECT_EQ(Pixel(17, 20), 0xFF0000u);
  EXPECT_EQ(Pixel(2, 35), 0x0000FFu);

  Device()->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  sprites::FlipSprite(1);
  sprites::DrawAllSprites();
  EXPECT_EQ(Pixel(2, 20), 0x0000FFu);  // flipped: blue on top

  Device()->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  sprites::HideSprite(1);
  sprites::DrawAllSprites();
  EXPECT_EQ(LitBox().right, -1);
  EXPECT_EQ(sprites::GetSpriteVisible(1), 0);
  sprites::PasteSprite(1, 100, 100);  // drawn once, hidden or not, without moving
  // The paste keeps the sprite's scale, offset, mirror and flip. Its left edge is 100 - 8 = 92, so
  // x = 98 lies in the left half, which is blue in the top rows after both turns.
  EXPECT_EQ(Pixel(98, 100), 0x0000FFu);
  EXPECT_EQ(sprites::GetSpriteX(1), 10);
  EXPECT_EQ(sprites::GetSpriteVisible(1), 0);
}

TEST_F(SpritesTest, AlphaAndColourKeyBlendOverTheBackground) {
  Device()->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
  sprites::DrawSprite(1, 0, 0, 2);
  sprites::SetSpriteAlpha(1, 128);
  sprites::DrawSprite(2, 50, 50, 3);
  sprites::DrawAllSprites();
  const uint32_t half = Pixel(5, 5);
  // White at alpha 128 over blue gives a red of about 255 * 128 / 255 = 128, while blue is 255 in
  // both colours and stays there. The margins allow for rounding in the blend.
  EXPECT_NEAR(static_cast<int>((half >> 16) & 0xFF), 128, 3);
  EXPECT_NEAR(static_cast<int>(half & 0xFF), 255, 1);
  EXPECT_EQ(Pixel(50, 50), 0x0000FFu);  // keyed black: background shows
  EXPECT_EQ(Pixel(51, 51), 0xFFFFFFu);

  // An opaque sprite draws its keyed pixels as black.
  sprites::SetSprite(2, 0, 0);
  // The target is not cleared first, so the black corner must come from the sprite overwriting the
  // blue that showed through before.
  sprites::DrawAllSprites();
  EXPECT_EQ(Pixel(50, 50), 0x000000u);
}

TEST_F(SpritesTest, PriorityOrdersTheDrawing) {
  sprites::DrawSprite(1, 0, 0, 2);  // white
  sprites::DrawSprite(2, 0, 0, 1);  // red/green/blue, drawn after 1
  sprites::DrawAllSprites();
  // With equal priorities the sprites are drawn in list order, and the one drawn last owns the
  // shared pixel.
  EXPECT_EQ(Pixel(0, 0), 0xFF0000u);
  sprites::SetSpritePriority(1, 1);  // now after sprite 2
  sprites::DrawAllSprites();
  EXPECT_EQ(Pixel(0, 0), 0xFFFFFFu);
  Device()->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  sprites::SetSpritePriority(1, -1);  // never drawn
  sprites::DrawAllSprites();
  EXPECT_EQ(Pixel(0, 0), 0xFF0000u);
  // Sprite 2 covers only 8 x 8 pixels, so black at (20, 20) proves that the 32 x 32 white sprite
  // was left out.
  EXPECT_EQ(Pixel(20, 20), 0x000000u);
  sprites::SetSpritePriority(1, 0);
}

TEST_F(SpritesTest, HighestPrioritiesSortWithoutScanningEveryValue) {
  sprites::DrawSprite(1, 0, 0, 2);  // white
  sprites::DrawSprite(2, 0, 0, 1);  // red/green/blue
  // A draw that counted through every priority value up to the highest would need over two billion
  // steps here, so the order has to come from sorting the sprites.
  sprites::SetSpritePriority(2, INT32_MAX);
  sprites::SetSpritePriority(1, INT32_MAX);  // the same priority: list order, so 2 stays on top
  sprites::DrawAllSprites();
  EXPECT_EQ(Pixel(0, 0), 0xFF0000u);
  sprites::SetSpritePriority(2, 50000000);  // below 1 now
  sprites::DrawAllSprites();
  EXPECT_EQ(Pixel(0, 0), 0xFFFFFFu);
  sprites::SetSpritePriority(1, 0);
  sprites::SetSpritePriority(2, 0);
}

TEST_F(SpritesTest, BacksaveModesClearOrRestoreTheBackground) {
  sprites::StartSpritesAfresh();  // whatever the tests before it drew
  sprites::DrawSprite(1, 10, 10, 2);
  EXPECT_EQ(sprites::GetBacksaveMode(), 2);  // the first sprite of the program
  // Mode 2 fills the background with this colour on restore. Neither the test nor the fixture puts
  // the old value back, so it outlives this test.
  Core().backdropColour = 0xFF000080u;
  sprites::RestoreSpriteBackground();
  EXPECT_EQ(Pixel(0, 0), 0x000080u);

  // Mode 1: the background saved before the sprites is put back.
  sprites::SetSprite(1, 1, 1);
  EXPECT_EQ(sprites::GetBacksaveMode(), 1);
  Device()->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF303030u, 1.0f, 0);
  // The order matters: the save has to come after the grey clear and before the sprites are drawn,
  // or the restore would bring back the wrong picture.
  sprites::SaveSpriteBackground();
  sprites::DrawAllSprites();
  EXPECT_EQ(Pixel(15, 15), 0xFFFFFFu);
  sprites::RestoreSpriteBackground();
  EXPECT_EQ(Pixel(15, 15), 0x303030u);

  sprites::DeleteSprite(1);
  // Deleting the last sprite also resets the mode to 0.
  EXPECT_EQ(sprites::GetBacksaveMode(), 0);
}

TEST_F(SpritesTest, AnimatedSpritesShowOneFrameOfTheGrid) {
  // 4 x 2 frames of 2 x 2 pixels, frame k (row by row) with blue = k.
  std::vector<uint32_t> sheet(8 * 4);
  // Pixel (3, 2) belongs to frame (2 / 2) * 4 + 3 / 2 = 5 counted from 0, which is frame 6 for the
  // sprite commands, as those count from 1.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) sheet[y * 8 + x] = 0xFFFF0000u | static_cast<uint32_t>((y / 2) * 4 + x / 2);
  const std::string path = Write("sheet.png", imf::FileType::Png, 8, 4, sheet);
  sprites::CreateAnimatedSprite(3, path.c_str(), 4, 2, 5);
  ASSERT_EQ(Error(), 0);
  const sprites::SpriteData* s = sprites::FindSpriteRecord(3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->frameWidth, 2);
  EXPECT_EQ(sprites::GetSpriteFrame(3), 1);
  sprites::SetSpriteFrame(3, 6);  // column 1 of row 1
  EXPECT_EQ(sprites::GetSpriteFrame(3), 6);
  // Frame 6 is index 5, so column 5 % 4 = 1 and row 5 / 4 = 1. In a 4 x 2 grid that spans u from
  // 1/4 to 2/4 and v from 1/2 to 1.
  EXPECT_FLOAT_EQ(s->vertices[0].u, 0.25f);
  EXPECT_FLOAT_EQ(s->vertices[1].u, 0.5f);
  EXPECT_FLOAT_EQ(s->vertices[0].v, 0.5f);
  EXPECT_FLOAT_EQ(s->vertices[3].v, 1.0f);
  // Frames outside 1..8 are refused and leave the frame as it was.
  for (int32_t outside : {9, 22000000, -7}) {
    EngineErrorRecord().currentError = 0;
    sprites::SetSpriteFrame(3, outside);
    EXPECT_EQ(Error(), 501) << outside;
    EXPECT_EQ(sprites::GetSpriteFrame(3), 6) << outside;
    EXPECT_FLOAT_EQ(s->vertices[1].u, 0.5f) << outside;
  }
  EngineErrorRecord().currentError = 0;
  sprites::SetSpriteFrame(3, 8);
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(sprites::GetSpriteFrame(3), 8);
  sprites::SetSpriteFrame(3, 6);
  sprites::DrawSprite(3, 40, 40, 5);
  sprites::DrawAllSprites();
  ExpectBox(LitBox(), 40, 40, 42, 42);
  // The blue value 5 is the zero-based index of frame 6, so the pixel itself tells which frame was
  // drawn.
  EXPECT_EQ(Pixel(41, 41), 0xFF0005u);
  sprites::DeleteSprite(3);
  // Image 5 outlives the sprite that created it, and the fixture removes only sprites.
  image::DeleteImage(5);
}

TEST_F(SpritesTest, HitReportsAnOverlapOnce) {
  sprites::DrawSprite(1, 0, 0, 2);
  // Sprites 1 and 2 cover 0 to 32 and 20 to 52 on both axes, so they share a 12 x 12 area; sprite
  // 3 at 100 touches neither.
  sprites::DrawSprite(2, 20, 20, 2);
  sprites::DrawSprite(3, 100, 100, 2);
  EXPECT_EQ(sprites::SpriteCollision(1, 2), 1);
  EXPECT_EQ(sprites::SpriteCollision(1, 3), 0);
  EXPECT_EQ(sprites::SpriteCollision(1, 0), 2);
  EXPECT_EQ(sprites::SpriteHit(1, 0), 2);  // any other sprite: its number
  // The overlap still exists but has been reported already. Only after the sprites have been
  // apart, as below, does it count as a new hit.
  EXPECT_EQ(sprites::SpriteHit(1, 0), 0);
  sprites::DrawSprite(2, 60, 60, 2);
  EXPECT_EQ(sprites::SpriteHit(1, 0), 0);
  sprites::DrawSprite(2, 20, 20, 2);
  EXPECT_EQ(sprites::SpriteHit(1, 2), 1);  // a given sprite: 1
  EXPECT_EQ(sprites::SpriteHit(1, 2), 0);
  sprites::CloneSprite(3, 4);
  // The clone lies exactly on its source, so the search for any other sprite finds number 4 and
  // not sprite 3 itself.
  EXPECT_EQ(sprites::SpriteCollision(3, 0), 4);
}

TEST_F(SpritesTest, OneDrawPerSpriteWithBlendingSwitchedOnlyOnChange) {
  sprites::DrawSprite(1, 0, 0, 2);
  sprites::DrawSprite(2, 40, 0, 2);
  sprites::DrawSprite(3, 80, 0, 2);
  sprites::SetSprite(3, 2, 0);  // opaque
  std::vector<gfx::TraceRecord> trace;
  // The recorder holds a reference to the local vector, so it must be taken off the device before
  // the vector goes out of scope.
  Device()->SetTraceRecorder([&](const gfx::TraceRecord& r) { trace.push_back(r); });
  sprites::DrawAllSprites();
  Device()->SetTraceRecorder(nullptr);
  int draws = 0;
  std::vector<uint32_t> blends;
  for (const auto& r : trace) {
    if (r.call == gfx::TraceCall::DrawPrimitiveUP) {
      ++draws;
      // The vertex format combines a transformed position (0x004), a diffuse colour (0x040) and
      // one texture coordinate pair (0x100). That is 16 + 4 + 8 = 28 bytes, the stride checked
      // below; the 2 is the number of triangles in the strip.
      EXPECT_EQ(r.fvf, 0x144u);
      EXPECT_EQ(r.state, gfx::D3DPT_TRIANGLESTRIP);
      EXPECT_EQ(r.value, 2u);
      EXPECT_EQ(r.extra, 28u);
    }
    if (r.call == gfx::TraceCall::SetRenderState && r.state == gfx::D3DRS_ALPHABLENDENABLE) blends.push_back(r.value);
  }
  EXPECT_EQ(draws, 3);
  // Sprites 1 and 2 both blend and need no switch between them. The closing 0 is sent even though
  // sprite 3 has already turned blending off.
  EXPECT_EQ(blends, (std::vector<uint32_t>{1, 0, 0}));  // batch start, sprite 3, batch end
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back().call, gfx::TraceCall::SetRenderState);
  EXPECT_EQ(trace.back().state, gfx::D3DRS_ZENABLE);
  EXPECT_EQ(trace.back().value, gfx::D3DZB_TRUE);

  // An empty frame still turns the depth test back on.
  sprites::HideAllSprites();
  trace.clear();
  Device()->SetTraceRecorder([&](const gfx::TraceRecord& r) { trace.push_back(r); });
  sprites::DeleteSprite(1);
  sprites::DeleteSprite(2);
  sprites::DeleteSprite(3);
  sprites::DrawAllSprites();
  Device()->SetTraceRecorder(nullptr);
  // The recorder was already running during the deletions, so a single record also shows that they
  // make no traced device calls.
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0].state, gfx::D3DRS_ZENABLE);
}

// Positions, offsets and sizes anywhere in the int32 range, and scales of
// any float: the corners are summed in 64 bits, so each call draws what lies
// on the screen and records no error.
TEST_F(SpritesTest, CornersOfAnyPositionSizeAndOffsetStayExact) {
  constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
  // Adds in 64 bits before turning to float, with the same rounding as the vertices. Near 2^31
  // floats are at least 128 apart, so corner(kMax) and corner(kMax + 32) both come out as
  // 2147483648, and exact comparison still works.
  const auto corner = [](int64_t at) { return static_cast<float>(at) - 0.5f; };
  struct Case {
    const char* what;
    void (*place)();                 // sprite 1 shows white image 2
    float left, top, right, bottom;  // its corners afterwards
    bool lights;                     // whether it lights the screen from (10, 20) on
  };
  constexpr bool none = false;
  const Case cases[] = {
      {"at the largest position", [] { sprites::DrawSprite(1, kMax, kMax, 2); }, corner(kMax), corner(kMax),
       corner(int64_t{kMax} + 32), corner(int64_t{kMax} + 32), none},
      {"sized to the largest size", [] { sprites::SizeSprite(1, kMax, kMax); }, 9.5f, 19.5f, corner(int64_t{kMax} + 10),
       corner(int64_t{kMax} + 20), true},
      {"offset by the smallest offset", [] { sprites::OffsetSprite(1, kMin, kMin); }, corner(10 - int64_t{kMin}),
       corner(20 - int64_t{kMin}), corner(10 - int64_t{kMin} + 32), corner(20 - int64_t{kMin} + 32), none},
      {"offset by the largest offset, scaled by 2500",
       [] {
         // 250000 percent makes the 32-pixel image 80000 wide. The offset is not expected at 2500
         // times its value: the corner stands at 10 - kMax, so the scaled offset stops at the
         // int32 limit.
         sprites::ScaleSprite(1, 250000.0f);
         sprites::OffsetSprite(1, kMax, 0);
       },
       corner(10 - int64_t{kMax}), corner(20), corner(10 - int64_t{kMax} + 80000), corner(20 + 80000), none},
      {"moved past the int32 range", [] { sprites::MoveSprite(1, -1e30f); }, corner(10), corner(kMax), corner(10 + 32),
       corner(int64_t{kMax} + 32), none},
  };
  for (const Case& c : cases) {
    // Each case starts from a new sprite, because the delete at the end of the loop drops the
    // scale, size and offset of the case before.
    sprites::DrawSprite(1, 10, 20, 2);
    EngineErrorRecord().currentError = 0;
    c.place();
    const sprites::SpriteData* s = sprites::FindSpriteRecord(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Error(), 0) << c.what;
    EXPECT_EQ(s->vertices[0].x, c.left) << c.what;
    EXPECT_EQ(s->vertices[0].y, c.top) << c.what;
    EXPECT_EQ(s->vertices[3].x, c.right) << c.what;
    EXPECT_EQ(s->vertices[3].y, c.bottom) << c.what;
    Device()->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    sprites::DrawAllSprites();
    SCOPED_TRACE(c.what);
    if (c.lights)
      ExpectBox(LitBox(), 10, 20, Whole().right, Whole().bottom);
    else
      ExpectBox(LitBox(), 1 << 20, 1 << 20, -1, -1);
    sprites::DeleteSprite(1);
  }
  sprites::DrawSprite(1, 10, 20, 2);
  sprites::MoveSprite(1, 1e30f);
  EXPECT_EQ(sprites::GetSpriteX(1), 10);
  // Moving up by a huge distance stops at the smallest int32, just as the negative move in the
  // table stops at the largest.
  EXPECT_EQ(sprites::GetSpriteY(1), kMin);

  // A scale of NaN is outside 0..250000 like any other: refused, and the
  // sprite keeps its scale.
  EngineErrorRecord().currentError = 0;
  // Every ordered comparison with NaN is false, so a check for "below 0 or above 250000" would let
  // it through; the range test has to ask whether the value is inside.
  sprites::ScaleSprite(1, std::nanf(""));
  EXPECT_EQ(Error(), 311);
  EXPECT_EQ(sprites::GetSpriteScaleX(1), 100);
}

// The one-shot draws take any corner: off the screen they light nothing,
// and a rectangle wider than the int32 range still covers the screen.
TEST_F(SpritesTest, PastesAtAnyCornerDrawWhatLiesOnTheScreen) {
  constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
  sprites::DrawSprite(1, 0, 0, 2);
  // Hidden on purpose, since a paste draws the sprite regardless of visibility.
  sprites::HideSprite(1);
  struct Case {
    const char* what;
    void (*draw)();
    bool coversScreen;
  };
  const Case cases[] = {
      {"image pasted at the largest corner", [] { image::PasteImage(2, kMax, kMax); }, false},
      {"image pasted at the smallest corner", [] { image::PasteImage(2, kMin, kMin, 1); }, false},
      {"image as sprite", [] { sprites::PasteImageAsSprite(2, kMax, kMin, 1.0f, 1.0f, 1); }, false},
      {"image with extent", [] { sprites::PasteImageWithExtent(2, kMin, kMax, 1.0f, 1.0f); }, false},
      {"sprite pasted", [] { sprites::PasteSprite(1, kMax, kMin); }, false},
      {"texture over the whole int32 range",
       [] { sprites::DrawTextureToScreen(image::GetImageTexture(2), 1.0f, 1.0f, kMin, kMin, kMax, kMax); }, true},
      {"texture from the smallest corner",
       [] { sprites::DrawTextureToScreen(image::GetImageTexture(2), 1.0f, 1.0f, kMin, kMin, 0, 0); }, false},
  };
  for (const Case& c : cases) {
    Device()->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    EngineErrorRecord().currentError = 0;
    c.draw();
    EXPECT_EQ(Error(), 0) << c.what;
    SCOPED_TRACE(c.what);
    if (c.coversScreen)
      ExpectBox(LitBox(), 0, 0, Whole().right, Whole().bottom);
    else
      ExpectBox(LitBox(), 1 << 20, 1 << 20, -1, -1);
  }
  EXPECT_EQ(sprites::GetSpriteX(1), 0) << "a paste leaves the sprite where it was";
}

TEST_F(SpritesTest, TextureToScreenDrawsUpsideDownForNegativeV) {
  sprites::DrawTextureToScreen(image::GetImageTexture(1), 1.0f, -1.0f, 0, 0, 8, 8);
  // A negative v extent reads the texture from bottom to top, so the blue bottom right quarter of
  // image 1 lands in row 0 and the green in row 7.
  EXPECT_EQ(Pixel(7, 0), 0x0000FFu);
  EXPECT_EQ(Pixel(7, 7), 0x00FF00u);
}

TEST_F(SpritesTest, DeviceResetDeletesSpritesAndKeepsTheBacksaveMode) {
  sprites::SetSprite(1, 1, 1);
  sprites::DrawSprite(1, 0, 0, 2);
  sprites::RefreshD3D(0);
  sprites::RefreshD3D(1);
  EXPECT_EQ(sprites::SpriteExist(1), 0);
  // Deleting the last sprite with DeleteSprite resets this mode to 0; the refresh removes the
  // sprites too but must leave the mode at 1.
  EXPECT_EQ(sprites::GetBacksaveMode(), 1);
  EXPECT_EQ(Core().backdropColour, 0xFF000080u);
}

}  // namespace
