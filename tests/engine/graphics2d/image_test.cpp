// The image module on the real device: files the test writes itself are
// loaded, pasted, grabbed, saved and exchanged, and their pixels read back.
#include "engine/graphics2d/image.h"
#include "engine/graphics2d/image_module.h"

#include <gtest/gtest.h>

#include <unistd.h>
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

std::vector<uint32_t> ReadSurface(gfx::Surface* surface, int* width = nullptr) {
  std::vector<uint32_t> out;
  gfx::SurfaceDesc desc;
  gfx::LockedRect locked;
  if (!surface || gfx::Failed(surface->GetDesc(&desc)) ||
      gfx::Failed(surface->LockRect(&locked, nullptr, gfx::D3DLOCK_READONLY)))
    return out;
  for (uint32_t y = 0; y < desc.height; ++y)
    for (uint32_t x = 0; x < desc.width; ++x) {
      uint32_t v;
      std::memcpy(&v, static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, 4);
      out.push_back(v);
    }
  surface->UnlockRect();
  if (width) *width = static_cast<int>(desc.width);
  return out;
}

class ImageTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    window_ = testsupport::StartDisplayOnOwnWindow(kWidth, kHeight);
    ASSERT_NE(window_, 0);
    CoreData& core = Core();
    ASSERT_NE(core.backBufferSurface, nullptr);
    StartModules();
    folder_ = testsupport::MakeTempFolder("image_test");
  }

  static void StartModules() { testsupport::StartModules({"image", "sprites"}); }

  static void TearDownTestSuite() {
    sprites::Destructor();
    image::Destructor();
    display::Destructor();
    win::DestroyWindow(window_);
    std::filesystem::remove_all(folder_);
  }

  void SetUp() override {
    EngineErrorRecord().currentError = 0;
    image::SetColourKey(0, 0, 0);
    Device()->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  }
  void TearDown() override {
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
    EXPECT_TRUE(imf::WriteImageFile(Path(name), type, picture));
    return Path(name);
  }

  // Pixels of an image's top level as 0xAARRGGBB.
  static std::vector<uint32_t> TexturePixels(int32_t number, uint32_t* width = nullptr, uint32_t* height = nullptr) {
    gfx::Texture* texture = image::GetImageTexture(number);
    std::vector<uint32_t> out;
    if (!texture) return out;
    gfx::Surface* surface = nullptr;
    texture->GetSurfaceLevel(0, &surface);
    gfx::SurfaceDesc desc;
    surface->GetDesc(&desc);
    if (width) *width = desc.width;
    if (height) *height = desc.height;
    out = ReadSurface(surface);
    surface->Release();
    return out;
  }

  static uint32_t ScreenPixel(int x, int y) {
    int w = 0;
    const std::vector<uint32_t> screen = ReadSurface(Core().backBufferSurface, &w);
    return screen.at(static_cast<size_t>(y) * w + x);
  }

  static inline win::Handle window_ = 0;
  static inline std::filesystem::path folder_;
};

// A 4 x 2 picture: red, green, blue, half-transparent white, then black,
// magenta, grey, opaque white.
const std::vector<uint32_t> kPicture = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80FFFFFFu,
                                        0xFF000000u, 0xFFFF00FFu, 0xFF808080u, 0xFFFFFFFFu};

