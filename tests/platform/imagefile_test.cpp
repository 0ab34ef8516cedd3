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
