// Image files: every writer's output read back through the readers, the DDS
// block formats against hand-made blocks, and broken files refused.
#include "platform/imagefile/imagefile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/os/os.h"
#include "tests/support/temp_folder.h"

namespace {

namespace imf = platform::imagefile;

// An 8 x 6 picture with distinct colours and alpha values.
imf::DecodedImage TestPicture() {
  imf::DecodedImage image;
  image.width = 8;
  image.height = 6;
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x = 0; x < image.width; ++x)
      image.pixels.push_back((0x40u + 0x20u * (x % 4)) << 24 | (x * 30) << 16 | (y * 40) << 8 | ((x + y) * 10));
  return image;
}

class ImageFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder_.File(name); }
  testsupport::TempFolder folder_{"imagefile_test"};
};

TEST_F(ImageFileTest, LosslessFormatsRoundTrip) {
  const imf::DecodedImage picture = TestPicture();
  struct Case {
    const char* name;
    imf::FileType type;
    bool alpha;
  };
  const Case cases[] = {{"a.png", imf::FileType::Png, true},
                        {"a.tga", imf::FileType::Tga, true},
                        {"a.bmp", imf::FileType::Bmp, false},
                        {"a.dib", imf::FileType::Dib, false},
                        {"a.dds", imf::FileType::Dds, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(imf::WriteImageFile(Path(c.name), c.type, picture));
    imf::ImageInfo info;
    ASSERT_TRUE(imf::ReadImageInfo(Path(c.name), &info));
    EXPECT_EQ(info.width, 8u);
    EXPECT_EQ(info.height, 6u);
    imf::DecodedImage back;
    ASSERT_TRUE(imf::DecodeImageFile(Path(c.name), &back));
    ASSERT_EQ(back.width, 8u);
    ASSERT_EQ(back.height, 6u);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
      const uint32_t want = c.alpha ? picture.pixels[i] : (picture.pixels[i] | 0xFF000000u);
      ASSERT_EQ(back.pixels[i], want) << "pixel " << i;
    }
  }
  imf::ImageInfo info;
  ASSERT_TRUE(imf::ReadImageInfo(Path("a.dds"), &info));
  EXPECT_EQ(info.type, imf::FileType::Dds);
  EXPECT_EQ(info.format, imf::kFormatA8R8G8B8);
}

TEST_F(ImageFileTest, JpegKeepsTheColoursApproximately) {
  imf::DecodedImage picture;
  picture.width = picture.height = 16;
  picture.pixels.assign(256, 0xFF3080C0u);
  ASSERT_TRUE(imf::WriteImageFile(Path("a.jpg"), imf::FileType::Jpg, picture));
  imf::DecodedImage back;
  ASSERT_TRUE(imf::DecodeImageFile(Path("a.jpg"), &back));
  ASSERT_EQ(back.pixels.size(), 256u);
  for (uint32_t p : back.pixels) {
    EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 0x30, 6);
    EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 0x80, 6);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 0xC0, 6);
    EXPECT_EQ(p >> 24, 0xFFu);
  }
}

TEST_F(ImageFileTest, DxtFormatsRoundTripBlocksOfFewColours) {
  // Two colours that 5:6:5 holds exactly, in a 6 x 5 picture (partial blocks).
  imf::DecodedImage picture;
  picture.width = 6;
  picture.height = 5;
  for (uint32_t y = 0; y < 5; ++y)
    for (uint32_t x = 0; x < 6; ++x) picture.pixels.push_back(((x + y) % 2) ? 0xFFFF0000u : 0xFF0000FFu);
  const uint32_t formats[] = {imf::kFormatDXT1, imf::kFormatDXT2, imf::kFormatDXT3, imf::kFormatDXT4, imf::kFormatDXT5};
  for (uint32_t format : formats) {
    SCOPED_TRACE(format);
    const std::vector<uint8_t> file = imf::EncodeDds(picture, format);
    ASSERT_FALSE(file.empty());
    const size_t blockBytes = format == imf::kFormatDXT1 ? 8 : 16;
    EXPECT_EQ(file.size(), 128u + 2 * 2 * blockBytes);
    imf::ImageInfo info;
    ASSERT_TRUE(imf::ReadImageInfoFromMemory(file.data(), file.size(), &info));
    EXPECT_EQ(info.format, format);
    imf::DecodedImage back;
    ASSERT_TRUE(imf::DecodeImageFromMemory(file.data(), file.size(), &back));
    ASSERT_EQ(back.pixels, picture.pixels);
  }
  // Transparent pixels of DXT1 come back as transparent black; DXT5 keeps
  // graded alpha to within its eight steps.
  picture.pixels[0] = 0x00000000u;
  imf::DecodedImage back;
  std::vector<uint8_t> file = imf::EncodeDds(picture, imf::kFormatDXT1);
  ASSERT_TRUE(imf::DecodeImageFromMemory(file.data(), file.size(), &back));
  EXPECT_EQ(back.pixels[0], 0u);
  EXPECT_EQ(back.pixels[1], 0xFFFF0000u);
  picture.pixels[0] = 0x80FF0000u;
  file = imf::EncodeDds(picture, imf::kFormatDXT5);
  ASSERT_TRUE(imf::DecodeImageFromMemory(file.data(), file.size(), &back));
  EXPECT_NEAR(static_cast<int>(back.pixels[0] >> 24), 0x80, 20);
}

