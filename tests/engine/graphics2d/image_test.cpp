// The image module on the real device: files the test writes itself are
// loaded, pasted, grabbed, saved and exchanged, and their pixels read back.
#include "engine/graphics2d/image.h"
#include "engine/graphics2d/image_internal.h"
#include "engine/graphics2d/image_module.h"
#include "engine/graphics2d/image_pixels.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/errors.h"
#include "engine/core/startup.h"
#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"
#include "engine/graphics2d/sprites.h"
#include "engine/graphics2d/sprites_module.h"
#include "platform/gfx/gfx.h"
#include "platform/imagefile/imagefile.h"
#include "platform/os/os.h"
#include "platform/window/window.h"
#include "tests/support/display_fixture.h"
#include "tests/support/module_start.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace engine;
namespace gfx = platform::gfx;
namespace imf = platform::imagefile;
namespace win = platform::window;

// The suite opens its window at this size and the reset test passes it again, so a reset leaves
// the screen dimensions as they were.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Copies a 32-bit surface into a packed vector, row after row, so pixel (x, y) sits at y * width +
// x. A null surface or a failed call gives an empty vector and leaves *width untouched. The caller
// keeps its reference to the surface.
std::vector<uint32_t> ReadSurface(gfx::Surface* surface, int* width = nullptr) {
  std::vector<uint32_t> out;
  gfx::SurfaceDesc desc;
  gfx::LockedRect locked;
  // The order matters: the null test comes before the first call, and the lock comes last, so the
  // early return never leaves a surface locked.
  if (!surface || gfx::Failed(surface->GetDesc(&desc)) ||
      gfx::Failed(surface->LockRect(&locked, nullptr, gfx::D3DLOCK_READONLY)))
    return out;
  for (uint32_t y = 0; y < desc.height; ++y)
    for (uint32_t x = 0; x < desc.width; ++x) {
      uint32_t v;
      // The pitch is the row length in bytes and may be larger than width * 4, so rows are found
      // through it and not through the width.
      std::memcpy(&v, static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, 4);
      out.push_back(v);
    }
  surface->UnlockRect();
  if (width) *width = static_cast<int>(desc.width);
  return out;
}

// One window and one device serve the whole suite, while images, the error record, the colour key
// and the screen are put back around each test. A test may therefore count on an empty image table
// for the numbers 1 to 20, but not on a fresh device.
class ImageTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    // Surfaces on plain heap blocks: the sanitizer sees any pixel command
    // that reaches past a level.
    gfx::SetHeapPixelStore(true);
    // The heap pixel store is switched on before this call, so the device does not start with
    // surfaces of the other kind.
    window_ = testsupport::StartDisplayOnOwnWindow(kWidth, kHeight);
    ASSERT_NE(window_, 0);
    CoreData& core = Core();
    ASSERT_NE(core.backBufferSurface, nullptr);
    StartModules();
    folder_ = testsupport::MakeTempFolder("image_test");
  }

  static void StartModules() { testsupport::StartModules({"image", "sprites"}); }

  // Undoes the start in reverse: sprites before images, both before the display, and the window
  // after the device that draws to it. The pixel store is switched back last, when the modules
  // have been shut down.
  static void TearDownTestSuite() {
    sprites::Destructor();
    image::Destructor();
    display::Destructor();
    win::DestroyWindow(window_);
    std::filesystem::remove_all(folder_);
    gfx::SetHeapPixelStore(false);
  }

  // The error record and the colour key both outlast a test: commands leave their error standing,
  // and some tests set the key to magenta or to (1, 2, 3). Without this reset a later test would
  // see them.
  void SetUp() override {
    EngineErrorRecord().currentError = 0;
    image::SetColourKey(0, 0, 0);
    Device()->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  }
  // The numbers 1 to 20 cover the positive image numbers used below; a test that takes a higher
  // one has to delete it itself. Images that LoadOrFindImage makes have negative numbers and are
  // not removed here.
  void TearDown() override {
    // The presence check is needed because DeleteImage on a number without an image records error
    // 502.
    for (int n = 1; n <= 20; ++n)
      if (image::IsImagePresent(n)) image::DeleteImage(n);
  }

  static gfx::Device* Device() { return display::GetDirect3DDevice(); }
  static std::string Path(const std::string& name) { return (folder_ / name).string(); }
  static int32_t Error() { return EngineErrorRecord().currentError; }

  // Writes a w x h picture with the given pixels to a file of its own.
  static std::string WritePicture(const std::string& name, imf::FileType type, uint32_t w, uint32_t h,
                                  const std::vector<uint32_t>& pixels) {
    imf::DecodedImage picture{w, h, pixels};
    // A failed write is reported without ending the test, because the ASSERT macros cannot be used
    // in a function that returns a value.
    EXPECT_TRUE(imf::WriteImageFile(Path(name), type, picture));
    return Path(name);
  }

  // Pixels of an image's top level as 0xAARRGGBB.
  static std::vector<uint32_t> TexturePixels(int32_t number, uint32_t* width = nullptr, uint32_t* height = nullptr) {
    // Null both for a missing image and for one that holds a cube texture. The result is then
    // empty and the width and height of the caller stay as they were, so tests start them at 0.
    gfx::Texture* texture = image::GetImageTexture(number);
    std::vector<uint32_t> out;
    if (!texture) return out;
    gfx::Surface* surface = nullptr;
    // GetSurfaceLevel adds a reference to the surface, which the Release below gives back. Without
    // it the level would stay referenced when the image is deleted.
    texture->GetSurfaceLevel(0, &surface);
    gfx::SurfaceDesc desc;
    surface->GetDesc(&desc);
    if (width) *width = desc.width;
    if (height) *height = desc.height;
    out = ReadSurface(surface);
    surface->Release();
    return out;
  }

  // Copies the entire back buffer for one pixel, and looks the surface up again on each call, so
  // it also works after a device reset. If the surface cannot be read the vector is empty and at()
  // throws instead of returning a made-up colour.
  static uint32_t ScreenPixel(int x, int y) {
    int w = 0;
    const std::vector<uint32_t> screen = ReadSurface(Core().backBufferSurface, &w);
    return screen.at(static_cast<size_t>(y) * w + x);
  }

  // Static because the suite set-up and tear-down are static; the icon test also uses the handle.
  static inline win::Handle window_ = 0;
  static inline std::filesystem::path folder_;
};

// A 4 x 2 picture: red, green, blue, half-transparent white, then black,
// magenta, grey, opaque white.
const std::vector<uint32_t> kPicture = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80FFFFFFu,
                                        0xFF000000u, 0xFFFF00FFu, 0xFF808080u, 0xFFFFFFFFu};

// The three formats must bring back all four channels exactly, including the 0x80 alpha of the
// fourth pixel. The upper-case ending of the second name also has to load.
TEST_F(ImageTest, PngTgaAndDdsKeepTheirOwnAlpha) {
  const struct {
    const char* name;
    imf::FileType type;
  } cases[] = {{"p.png", imf::FileType::Png}, {"p.TGA", imf::FileType::Tga}, {"p.dds", imf::FileType::Dds}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WritePicture(c.name, c.type, 4, 2, kPicture);
    // Image 3 is not deleted between the cases, so the second and third loads also replace an
    // existing image.
    image::LoadImage(path.c_str(), 3);
    ASSERT_EQ(Error(), 0);
    EXPECT_EQ(image::ImageExist(3), 1);
    EXPECT_EQ(image::GetImageWidth(3), 4);
    EXPECT_EQ(image::GetImageHeight(3), 2);
    EXPECT_EQ(image::GetImageUExtent(3), 1.0f);
    EXPECT_STREQ(image::GetImageFileName(3), path.c_str());
    EXPECT_EQ(image::FindImageRecord(3)->depth, 32);
    EXPECT_EQ(TexturePixels(3), kPicture);  // black stays opaque: no colour key for these files
  }
}