TEST_F(ImageTest, PngTgaAndDdsKeepTheirOwnAlpha) {
  const struct {
    const char* name;
    imf::FileType type;
  } cases[] = {{"p.png", imf::FileType::Png}, {"p.TGA", imf::FileType::Tga}, {"p.dds", imf::FileType::Dds}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WritePicture(c.name, c.type, 4, 2, kPicture);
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

TEST_F(ImageTest, BitmapsTakeTheColourKey) {
  const std::string path = WritePicture("k.bmp", imf::FileType::Bmp, 4, 2, kPicture);
  image::LoadImage(path.c_str(), 1);
  std::vector<uint32_t> pixels = TexturePixels(1);
  ASSERT_EQ(pixels.size(), 8u);
  EXPECT_EQ(pixels[4], 0x00000000u);  // opaque black became transparent black
  EXPECT_EQ(pixels[5], 0xFFFF00FFu);
  EXPECT_EQ(pixels[3], 0xFFFFFFFFu);  // bitmaps carry no alpha
  image::SetImageColourKey(255, 0, 255);
  image::LoadImage(path.c_str(), 1);
  pixels = TexturePixels(1);
  EXPECT_EQ(pixels[4], 0xFF000000u);
  EXPECT_EQ(pixels[5], 0x00000000u);
}

TEST_F(ImageTest, LoadFailuresAndRangeErrors) {
  const std::string path = WritePicture("e.png", imf::FileType::Png, 4, 2, kPicture);
  image::LoadImage(path.c_str(), 0);
  EXPECT_EQ(Error(), 506);
  EngineErrorRecord().currentError = 0;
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
  image::LoadImageQuiet(Path("missing.png").c_str(), 2);
  EXPECT_EQ(Error(), 0);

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
    EngineErrorRecord().currentError = 0;
    c.call();
    EXPECT_EQ(Error(), c.error);
  }
  EngineErrorRecord().currentError = 0;
  EXPECT_EQ(image::GetImageWidth(9), -1);
  EXPECT_EQ(image::GetImageUExtent(9), 1.0f);
  EXPECT_EQ(image::GetImageTexture(9), nullptr);
  EXPECT_EQ(Error(), 0);
}

TEST_F(ImageTest, LoadOrFindSharesOneInternalImagePerFile) {
  const std::string a = WritePicture("Shared.png", imf::FileType::Png, 4, 2, kPicture);
  const std::string b = WritePicture("other.png", imf::FileType::Png, 4, 2, kPicture);
  const int32_t first = image::LoadOrFindImage(a.c_str());
  EXPECT_EQ(first, -1);
  EXPECT_EQ(image::LoadOrFindImage(a.c_str()), -1);
  std::string upper = a;
  upper.replace(upper.size() - 10, 10, "SHARED.PNG");
  EXPECT_EQ(image::LoadOrFindImage(upper.c_str()), -1);
  EXPECT_EQ(image::LoadOrFindImage(b.c_str()), -2);
  EXPECT_EQ(image::LoadOrFindImage(Path("none.png").c_str()), 0);
  EXPECT_EQ(Error(), 0);
}

// Loaders hand every name to the media-path callback, then decipher it for
// the read and encipher it afterwards.
std::string g_aliasTarget;
std::vector<std::string> g_callbackLog;

TEST_F(ImageTest, NamesGoThroughTheMediaPathAndCipherCallbacks) {
  g_aliasTarget = WritePicture("real.png", imf::FileType::Png, 4, 2, kPicture);
  g_callbackLog.clear();
  CoreData& core = Core();
  auto* savedResolve = core.resolveMediaPath;
  auto* savedDecipher = core.decipherFile;
  auto* savedEncipher = core.encipherFile;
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
  EXPECT_EQ(g_callbackLog,
            (std::vector<std::string>{"resolve alias.png", "decipher " + g_aliasTarget, "encipher " + g_aliasTarget}));
}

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
  const uint32_t blended = ScreenPixel(13, 20);
  EXPECT_NEAR(static_cast<int>((blended >> 16) & 0xFF), 0x80, 3);
}

TEST_F(ImageTest, LockedPixelsAreWrittenAndReadInPlace) {
  ASSERT_NE(image::MakeImage(6, 64, 64), nullptr);
  EXPECT_EQ(image::FindImageRecord(6)->depth, 32);
  image::WriteImagePixel(6, 10, 3, 255, 1, 2, 3);  // not locked: nothing
  image::LockImage(6);
  const image::ImageData* record = image::FindImageRecord(6);
  ASSERT_EQ(record->locked, 1);
  void* bits = record->lockedBits;
  image::LockImage(6);  // already locked: the first lock stays
  EXPECT_EQ(record->lockedBits, bits);
  image::WriteImagePixel(6, 10, 3, 0x12, 0x34, 0x56, 0x78);
  image::WriteImagePixel(6, 64, 0, 255, 255, 255, 255);  // outside: not written
  image::WriteImagePixel(6, -1, 0, 255, 255, 255, 255);
  uint32_t word;
  std::memcpy(&word, static_cast<uint8_t*>(bits) + 10 * record->lockedPitch + 12, 4);
  EXPECT_EQ(word, 0x12345678u);
  int32_t r = -1, g = -1, b = -1;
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
  EXPECT_EQ(changed, 1u);

  image::SetImageTranslucency(6, 128);
  image::LockImage(6);  // a locked image can be deleted: its lock ends with it
  image::MakeImage(6, 64, 64);
  EXPECT_EQ(image::FindImageRecord(6)->locked, 0);
  image::LockImage(6);
  image::WriteImagePixel(6, 10, 3, 0x12, 0x34, 0x56, 0x78);
  image::UnlockImage(6);
  image::SetImageTranslucency(6, 128);
  pixels = TexturePixels(6);
  EXPECT_EQ(pixels[10 * 64 + 3], 0x80345678u);
  EXPECT_EQ(pixels[0], 0u);  // zero words stay zero
}