// A TGA header (type 2 uncompressed, 10 run-length coded) for a picture of
// the size at the bits per pixel, followed by `pixelBytes` bytes.
std::vector<uint8_t> TgaFile(uint8_t type, uint16_t width, uint16_t height, uint8_t bits, size_t pixelBytes) {
  std::vector<uint8_t> file(18 + pixelBytes, 0x7F);
  std::memset(file.data(), 0, 18);
  file[2] = type;
  file[12] = static_cast<uint8_t>(width);
  file[13] = static_cast<uint8_t>(width >> 8);
  file[14] = static_cast<uint8_t>(height);
  file[15] = static_cast<uint8_t>(height >> 8);
  file[16] = bits;
  file[17] = 0x20;  // top row first
  return file;
}

// A BMP with a 40-byte header and no palette, the pixel bytes given.
std::vector<uint8_t> BmpFile(int32_t width, int32_t height, uint16_t bits, const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> file(54, 0);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(file.data() + at, &v, 4); };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<uint32_t>(54 + pixels.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  file[26] = 1;
  file[28] = static_cast<uint8_t>(bits);
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

bool Decodes(const std::vector<uint8_t>& bytes, imf::DecodedImage* image = nullptr) {
  imf::DecodedImage scratch;
  return imf::DecodeImageFromMemory(bytes.data(), bytes.size(), image != nullptr ? image : &scratch);
}

TEST(ImageFileReaders, OnlyTheLoadedFormatsAreDecoded) {
  // 16-bit PNM files once reached a decoder that read past its buffer; no
  // PNM, PSD, GIF, HDR or PIC file is read at all now.
  const std::vector<std::vector<uint8_t>> others = {
      {'P', '6', ' ', '7', ' ', '3', ' ', '3', '7', '2', '7'},
      {'P', '6', '6', '\n', '4', '6', '6', '\t', '6', '6', '6', 0xFF, '6', '6', '6', 'B', 'M', '6'},
      {'P', '6', '\n', '1', ' ', '1', '\n', '2', '5', '5', '\n', 1, 2, 3},
      {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'},
      {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 8, 0, 3}};
  for (const auto& bytes : others) {
    imf::ImageInfo info;
    EXPECT_FALSE(imf::ReadImageInfoFromMemory(bytes.data(), bytes.size(), &info));
    EXPECT_FALSE(Decodes(bytes));
  }
}

TEST(ImageFileReaders, HeadersClaimingMoreThanTheFileHoldsAreRefused) {
  // 18 bytes that claim 16384 x 16384: refused before anything is allocated.
  EXPECT_FALSE(Decodes(TgaFile(2, 16384, 16384, 32, 0)));
  EXPECT_FALSE(Decodes(TgaFile(10, 16384, 16384, 32, 0)));
  EXPECT_FALSE(Decodes(TgaFile(2, 16384, 16384, 32, 1000)));
  // One byte short of the rows, then just enough.
  EXPECT_FALSE(Decodes(TgaFile(2, 4, 3, 24, 4 * 3 * 3 - 1)));
  imf::DecodedImage image;
  ASSERT_TRUE(Decodes(TgaFile(2, 4, 3, 24, 4 * 3 * 3), &image));
  EXPECT_EQ(image.pixels, std::vector<uint32_t>(12, 0xFF7F7F7Fu));
  // Run-length coded: one packet of 12 repeated pixels is enough.
  std::vector<uint8_t> rle = TgaFile(10, 4, 3, 24, 0);
  rle.insert(rle.end(), {0x80 | 11, 0x10, 0x20, 0x30});
  ASSERT_TRUE(Decodes(rle, &image));
  EXPECT_EQ(image.pixels, std::vector<uint32_t>(12, 0xFF302010u));
  // A bitmap's rows are padded to four bytes: 3 x 2 at 24 bits needs 24.
  EXPECT_FALSE(Decodes(BmpFile(3, 2, 24, std::vector<uint8_t>(23, 0x40))));
  EXPECT_FALSE(Decodes(BmpFile(16384, -16384, 32, {})));
  ASSERT_TRUE(Decodes(BmpFile(3, 2, 24, std::vector<uint8_t>(24, 0x40)), &image));
  EXPECT_EQ(image.pixels, std::vector<uint32_t>(6, 0xFF404040u));
}

TEST(ImageFileReaders, ThirtyTwoBitBitmapsWithoutMasksAreOpaque) {
  // The fourth byte of each pixel is unused: here it varies, as in real files.
  const std::vector<uint8_t> pixels = {0x10, 0x20, 0x30, 0x00, 0x11, 0x21, 0x31, 0x80,
                                       0x12, 0x22, 0x32, 0xFF, 0x13, 0x23, 0x33, 0x01};
  imf::DecodedImage image;
  ASSERT_TRUE(Decodes(BmpFile(2, -2, 32, pixels), &image));
  EXPECT_EQ(image.pixels, (std::vector<uint32_t>{0xFF302010u, 0xFF312111u, 0xFF322212u, 0xFF332313u}));
}

TEST_F(ImageFileTest, CutJpegAndPngFilesAreRefused) {
  imf::DecodedImage picture;
  picture.width = picture.height = 64;
  for (uint32_t i = 0; i < 64 * 64; ++i) picture.pixels.push_back(0xFF000000u | (i * 2654435761u >> 8));
  for (const char* name : {"a.jpg", "a.png"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(imf::WriteImageFile(Path(name), std::string(name) == "a.jpg" ? imf::FileType::Jpg : imf::FileType::Png,
                                    picture));
    const auto bytes = platform::os::ReadWholeFile(Path(name));
    ASSERT_TRUE(bytes);
    std::vector<uint8_t> file(bytes->begin(), bytes->end());
    imf::ImageInfo info;
    ASSERT_TRUE(imf::ReadImageInfoFromMemory(file.data(), file.size(), &info));
    EXPECT_EQ(info.width, 64u);
    ASSERT_TRUE(Decodes(file));
    file.resize(file.size() / 2);
    EXPECT_FALSE(Decodes(file));
  }
}

TEST(ImageFileBlocks, DecodesAHandMadeDxt1Block) {
  // c0 = pure red (0xF800), c1 = pure blue (0x001F): four-colour mode;
  // indices 0, 1, 2, 3 in the first row, then all 0.
  const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x00, 0x00, 0x00};
  uint32_t out[16];
  imf::DecodeDxtBlock(imf::kFormatDXT1, block, out);
  EXPECT_EQ(out[0], 0xFFFF0000u);
  EXPECT_EQ(out[1], 0xFF0000FFu);
  EXPECT_EQ(out[2], 0xFFAA0055u);  // two thirds red, one third blue
  EXPECT_EQ(out[3], 0xFF5500AAu);
  EXPECT_EQ(out[4], 0xFFFF0000u);
  // c0 <= c1: three colours and transparent black for index 3.
  const uint8_t three[8] = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0x00, 0x00, 0x00};
  imf::DecodeDxtBlock(imf::kFormatDXT1, three, out);
  EXPECT_EQ(out[2], 0xFF7F007Fu);
  EXPECT_EQ(out[3], 0x00000000u);
}

TEST(ImageFileBlocks, BrokenFilesAreRefused) {
  const imf::DecodedImage picture = TestPicture();
  const std::vector<uint8_t> good = imf::EncodeDds(picture, imf::kFormatA8R8G8B8);
  const std::vector<uint8_t> dxt = imf::EncodeDds(picture, imf::kFormatDXT5);
  auto refused = [](std::vector<uint8_t> bytes) {
    imf::ImageInfo info;
    imf::DecodedImage image;
    return !imf::DecodeImageFromMemory(bytes.data(), bytes.size(), &image);
  };
  auto patched = [](std::vector<uint8_t> bytes, size_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
    return bytes;
  };
  EXPECT_TRUE(refused(std::vector<uint8_t>(good.begin(), good.end() - 1)));  // one byte short
  EXPECT_TRUE(refused(std::vector<uint8_t>(dxt.begin(), dxt.end() - 1)));
  EXPECT_TRUE(refused(std::vector<uint8_t>(good.begin(), good.begin() + 100)));  // header cut
  EXPECT_TRUE(refused(patched(good, 12, 0x7FFFFFFF)));                           // height far beyond the data
  EXPECT_TRUE(refused(patched(good, 16, 0)));                                    // width 0
  EXPECT_TRUE(refused(patched(good, 16, 100000)));                               // width above the limit
  EXPECT_TRUE(refused(patched(good, 4, 125)));                                   // header size
  EXPECT_TRUE(refused(patched(dxt, 84, imf::FourCC('A', 'T', 'I', '2'))));       // unknown block format
  EXPECT_TRUE(refused(patched(good, 92, 0x00FF00)));                             // unknown channel masks
  EXPECT_TRUE(refused({}));
  EXPECT_TRUE(refused({'B', 'M', 1, 2, 3}));
  EXPECT_TRUE(refused({0x89, 'P', 'N', 'G', 0, 0}));
  EXPECT_TRUE(refused(std::vector<uint8_t>(64, 0xEE)));  // read as TGA: not one
  imf::DecodedImage image;
  EXPECT_FALSE(imf::DecodeImageFile("/nonexistent/file.png", &image));
  // Writers refuse pictures whose pixel count does not match their size.
  imf::DecodedImage bad = picture;
  bad.pixels.pop_back();
  EXPECT_TRUE(imf::EncodeDds(bad, imf::kFormatA8R8G8B8).empty());
  EXPECT_TRUE(imf::EncodeDds(picture, 12345).empty());
  EXPECT_FALSE(imf::WriteImageFile("/nonexistent/dir/a.png", imf::FileType::Png, picture));
}

}  // namespace