// The key is compared while a file is loaded, and a matching pixel becomes the zero word, alpha
// included. SetUp has set the key to black, so pixel 4 is the first to go.
TEST_F(ImageTest, BitmapsTakeTheColourKey) {
  const std::string path = WritePicture("k.bmp", imf::FileType::Bmp, 4, 2, kPicture);
  image::LoadImage(path.c_str(), 1);
  std::vector<uint32_t> pixels = TexturePixels(1);
  ASSERT_EQ(pixels.size(), 8u);
  EXPECT_EQ(pixels[4], 0x00000000u);  // opaque black became transparent black
  EXPECT_EQ(pixels[5], 0xFFFF00FFu);
  EXPECT_EQ(pixels[3], 0xFFFFFFFFu);  // bitmaps carry no alpha
  // A new key does not touch loaded images, so the file is loaded again. Now 0xFFFF00FF matches
  // and turns into 0, while black keeps its full alpha.
  image::SetImageColourKey(255, 0, 255);
  image::LoadImage(path.c_str(), 1);
  pixels = TexturePixels(1);
  EXPECT_EQ(pixels[4], 0xFF000000u);
  EXPECT_EQ(pixels[5], 0x00000000u);
}

TEST_F(ImageTest, LoadFailuresAndRangeErrors) {
  const std::string path = WritePicture("e.png", imf::FileType::Png, 4, 2, kPicture);
  // The file is good and only the number is wrong, yet a load reports its general failure 506 here
  // and not the range error 501 that other commands give for 0.
  image::LoadImage(path.c_str(), 0);
  EXPECT_EQ(Error(), 506);
  EngineErrorRecord().currentError = 0;
  // The third argument is the mode and the fourth the divisor; the failing loads here vary both,
  // and the error is 506 each time.
  image::LoadImage(Path("missing.png").c_str(), 2, 1);
  EXPECT_EQ(Error(), 506);
  EXPECT_EQ(image::IsImagePresent(2), 0);
  // A file that is not an image.
  FILE* f = std::fopen(Path("junk.png").c_str(), "wb");
  std::fputs("not an image", f);
  std::fclose(f);
  EngineErrorRecord().currentError = 0;
  image::LoadImage(Path("junk.png").c_str(), 2, 0, 2);
  EXPECT_EQ(Error(), 506);
  EngineErrorRecord().currentError = 0;
  // The quiet load of the same missing file must leave the error record alone, hence the reset
  // just before it.
  image::LoadImageQuiet(Path("missing.png").c_str(), 2);
  EXPECT_EQ(Error(), 0);

  // Each entry pairs a call with the error it leaves. Numbers outside the range (0, -1, 22000001)
  // give 501; numbers inside it without an image (7 and 9, empty because TearDown clears them)
  // give 502. The lambdas capture nothing, so they convert to plain function pointers.
  const struct {
    void (*call)();
    int32_t error;
  } cases[] = {
      {[] { image::DeleteImage(0); }, 501},        {[] { image::DeleteImage(22000001); }, 501},
      {[] { image::DeleteImage(7); }, 502},        {[] { image::ImageExist(-1); }, 501},
      {[] { image::GetImageFileName(0); }, 501},   {[] { image::PasteImage(0, 0, 0); }, 501},
      {[] { image::PasteImage(9, 0, 0); }, 502},   {[] { image::SaveImage("x.png", 0); }, 501},
      {[] { image::SaveImage("x.png", 9); }, 502}, {[] { image::ReportImageCommandUnavailable(); }, 116},
  };
  for (const auto& c : cases) {
    // Cleared before each call, otherwise a call that reports nothing would pass on the error of
    // the one before.
    EngineErrorRecord().currentError = 0;
    c.call();
    EXPECT_EQ(Error(), c.error);
  }
  EngineErrorRecord().currentError = 0;
  // Queries on a missing image do not report an error. They answer with a stand-by value: -1 for
  // the width, 1.0 for the extent and null for the texture.
  EXPECT_EQ(image::GetImageWidth(9), -1);
  EXPECT_EQ(image::GetImageUExtent(9), 1.0f);
  EXPECT_EQ(image::GetImageTexture(9), nullptr);
  EXPECT_EQ(Error(), 0);
}

// A PNG whose header reads but whose image data is cut off loads in no
// mode: a blank image would pass for the picture.
TEST_F(ImageTest, APngCutOffInItsImageDataDoesNotLoad) {
  std::vector<uint32_t> noise(64 * 64);
  uint32_t state = 1;
  // A linear congruential generator whose unsigned product wraps modulo 2^32, so the noise is the
  // same on each run. The first pixel is 1664525 + 1013904223 = 0x3C88596C, stored as 0xFF88596C.
  // Noise compresses badly, which makes the image data far longer than the part kept below.
  for (uint32_t& p : noise) p = (state = state * 1664525u + 1013904223u) | 0xFF000000u;
  const std::string whole = WritePicture("whole.png", imf::FileType::Png, 64, 64, noise);
  std::vector<uint8_t> bytes = *platform::os::ReadWholeFile(whole);
  const auto data = std::search(bytes.begin(), bytes.end(), std::begin("IDAT"), std::end("IDAT") - 1);
  ASSERT_NE(data, bytes.end());
  // The match starts at the chunk's type name, so 200 bytes from there keep the 4 letters and 196
  // bytes of compressed data. The header chunk lies before it and stays whole.
  bytes.resize(static_cast<size_t>(data - bytes.begin()) + 200);
  const std::string cut = Path("cut.png");
  ASSERT_TRUE(platform::os::WriteWholeFile(cut, bytes.data(), bytes.size()));
  imf::ImageInfo info;
  ASSERT_TRUE(imf::ReadImageInfo(cut, &info)) << "the header still reads";
  for (int32_t mode : {0, 1}) {
    // Reset for each mode, so that the 506 is known to come from this load.
    EngineErrorRecord().currentError = 0;
    image::LoadImage(cut.c_str(), 3, mode);
    EXPECT_EQ(Error(), 506) << "mode " << mode;
    EXPECT_EQ(image::IsImagePresent(3), 0) << "mode " << mode;
  }
  EngineErrorRecord().currentError = 0;
}