TEST_F(ImageTest, GrabChecksItsRectangleAndRoundsToPowersOfTwo) {
  EXPECT_EQ(image::GetImageFromScreen(7, 10, 10, 10, 20), 0);
  EXPECT_EQ(Error(), 504);
  EngineErrorRecord().currentError = 0;
  gfx::SurfaceDesc screen;
  ASSERT_TRUE(gfx::Succeeded(Core().backBufferSurface->GetDesc(&screen)));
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
  EXPECT_EQ(image::GetImageFromScreen(7, 15, 25, 35, 45, 1), 1);
  uint32_t tw = 0, th = 0;
  std::vector<uint32_t> pixels = TexturePixels(7, &tw, &th);
  EXPECT_EQ(tw, 20u);
  EXPECT_EQ(th, 20u);
  EXPECT_EQ(pixels[5 * 20 + 5], 0xFFFF0000u);
  EXPECT_EQ(pixels[0], 0x00000000u);  // opaque black became transparent

  EXPECT_EQ(image::GetImageFromScreen(8, 0, 0, screenWidth, 60), 1);  // x2 equal to the width grabs
  EXPECT_EQ(image::GetImageFromScreen(8, 0, 0, 100, 60), 1);
  TexturePixels(8, &tw, &th);
  EXPECT_EQ(tw, 128u);
  EXPECT_EQ(th, 64u);
  EXPECT_EQ(image::GetImageWidth(8), 100);
  EXPECT_EQ(image::GetImageHeight(8), 60);
  EXPECT_EQ(image::GetImageUExtent(8), 1.0f);
  EXPECT_EQ(Error(), 0);
}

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
  EXPECT_EQ(back.pixels, kPicture);
  EXPECT_EQ(image::SaveImage(Path("out1.dds").c_str(), 9, 1), 1);
  ASSERT_TRUE(imf::ReadImageInfo(Path("out1.dds"), &info));
  EXPECT_EQ(info.format, imf::kFormatDXT1);
  EXPECT_EQ(image::SaveImage(Path("out.png").c_str(), 9), 1);
  ASSERT_TRUE(imf::ReadImageInfo(Path("out.png"), &info));
  EXPECT_EQ(info.type, imf::FileType::Png);
  EXPECT_EQ(image::SaveImage(Path("out.xyz").c_str(), 9), 1);  // any other ending: a bitmap
  ASSERT_TRUE(imf::ReadImageInfo(Path("out.xyz"), &info));
  EXPECT_EQ(info.type, imf::FileType::Bmp);
  EXPECT_EQ(image::SaveImage("/nonexistent/dir/out.png", 9), 0);
  EXPECT_EQ(Error(), 500);
}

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
  std::memcpy(block.data() + 12, kPicture.data() + 4, 16);
  ASSERT_TRUE(image::ImageFromMemblock(10, block.data(), block.size()));
  EXPECT_EQ(image::GetImageTexture(10), texture);
  EXPECT_EQ(std::vector<uint32_t>(TexturePixels(10)), std::vector<uint32_t>(kPicture.begin() + 4, kPicture.end()));

  // A 16-bit block makes an A1R5G5B5 image.
  const uint16_t pixels16[2] = {0x8000 | 0x7C00, 0x001F};
  image::MakeImageFromData(11, 2, 1, 16, reinterpret_cast<const uint8_t*>(pixels16), 4);
  EXPECT_EQ(image::FindImageRecord(11)->depth, 16);
  block = image::ImageToMemblock(11);
  ASSERT_EQ(block.size(), 16u);
  EXPECT_EQ(std::memcmp(block.data() + 12, pixels16, 4), 0);

  // Blocks shorter than their header says, or of another depth, are refused.
  block = image::ImageToMemblock(10);
  EXPECT_FALSE(image::ImageFromMemblock(12, block.data(), block.size() - 1));
  int32_t bad[3] = {2, 2, 24};
  EXPECT_FALSE(image::ImageFromMemblock(12, reinterpret_cast<uint8_t*>(bad), sizeof bad));
  int32_t huge[3] = {0x10000, 0x10000, 32};
  EXPECT_FALSE(image::ImageFromMemblock(12, reinterpret_cast<uint8_t*>(huge), sizeof huge));
  EXPECT_EQ(image::IsImagePresent(12), 0);
}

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
  display::ResetDisplayMode(kWidth, kHeight, 0);
  EXPECT_EQ(image::ImageExist(1), 0);
  EXPECT_EQ(image::ImageExist(2), 0);
  EXPECT_EQ(sprites::SpriteExist(1), 0);
  image::LoadImage(path.c_str(), 1);
  EXPECT_EQ(image::ImageExist(1), 1);
  Device()->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  image::PasteImage(1, 0, 0);
  EXPECT_EQ(ScreenPixel(0, 0) & 0xFFFFFF, 0xFF0000u);
}

}  // namespace