// Internal images are numbered downwards from -1. The exact numbers expected here rely on no other
// test in the suite calling LoadOrFindImage.
TEST_F(ImageTest, LoadOrFindSharesOneInternalImagePerFile) {
  const std::string a = WritePicture("Shared.png", imf::FileType::Png, 4, 2, kPicture);
  const std::string b = WritePicture("other.png", imf::FileType::Png, 4, 2, kPicture);
  const int32_t first = image::LoadOrFindImage(a.c_str());
  EXPECT_EQ(first, -1);
  EXPECT_EQ(image::LoadOrFindImage(a.c_str()), -1);
  std::string upper = a;
  // Shared.png has 10 characters, so only the file name changes and the folder stays. The image
  // must be found by its name without regard to case, since no second file is written under the
  // upper-case name.
  upper.replace(upper.size() - 10, 10, "SHARED.PNG");
  EXPECT_EQ(image::LoadOrFindImage(upper.c_str()), -1);
  EXPECT_EQ(image::LoadOrFindImage(b.c_str()), -2);
  // A file that cannot be loaded gives 0, which is no valid image number, and records no error.
  EXPECT_EQ(image::LoadOrFindImage(Path("none.png").c_str()), 0);
  EXPECT_EQ(Error(), 0);
}

// Loaders hand every name to the media-path callback, then decipher it for
// the read and encipher it afterwards.
std::string g_aliasTarget;
// Global, like the alias target, because the callbacks are plain function pointers and their
// lambdas cannot capture anything.
std::vector<std::string> g_callbackLog;

TEST_F(ImageTest, NamesGoThroughTheMediaPathAndCipherCallbacks) {
  g_aliasTarget = WritePicture("real.png", imf::FileType::Png, 4, 2, kPicture);
  g_callbackLog.clear();
  CoreData& core = Core();
  // The callbacks belong to the shared core data. They are saved here and put back right after the
  // one load, so that no later load writes to the log.
  auto* savedResolve = core.resolveMediaPath;
  auto* savedDecipher = core.decipherFile;
  auto* savedEncipher = core.encipherFile;
  // The callback rewrites the name in place, in a buffer of the given capacity. The strict
  // comparison leaves room for the terminating zero, which the + 1 copies along.
  core.resolveMediaPath = [](char* name, size_t capacity) {
    g_callbackLog.push_back(std::string("resolve ") + name);
    if (std::strcmp(name, "alias.png") == 0 && g_aliasTarget.size() < capacity)
      std::memcpy(name, g_aliasTarget.c_str(), g_aliasTarget.size() + 1);
  };
  core.decipherFile = [](char* path, size_t) { g_callbackLog.push_back(std::string("decipher ") + path); };
  core.encipherFile = [](char* path, size_t) { g_callbackLog.push_back(std::string("encipher ") + path); };
  image::LoadImage("alias.png", 4);
  core.resolveMediaPath = savedResolve;
  core.decipherFile = savedDecipher;
  core.encipherFile = savedEncipher;
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(image::ImageExist(4), 1);
  EXPECT_STREQ(image::GetImageFileName(4), "alias.png");  // the name as given
  // The complete log is compared, so an extra, missing or reordered call fails. The resolver sees
  // the name as given, the other two the path it put in its place.
  EXPECT_EQ(g_callbackLog,
            (std::vector<std::string>{"resolve alias.png", "decipher " + g_aliasTarget, "encipher " + g_aliasTarget}));
}

// With divisor 2 the 256 x 128 picture gets a 128 x 64 texture, but the size queries still answer
// for the picture. Code that touches texture memory must therefore not take its bounds from
// GetImageWidth and GetImageHeight.
TEST_F(ImageTest, DivisorShrinksTheTextureButNotTheSize) {
  const std::vector<uint32_t> big(256 * 128, 0xFF204060u);
  const std::string path = WritePicture("big.png", imf::FileType::Png, 256, 128, big);
  image::LoadImage(path.c_str(), 4, 0, 2);
  uint32_t tw = 0, th = 0;
  TexturePixels(4, &tw, &th);
  EXPECT_EQ(tw, 128u);
  EXPECT_EQ(th, 64u);
  EXPECT_EQ(image::GetImageWidth(4), 256);
  EXPECT_EQ(image::GetImageHeight(4), 128);
  EXPECT_EQ(image::GetImageVExtent(4), 1.0f);
}

TEST_F(ImageTest, PasteDrawsThePictureAtItsPosition) {
  const std::string path = WritePicture("paste.png", imf::FileType::Png, 4, 2, kPicture);
  image::LoadImage(path.c_str(), 5);
  image::PasteImage(5, 10, 20);
  // The mask drops the alpha of the back buffer, which is not under test. A screen point maps to
  // picture index (y - 20) * 4 + (x - 10): (12, 20) is index 2, blue, and (13, 21) is index 7,
  // white.
  EXPECT_EQ(ScreenPixel(10, 20) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(ScreenPixel(12, 20) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(ScreenPixel(13, 21) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(ScreenPixel(14, 20) & 0xFFFFFF, 0x000000u);  // right of the picture
  EXPECT_EQ(ScreenPixel(9, 20) & 0xFFFFFF, 0x000000u);
  // Opaque by default: the half-transparent pixel is drawn as it is.
  EXPECT_EQ(ScreenPixel(13, 20) & 0xFFFFFF, 0xFFFFFFu);
  // With transparency it is blended over the black background.
  Device()->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  image::PasteImage(5, 10, 20, 1);
  // Pixel 3 is white with alpha 0x80, so over black each channel becomes 255 * 128 / 255 = 128.
  // The tolerance allows for rounding in the blend. The clear before it is needed, since the
  // opaque paste left white there.
  const uint32_t blended = ScreenPixel(13, 20);
  EXPECT_NEAR(static_cast<int>((blended >> 16) & 0xFF), 0x80, 3);
}

// The pixel commands take the row before the column, and writing takes alpha before red, green and
// blue. They work only between LockImage and UnlockImage.
TEST_F(ImageTest, LockedPixelsAreWrittenAndReadInPlace) {
  ASSERT_NE(image::MakeImage(6, 64, 64), nullptr);
  EXPECT_EQ(image::FindImageRecord(6)->depth, 32);
  image::WriteImagePixel(6, 10, 3, 255, 1, 2, 3);  // not locked: nothing
  image::LockImage(6);
  const image::ImageData* record = image::FindImageRecord(6);
  ASSERT_EQ(record->locked, 1);
  // Kept to show that the second LockImage leaves the pointer alone; a new lock could hand out
  // another address and strand writes made through the first.
  void* bits = record->lockedBits;
  image::LockImage(6);  // already locked: the first lock stays
  EXPECT_EQ(record->lockedBits, bits);
  image::WriteImagePixel(6, 10, 3, 0x12, 0x34, 0x56, 0x78);
  // Rows run from 0 to 63, so 64 is the first one past the end.
  image::WriteImagePixel(6, 64, 0, 255, 255, 255, 255);  // outside: not written
  image::WriteImagePixel(6, -1, 0, 255, 255, 255, 255);
  uint32_t word;
  // Row 10 starts at 10 * pitch and column 3 lies 3 * 4 = 12 bytes into it.
  std::memcpy(&word, static_cast<uint8_t*>(bits) + 10 * record->lockedPitch + 12, 4);
  EXPECT_EQ(word, 0x12345678u);
  int32_t r = -1, g = -1, b = -1;
  // Reading returns the three colour channels without the alpha. The variables start at -1, a
  // value no channel can have, so a read that did nothing would show.
  image::ReadImagePixel(6, 10, 3, &r, &g, &b);
  EXPECT_EQ(r, 0x34);
  EXPECT_EQ(g, 0x56);
  EXPECT_EQ(b, 0x78);
  image::UnlockImage(6);
  EXPECT_EQ(record->locked, 0);
  std::vector<uint32_t> pixels = TexturePixels(6);
  EXPECT_EQ(pixels[10 * 64 + 3], 0x12345678u);
  size_t changed = 0;
  for (uint32_t p : pixels) changed += p != 0;
  // A new image is all zeros, so a count of one proves that neither the write before the lock nor
  // the two outside the image landed anywhere.
  EXPECT_EQ(changed, 1u);

  image::SetImageTranslucency(6, 128);
  image::LockImage(6);  // a locked image can be deleted: its lock ends with it
  // Making an image over a used number replaces the old one together with its lock. The new pixels
  // are zero again, which the last check of this test depends on.
  image::MakeImage(6, 64, 64);
  EXPECT_EQ(image::FindImageRecord(6)->locked, 0);
  image::LockImage(6);
  image::WriteImagePixel(6, 10, 3, 0x12, 0x34, 0x56, 0x78);
  image::UnlockImage(6);
  image::SetImageTranslucency(6, 128);
  pixels = TexturePixels(6);
  // The translucency replaces the alpha and is not multiplied with it: 0x12 becomes 128 = 0x80,
  // and the colour 0x345678 stays.
  EXPECT_EQ(pixels[10 * 64 + 3], 0x80345678u);
  EXPECT_EQ(pixels[0], 0u);  // zero words stay zero
}

TEST_F(ImageTest, GrabChecksItsRectangleAndRoundsToPowersOfTwo) {
  // The rectangle is given as x1, y1, x2, y2, with the second corner exclusive. Here x1 equals x2,
  // so it is empty and is refused with 504.
  EXPECT_EQ(image::GetImageFromScreen(7, 10, 10, 10, 20), 0);
  EXPECT_EQ(Error(), 504);
  EngineErrorRecord().currentError = 0;
  gfx::SurfaceDesc screen;
  ASSERT_TRUE(gfx::Succeeded(Core().backBufferSurface->GetDesc(&screen)));
  // The limit is the real back buffer width, so it is read from the surface and not taken from
  // kWidth.
  const int32_t screenWidth = static_cast<int32_t>(screen.width);
  EXPECT_EQ(image::GetImageFromScreen(7, 0, 0, screenWidth + 1, 10), 0);
  EXPECT_EQ(Error(), 504);
  EngineErrorRecord().currentError = 0;
  EXPECT_EQ(image::GetImageFromScreen(0, 0, 0, 10, 10), 0);
  EXPECT_EQ(Error(), 501);
  EngineErrorRecord().currentError = 0;

  // A red square at (20, 30) on black; grab mode 1 keeps the size exactly.
  gfx::Rect red{20, 30, 30, 40};
  Device()->Clear(1, &red, gfx::D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
  // The grab covers 35 - 15 = 20 pixels each way. The red square starts at (20, 30) on the screen,
  // which is (5, 5) in the grab, or index 5 * 20 + 5 = 105.
  EXPECT_EQ(image::GetImageFromScreen(7, 15, 25, 35, 45, 1), 1);
  uint32_t tw = 0, th = 0;
  std::vector<uint32_t> pixels = TexturePixels(7, &tw, &th);
  EXPECT_EQ(tw, 20u);
  EXPECT_EQ(th, 20u);
  EXPECT_EQ(pixels[5 * 20 + 5], 0xFFFF0000u);
  EXPECT_EQ(pixels[0], 0x00000000u);  // opaque black became transparent

  EXPECT_EQ(image::GetImageFromScreen(8, 0, 0, screenWidth, 60), 1);  // x2 equal to the width grabs
  // Without mode 1 the texture is rounded up to powers of two, 100 to 128 and 60 to 64, while the
  // image still reports the size that was grabbed. This grab also replaces the full-width one made
  // just before.
  EXPECT_EQ(image::GetImageFromScreen(8, 0, 0, 100, 60), 1);
  TexturePixels(8, &tw, &th);
  EXPECT_EQ(tw, 128u);
  EXPECT_EQ(th, 64u);
  EXPECT_EQ(image::GetImageWidth(8), 100);
  EXPECT_EQ(image::GetImageHeight(8), 60);
  EXPECT_EQ(image::GetImageUExtent(8), 1.0f);
  EXPECT_EQ(Error(), 0);
}

// The type follows from the ending of the name, in either case. SaveImage returns 1 on success and
// 0 on failure.
TEST_F(ImageTest, SaveWritesTheChosenFileType) {
  const std::string path = WritePicture("s.png", imf::FileType::Png, 4, 2, kPicture);
  image::LoadImage(path.c_str(), 9);
  EXPECT_EQ(image::SaveImage(Path("out.DDS").c_str(), 9), 1);
  imf::ImageInfo info;
  ASSERT_TRUE(imf::ReadImageInfo(Path("out.DDS"), &info));
  EXPECT_EQ(info.type, imf::FileType::Dds);
  EXPECT_EQ(info.format, imf::kFormatA8R8G8B8);
  imf::DecodedImage back;
  ASSERT_TRUE(imf::DecodeImageFile(Path("out.DDS"), &back));
  // Without a third argument a DDS file is saved uncompressed, so all eight pixels come back bit
  // for bit.
  EXPECT_EQ(back.pixels, kPicture);
  // The third argument 1 selects DXT1. That format is lossy, so only the format is checked here
  // and not the pixels.
  EXPECT_EQ(image::SaveImage(Path("out1.dds").c_str(), 9, 1), 1);
  ASSERT_TRUE(imf::ReadImageInfo(Path("out1.dds"), &info));
  EXPECT_EQ(info.format, imf::kFormatDXT1);
  EXPECT_EQ(image::SaveImage(Path("out.png").c_str(), 9), 1);
  ASSERT_TRUE(imf::ReadImageInfo(Path("out.png"), &info));
  EXPECT_EQ(info.type, imf::FileType::Png);
  EXPECT_EQ(image::SaveImage(Path("out.xyz").c_str(), 9), 1);  // any other ending: a bitmap
  ASSERT_TRUE(imf::ReadImageInfo(Path("out.xyz"), &info));
  EXPECT_EQ(info.type, imf::FileType::Bmp);
  // The folder does not exist, so the file cannot be created: the result is 0 and the error 500.
  EXPECT_EQ(image::SaveImage("/nonexistent/dir/out.png", 9), 0);
  EXPECT_EQ(Error(), 500);
}

// A memory block is a 12-byte header of three 32-bit integers (width, height, depth in bits)
// followed by the rows without padding. For 2 x 2 at 32 bits that is 12 + 2 * 2 * 4 = 28 bytes.
TEST_F(ImageTest, MemoryBlockLayoutRoundTrips) {
  image::MakeImageFromData(10, 2, 2, 32, reinterpret_cast<const uint8_t*>(kPicture.data()), 16);
  std::vector<uint8_t> block = image::ImageToMemblock(10);
  ASSERT_EQ(block.size(), 28u);
  int32_t header[3];
  std::memcpy(header, block.data(), 12);
  EXPECT_EQ(header[0], 2);
  EXPECT_EQ(header[1], 2);
  EXPECT_EQ(header[2], 32);
  EXPECT_EQ(std::memcmp(block.data() + 12, kPicture.data(), 16), 0);

  // Same size and depth: the texture is refilled, not re-created.
  gfx::Texture* texture = image::GetImageTexture(10);
  // Puts the second row of kPicture (black, magenta, grey, white) behind the unchanged header, so
  // a refill can be told from the old contents.
  std::memcpy(block.data() + 12, kPicture.data() + 4, 16);
  ASSERT_TRUE(image::ImageFromMemblock(10, block.data(), block.size()));
  // The same pointer means that whatever holds this texture goes on showing the image after the
  // refill.
  EXPECT_EQ(image::GetImageTexture(10), texture);
  EXPECT_EQ(std::vector<uint32_t>(TexturePixels(10)), std::vector<uint32_t>(kPicture.begin() + 4, kPicture.end()));

  // A 16-bit block makes an A1R5G5B5 image.
  const uint16_t pixels16[2] = {0x8000 | 0x7C00, 0x001F};
  // The two pixels are 0xFC00, red with its alpha bit set, and 0x001F, blue with the bit clear.
  // Their 4 bytes must return unchanged behind the 12-byte header, 16 bytes in all.
  image::MakeImageFromData(11, 2, 1, 16, reinterpret_cast<const uint8_t*>(pixels16), 4);
  EXPECT_EQ(image::FindImageRecord(11)->depth, 16);
  block = image::ImageToMemblock(11);
  ASSERT_EQ(block.size(), 16u);
  EXPECT_EQ(std::memcmp(block.data() + 12, pixels16, 4), 0);

  // Blocks shorter than their header says, or of another depth, are refused.
  block = image::ImageToMemblock(10);
  // One byte less than the 28 that the header calls for.
  EXPECT_FALSE(image::ImageFromMemblock(12, block.data(), block.size() - 1));
  int32_t bad[3] = {2, 2, 24};
  EXPECT_FALSE(image::ImageFromMemblock(12, reinterpret_cast<uint8_t*>(bad), sizeof bad));
  // The pixel data would need 2^16 * 2^16 * 4 = 2^34 bytes. In 32-bit arithmetic that product
  // wraps to 0, and this bare header would pass as a complete block.
  int32_t huge[3] = {0x10000, 0x10000, 32};
  EXPECT_FALSE(image::ImageFromMemblock(12, reinterpret_cast<uint8_t*>(huge), sizeof huge));
  EXPECT_EQ(image::IsImagePresent(12), 0);
}

// A block whose picture no image can hold is refused with its error, also
// for an image that exists: false, and the image as it was.
TEST_F(ImageTest, BlocksOfPicturesNoImageHoldsAreRefused) {
  image::MakeImageFromData(10, 2, 2, 32, reinterpret_cast<const uint8_t*>(kPicture.data()), 16);
  const std::vector<uint8_t> before = image::ImageToMemblock(10);
  // One side too long in either direction, then two depths that images do not have.
  const struct { int32_t width, height, depth; } cases[] = {{16385, 1, 32}, {1, 16385, 16}, {2, 2, 24}, {2, 2, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " x " + std::to_string(c.depth));
    // The block is as long as its header says, for example 12 + 16385 * 4 = 65552 bytes in the
    // first case. The refusal can then only come from the picture's size or depth and not from a
    // short block.
    std::vector<uint8_t> block(12 + static_cast<size_t>(c.width) * c.height * std::max(c.depth / 8, 1));
    const int32_t header[3] = {c.width, c.height, c.depth};
    std::memcpy(block.data(), header, sizeof header);
    EngineErrorRecord().currentError = 0;
    EXPECT_FALSE(image::ImageFromMemblock(10, block.data(), block.size()));
    EXPECT_EQ(Error(), 5105);
    // Comparing the whole block covers the header and the pixels, so even a partial change to
    // image 10 would show.
    EXPECT_EQ(image::ImageToMemblock(10), before);
  }
  EngineErrorRecord().currentError = 0;
}

// The two filter commands count differently: the argument 1 means linear for SetImageFiltering but
// point for SetImageFilterMode.
TEST_F(ImageTest, FilterCommandsSetSamplerZero) {
  uint32_t value = 0;
  image::SetImageFiltering(1);
  Device()->GetSamplerState(0, gfx::D3DSAMP_MINFILTER, &value);
  EXPECT_EQ(value, gfx::D3DTEXF_LINEAR);
  image::SetImageFilterMode(1);
  Device()->GetSamplerState(0, gfx::D3DSAMP_MAGFILTER, &value);
  EXPECT_EQ(value, gfx::D3DTEXF_POINT);
  image::SetImageFilterMode(7);  // unknown: unchanged
  Device()->GetSamplerState(0, gfx::D3DSAMP_MIPFILTER, &value);
  EXPECT_EQ(value, gfx::D3DTEXF_POINT);
  image::SetImageMipmapBias(-0.5f);
  Device()->GetSamplerState(0, gfx::D3DSAMP_MIPMAPLODBIAS, &value);
  float bias;
  // Sampler states are 32-bit integers, and the bias is stored as the bit pattern of the float.
  // Copying the bytes gets -0.5 back, where a numeric conversion would not.
  std::memcpy(&bias, &value, 4);
  EXPECT_EQ(bias, -0.5f);
}

// The device reset deletes every image and sprite; the modules work again
// afterwards.
TEST_F(ImageTest, DeviceResetDeletesEveryImageAndSprite) {
  const std::string path = WritePicture("r.png", imf::FileType::Png, 4, 2, kPicture);
  image::LoadImage(path.c_str(), 1);
  image::MakeImage(2, 8, 8);
  sprites::DrawSprite(1, 5, 5, 1);
  ASSERT_EQ(sprites::SpriteExist(1), 1);
  // The size is the same as before, so the images and sprites go because of the reset itself and
  // not because of a change of resolution.
  display::ResetDisplayMode(kWidth, kHeight, 0);
  EXPECT_EQ(image::ImageExist(1), 0);
  EXPECT_EQ(image::ImageExist(2), 0);
  EXPECT_EQ(sprites::SpriteExist(1), 0);
  // The image does not come back by itself; the caller has to load it again, and its old number is
  // free for that.
  image::LoadImage(path.c_str(), 1);
  EXPECT_EQ(image::ImageExist(1), 1);
  Device()->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  image::PasteImage(1, 0, 0);
  EXPECT_EQ(ScreenPixel(0, 0) & 0xFFFFFF, 0xFF0000u);
}

// The pixel commands reach only the level that is locked, which a divided
// load or a resize to a smaller size leaves smaller than the picture.
TEST_F(ImageTest, PixelCommandsStayInsideTheLockedLevel) {
  const std::vector<uint32_t> big(256 * 128, 0xFF204060u);
  const std::string path = WritePicture("div.png", imf::FileType::Png, 256, 128, big);
  image::LoadImage(path.c_str(), 12, 0, 2);  // 128 x 64 texture, picture 256 x 128
  ASSERT_EQ(image::GetImageWidth(12), 256);
  image::MakeImage(13, 100, 60);
  image::ResizeImageToPowerOfTwo(13, 16, 16);  // 16 x 16 texture, picture 100 x 60
  ASSERT_EQ(image::GetImageWidth(13), 100);
  // The last row and column of each texture level, not of the picture: 128 x 64 ends at (63, 127)
  // and 16 x 16 at (15, 15).
  const struct { int32_t number, lastRow, lastColumn; } cases[] = {{12, 63, 127}, {13, 15, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    image::LockImage(c.number);
    image::WriteImagePixel(c.number, c.lastRow, c.lastColumn, 0x11, 0x22, 0x33, 0x44);
    image::WriteImagePixel(c.number, c.lastRow + 1, 0, 255, 255, 255, 255);  // past the level: not written
    image::WriteImagePixel(c.number, 0, c.lastColumn + 1, 255, 255, 255, 255);
    // The last pixel of the picture, for image 12 row 127 and column 255. Its level has just 64
    // rows of 128 pixels, so a bounds check against the picture size would let this write run past
    // the locked memory.
    image::WriteImagePixel(c.number, image::GetImageHeight(c.number) - 1, image::GetImageWidth(c.number) - 1, 255, 255,
                           255, 255);
    int32_t r = -1, g = -1, b = -1;
    image::ReadImagePixel(c.number, image::GetImageHeight(c.number) - 1, image::GetImageWidth(c.number) - 1, &r, &g,
                          &b);
    EXPECT_EQ(r, -1);  // nothing read
    image::ReadImagePixel(c.number, c.lastRow, c.lastColumn, &r, &g, &b);
    EXPECT_EQ(r, 0x22);
    EXPECT_EQ(b, 0x44);
    image::UnlockImage(c.number);
    uint32_t tw = 0;
    const std::vector<uint32_t> pixels = TexturePixels(c.number, &tw);
    EXPECT_EQ(pixels.at(static_cast<size_t>(c.lastRow) * tw + c.lastColumn), 0x11223344u);
    // The first pixel of the last row lies directly above the refused write at lastRow + 1. It
    // keeps the fill colour of the loaded picture in image 12 and the zero of a newly made image
    // in image 13.
    EXPECT_EQ(pixels.at(static_cast<size_t>(c.lastRow) * tw), c.number == 12 ? 0xFF204060u : 0u);
  }
}

TEST_F(ImageTest, MakeImageFromDataReadsNoMoreThanItIsGiven) {
  // 16 bytes with a header of 64 x 64 x 32: nothing is made or changed.
  const std::vector<uint8_t> small(16, 0xAB);
  // The picture would need 64 * 64 * 4 = 16384 bytes, but the last argument says that 16 are
  // there.
  image::MakeImageFromData(14, 64, 64, 32, small.data(), static_cast<int32_t>(small.size()));
  EXPECT_EQ(image::IsImagePresent(14), 0);
  image::MakeImageFromData(14, 2, 2, 32, reinterpret_cast<const uint8_t*>(kPicture.data()), 16);
  gfx::Texture* texture = image::GetImageTexture(14);
  // One byte short of the 16 needed. The existing image keeps both its texture and its pixels, so
  // the length is checked before anything is replaced.
  image::MakeImageFromData(14, 2, 2, 32, small.data(), 15);
  EXPECT_EQ(image::GetImageTexture(14), texture);
  EXPECT_EQ(TexturePixels(14), std::vector<uint32_t>(kPicture.begin(), kPicture.begin() + 4));
  image::MakeImageFromData(15, 2, 2, 32, small.data(), -1);
  // The 2^34 bytes needed would wrap to 0 in 32 bits and so match the given length of 0, with a
  // null pointer to read from.
  image::MakeImageFromData(15, 0x10000, 0x10000, 32, nullptr, 0);
  EXPECT_EQ(image::IsImagePresent(15), 0);
}

// Filled by the replaced callback, which as a plain function pointer cannot capture a local list.
std::vector<gfx::BaseTexture*> g_cleared;

// A texture that a load, make or grab replaces, or that a delete removes,
// is taken off the 3D objects first.
TEST_F(ImageTest, ReplacedAndDeletedTexturesAreTakenOffTheObjects) {
  // A reference to the entry in the shared module table, so assigning to it swaps the function
  // that the image module calls. It is put back before the comparison and before TearDown deletes
  // images.
  auto& entry = engine::Modules().basic3d.ClearObjectsOfTextureRef;
  auto* saved = entry;
  entry = [](gfx::BaseTexture* t) { g_cleared.push_back(t); };
  g_cleared.clear();
  const std::string path = WritePicture("rep.png", imf::FileType::Png, 4, 2, kPicture);
  // After each step the current texture is noted as the next one to be cleared. The first make
  // finds number 16 empty and clears nothing, so five textures are expected, in this order. The
  // pointers are only compared, since the textures may be gone by then.
  std::vector<gfx::BaseTexture*> expected;
  auto current = [] { return image::GetImageBaseTexture(16); };
  image::MakeImage(16, 8, 8);
  expected.push_back(current());
  image::LoadImage(path.c_str(), 16);  // load over it
  expected.push_back(current());
  image::MakeImage(16, 8, 8);  // make over it
  expected.push_back(current());
  EXPECT_EQ(image::GetImageFromScreen(16, 0, 0, 10, 10, 1), 1);  // a grab of another size
  expected.push_back(current());
  // At 2 x 2 this differs from the 10 x 10 grab, so the texture is replaced; data of equal size
  // and depth would refill it and clear nothing.
  image::MakeImageFromData(16, 2, 2, 32, reinterpret_cast<const uint8_t*>(kPicture.data()), 16);
  expected.push_back(current());
  image::DeleteImage(16);
  entry = saved;
  EXPECT_EQ(g_cleared, expected);
}

// Counts the calls to the replaced callback, which cannot capture a local counter.
int g_moves = 0;

// A size the device cannot make keeps the image, its texture and its
// picture, and moves no holder of the texture.
TEST_F(ImageTest, ResizeToASizeTheDeviceRefusesKeepsTheImage) {
  auto& entry = engine::Modules().image.MoveTextureHolders;
  auto* saved = entry;
  entry = [](gfx::Texture*, gfx::Texture*) { ++g_moves; };
  const uint32_t row[3] = {0xFF102030u, 0xFF405060u, 0xFF708090u};
  // A zero and a negative value for each side, then a width beyond what the device makes.
  const struct { int32_t width, height; } cases[] = {{0, 4}, {4, 0}, {-1, 4}, {4, -8}, {20000, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    image::MakeImageFromData(19, 3, 1, 32, reinterpret_cast<const uint8_t*>(row), 12);
    gfx::Texture* texture = image::GetImageTexture(19);
    // Reset after the image is made, so that only moves caused by the resize are counted.
    g_moves = 0;
    image::ResizeImageToPowerOfTwo(19, c.width, c.height);
    EXPECT_EQ(image::ImageExist(19), 1);
    EXPECT_EQ(image::GetImageTexture(19), texture);
    EXPECT_EQ(image::GetImageWidth(19), 3);
    EXPECT_EQ(image::GetImageHeight(19), 1);
    EXPECT_EQ(TexturePixels(19), std::vector<uint32_t>(row, row + 3));
    EXPECT_EQ(g_moves, 0);
  }
  image::ResizeImageToPowerOfTwo(19, 4, 1);  // a size the device makes still moves the holders
  EXPECT_EQ(g_moves, 1);
  entry = saved;
  image::DeleteImage(19);
}

// Levels below the top, and the resize, average the pixels they cover (or
// interpolate when growing) instead of picking one.
TEST_F(ImageTest, MipLevelsAndResizeAreFiltered) {
  std::vector<uint32_t> checker(16);
  // With i = 4 * row + column the sum is 5 * row + column, which is odd exactly when row + column
  // is odd. That gives a checkerboard: index 0 is black, and index 4, the start of the second row,
  // is 4 + 1 = 5 and so white.
  for (int i = 0; i < 16; ++i) checker[i] = ((i + i / 4) % 2) ? 0xFFFFFFFFu : 0xFF000000u;
  for (const char* name : {"mip.png", "mip.bmp"}) {
    SCOPED_TRACE(name);
    const std::string path =
        WritePicture(name, std::strstr(name, "png") ? imf::FileType::Png : imf::FileType::Bmp, 4, 4, checker);
    image::SetImageColourKey(1, 2, 3);  // no black pixel becomes transparent
    image::LoadImage(path.c_str(), 17);
    gfx::Texture* texture = image::GetImageTexture(17);
    ASSERT_NE(texture, nullptr);
    // The full chain for 4 x 4: 4, 2 and 1 pixels wide.
    ASSERT_EQ(texture->GetLevelCount(), 3u);
    for (uint32_t level = 1; level < 3; ++level) {
      gfx::Surface* surface = nullptr;
      texture->GetSurfaceLevel(level, &surface);
      // Each 2 x 2 block of the checkerboard holds two black and two white pixels, so the average
      // is 127.5 and stays so on the next level. Picking a single pixel would give 0 or 255.
      for (uint32_t p : ReadSurface(surface)) EXPECT_NEAR(static_cast<int>(p & 0xFF), 128, 1) << level;
      surface->Release();
    }
  }
  // Black, white, black stretched to 4 pixels, then to 2.
  const uint32_t row[3] = {0xFF000000u, 0xFFFFFFFFu, 0xFF000000u};
  // Growing to 4, the centre of pixel 1 falls at 1.5 * 3 / 4 - 0.5 = 0.625 between black and
  // white, which gives 0.625 * 255 = 159; the outer pixels clamp to black. Shrinking to 2, each
  // pixel covers one black and half the white one: 127.5 / 1.5 = 85.
  const struct {
    int32_t width;
    std::vector<int> want;
  } cases[] = {{4, {0, 159, 159, 0}}, {2, {85, 85}}};
  for (const auto& c : cases) {
    // Each round starts from a new image, so the second shrinks the three-pixel row and not the
    // texture already stretched to 4.
    if (image::IsImagePresent(18)) image::DeleteImage(18);
    image::MakeImageFromData(18, 3, 1, 32, reinterpret_cast<const uint8_t*>(row), 12);
    image::ResizeImageToPowerOfTwo(18, c.width, 1);
    const std::vector<uint32_t> pixels = TexturePixels(18);
    ASSERT_EQ(pixels.size(), c.want.size());
    for (size_t i = 0; i < pixels.size(); ++i) EXPECT_NEAR(static_cast<int>(pixels[i] & 0xFF), c.want[i], 2) << i;
  }
}

// Each mip level is filtered from the one above it (the first from the
// picture): for power-of-two sizes exactly the box filter of the picture
// itself, for other sizes the box filter of the level above.
TEST_F(ImageTest, MipLevelsAreFilteredEachFromTheOneAbove) {
  struct Case {
    const char* name;
    uint32_t width, height;
    bool powerOfTwo;
  } cases[] = {{"pow2.png", 64, 32, true}, {"odd.png", 20, 12, false}};
  uint32_t seed = 12345;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> picture(static_cast<size_t>(c.width) * c.height);
    for (uint32_t& p : picture) {
      seed = seed * 1664525u + 1013904223u;
      p = seed;
    }
    image::LoadImage(WritePicture(c.name, imf::FileType::Png, c.width, c.height, picture).c_str(), 16);
    gfx::Texture* texture = image::GetImageTexture(16);
    ASSERT_NE(texture, nullptr);
    // The 64 x 32 picture has seven levels. The 20 x 12 one has five (widths 20, 10, 5, 2, 1), so
    // the chain includes the step from 5 to 2, where the ratio is not a whole number.
    ASSERT_GT(texture->GetLevelCount(), 4u);
    std::vector<uint32_t> above = picture;
    uint32_t aw = c.width, ah = c.height;
    for (uint32_t level = 1; level < texture->GetLevelCount(); ++level) {
      SCOPED_TRACE(level);
      gfx::SurfaceDesc desc;
      ASSERT_TRUE(gfx::Succeeded(texture->GetLevelDesc(level, &desc)));
      const std::vector<uint32_t> got = image::ReadLevel(texture, level, desc.width, desc.height);
      if (c.powerOfTwo) {
        // Halving a power of two divides evenly, so the expected level is computed straight from
        // the picture and has to match exactly. The bookkeeping for the level above is not needed
        // on this path.
        EXPECT_EQ(got, image::Resample(picture, c.width, c.height, desc.width, desc.height, image::Filter::kDefault));
        continue;
      }
      const std::vector<uint32_t> want =
          image::Resample(above, aw, ah, desc.width, desc.height, image::Filter::kDefault);
      ASSERT_EQ(got.size(), want.size());
      int worst = 0;
      // Compares the four 8-bit channels one by one, since a difference of whole words would say
      // nothing about the size of the error. One step of rounding is allowed.
      for (size_t i = 0; i < got.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
          worst = std::max(worst, std::abs(static_cast<int>((got[i] >> shift) & 0xFF) -
                                           static_cast<int>((want[i] >> shift) & 0xFF)));
      EXPECT_LE(worst, 1) << "the level above, not the picture, is filtered";
      // The next level is checked against what the texture really holds, not against the computed
      // values, so rounding differences do not add up from level to level.
      above = got;
      aw = desc.width;
      ah = desc.height;
    }
    image::DeleteImage(16);
  }
}

// Mode 2 makes a cube texture (six faces from a cube-map file, or one
// picture on every face) with a full mip chain; mode 3 a volume texture of
// the file's slices. Saving them to DDS writes every face or slice.
TEST_F(ImageTest, CubeAndVolumeModesLoadAndSave) {
  imf::DecodedLayers cube;
  cube.cube = true;
  // Each face gets a grey of its own, from 0xFF101010 for face 0 to 0xFF606060 for face 5, so
  // faces in the wrong order would show.
  for (uint32_t face = 0; face < 6; ++face)
    cube.layers.push_back({8, 8, std::vector<uint32_t>(64, 0xFF000000u | (face + 1) * 0x101010u)});
  ASSERT_TRUE(imf::WriteDdsLayersFile(Path("cube.dds"), cube));
  image::LoadImage(Path("cube.dds").c_str(), 19, 2);
  ASSERT_EQ(Error(), 0);
  // GetImageTexture answers only for plain 2D textures; cube and volume images are reached through
  // GetImageBaseTexture.
  EXPECT_EQ(image::GetImageTexture(19), nullptr);
  auto* cubeTexture = image::GetImageBaseTexture(19);
  ASSERT_NE(cubeTexture, nullptr);
  ASSERT_EQ(cubeTexture->GetType(), gfx::D3DRTYPE_CUBETEXTURE);
  // An edge of 8 gives the levels 8, 4, 2 and 1.
  EXPECT_EQ(cubeTexture->GetLevelCount(), 4u);
  EXPECT_EQ(image::GetImageWidth(19), 8);
  EXPECT_EQ(image::FindImageRecord(19)->depth, 32);
  // Reads the first pixel of one face and level. A failed lock returns 0, which cannot match the
  // expected values because they all have full alpha.
  auto facePixel = [](gfx::BaseTexture* t, uint32_t face, uint32_t level) {
    auto* c = static_cast<gfx::CubeTexture*>(t);
    gfx::LockedRect locked;
    uint32_t word = 0;
    if (gfx::Succeeded(c->LockRect(face, level, &locked, nullptr, gfx::D3DLOCK_READONLY))) {
      std::memcpy(&word, locked.bits, 4);
      c->UnlockRect(face, level);
    }
    return word;
  };
  for (uint32_t face = 0; face < 6; ++face) {
    EXPECT_EQ(facePixel(cubeTexture, face, 0), 0xFF000000u | (face + 1) * 0x101010u);
    // Level 3 is the single last pixel. Averaging a face of one colour leaves that colour, so it
    // must equal the top level.
    EXPECT_EQ(facePixel(cubeTexture, face, 3), 0xFF000000u | (face + 1) * 0x101010u);
  }
  EXPECT_EQ(image::SaveImage(Path("cube_out.dds").c_str(), 19), 1);
  imf::DecodedLayers back;
  ASSERT_TRUE(imf::DecodeLayersFile(Path("cube_out.dds"), &back));
  EXPECT_TRUE(back.cube);
  ASSERT_EQ(back.layers.size(), 6u);
  EXPECT_EQ(back.layers[5].pixels, cube.layers[5].pixels);

  // A plain picture in mode 2, with a divisor: every face, edge halved.
  const std::string png = WritePicture("face.png", imf::FileType::Png, 4, 2, kPicture);
  // This load replaces the cube in image 19, so the earlier texture pointer must be fetched again.
  // The longer side of the 4 x 2 picture, halved, gives the edge of 2.
  image::LoadImage(png.c_str(), 19, 2, 2);
  cubeTexture = image::GetImageBaseTexture(19);
  ASSERT_NE(cubeTexture, nullptr);
  gfx::SurfaceDesc desc;
  static_cast<gfx::CubeTexture*>(cubeTexture)->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.width, 2u);
  // The first pixel comes from the left half of kPicture, where all pixels are opaque, so
  // filtering keeps the alpha at 0xFF.
  EXPECT_EQ(facePixel(cubeTexture, 4, 0) >> 24, 0xFFu);

  imf::DecodedLayers volume;
  // The unsigned product wraps, so the three slices are 0xFF100000, 0xFE200000 and 0xFD300000.
  // They differ in alpha as well as in red, which makes a swapped slice visible.
  for (uint32_t z = 0; z < 3; ++z) volume.layers.push_back({4, 2, std::vector<uint32_t>(8, 0xFF100000u * (z + 1))});
  ASSERT_TRUE(imf::WriteDdsLayersFile(Path("volume.dds"), volume));
  image::LoadImage(Path("volume.dds").c_str(), 20, 3);
  ASSERT_EQ(Error(), 0);
  gfx::BaseTexture* volumeTexture = image::GetImageBaseTexture(20);
  ASSERT_NE(volumeTexture, nullptr);
  ASSERT_EQ(volumeTexture->GetType(), gfx::D3DRTYPE_VOLUMETEXTURE);
  gfx::VolumeDesc vdesc;
  static_cast<gfx::VolumeTexture*>(volumeTexture)->GetLevelDesc(0, &vdesc);
  EXPECT_EQ(vdesc.width, 4u);
  // Three slices stay three; the depth is not rounded up to a power of two.
  EXPECT_EQ(vdesc.depth, 3u);
  EXPECT_EQ(image::SaveImage(Path("volume_out.dds").c_str(), 20), 1);
  ASSERT_TRUE(imf::DecodeLayersFile(Path("volume_out.dds"), &back));
  ASSERT_EQ(back.layers.size(), 3u);
  for (uint32_t z = 0; z < 3; ++z) EXPECT_EQ(back.layers[z].pixels, volume.layers[z].pixels);
  // A cube-map file is no volume.
  image::LoadImage(Path("cube.dds").c_str(), 20, 3);
  EXPECT_EQ(Error(), 506);
}

// An .ico file the test writes: one 32-bit 16 x 16 image.
std::vector<uint8_t> IconFile() {
  const int32_t size = 16;
  // The 40-byte bitmap header that starts an icon's image data; fields not set below stay zero.
  std::vector<uint8_t> dib(40, 0);
  // Copies the bytes in the order of the machine. The icon format is little-endian, so this holds
  // on little-endian hosts.
  auto put32 = [](std::vector<uint8_t>& v, size_t at, uint32_t x) { std::memcpy(v.data() + at, &x, 4); };
  put32(dib, 0, 40);
  put32(dib, 4, size);
  // In an icon the height counts the colour rows and the mask rows together, hence 32 for a
  // 16-pixel image.
  put32(dib, 8, size * 2);
  dib[12] = 1;
  dib[14] = 32;
  // Pixels are stored as blue, green, red, alpha, so this is opaque red.
  for (int i = 0; i < size * size; ++i) dib.insert(dib.end(), {0x00, 0x00, 0xFF, 0xFF});
  // The mask has one bit a pixel: 16 bits are 2 bytes, padded to 4 for each row. The image data
  // comes to 40 + 1024 + 64 = 1128 bytes.
  dib.insert(dib.end(), size * 4, 0);  // the AND mask: 4 bytes a row
  // A 6-byte directory (reserved, type 1, one image) and the first 8 bytes of its 16-byte entry.
  // The entry ends with the data length at offset 14 and the data position at 18, so the image
  // starts at 6 + 16 = 22.
  std::vector<uint8_t> file = {0, 0, 1, 0, 1, 0, size, size, 0, 0, 1, 0, 32, 0};
  file.resize(22, 0);
  put32(file, 14, static_cast<uint32_t>(dib.size()));
  put32(file, 18, 22);
  file.insert(file.end(), dib.begin(), dib.end());
  return file;
}

TEST_F(ImageTest, IconsLoadFromFilesAndServeAsTheWindowIcon) {
  const std::vector<uint8_t> bytes = IconFile();
  const std::string path = Path("app.ico");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  const image::IconHandle icon = image::LoadIconFromFile(path.c_str());
  ASSERT_NE(icon, 0);
  EXPECT_TRUE(win::SetWindowIcon(window_, icon));
  EXPECT_EQ(win::GetWindowIcon(window_), icon);
  // Releasing the handle also takes the icon off the window that shows it, so the window does not
  // keep a dead handle.
  image::ReleaseIconHandle(icon);
  EXPECT_EQ(win::GetWindowIcon(window_), 0);
  EXPECT_EQ(image::LoadIconFromFile(Path("none.ico").c_str()), 0);
  const std::string junk = WritePicture("not_icon.png", imf::FileType::Png, 4, 2, kPicture);
  // A readable picture that is no icon gives 0, just as a missing file and a null name do.
  EXPECT_EQ(image::LoadIconFromFile(junk.c_str()), 0);
  EXPECT_EQ(image::LoadIconFromFile(nullptr), 0);
  // Releasing the 0 that a failed load returns is accepted, so callers need not test for it first.
  image::ReleaseIconHandle(0);
}

}  // namespace
