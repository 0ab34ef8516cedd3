// Image files: every writer's output read back through the readers, the DDS
// block formats against hand-made blocks, and broken files refused.
#include "platform/imagefile/imagefile.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  std::vector<uint8_t> file(54 + pixels.size(), 0);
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
  std::copy(pixels.begin(), pixels.end(), file.begin() + 54);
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

// A DDS file made by hand: the header fields that matter, then the bytes.
struct DdsHeader {
  uint32_t width = 1, height = 1;
  uint32_t pfFlags = 0x40, bits = 32, masks[4] = {0xFF0000, 0xFF00, 0xFF, 0};  // red, green, blue, alpha
  uint32_t caps2 = 0, depth = 0, mips = 0;
};
std::vector<uint8_t> DdsFile(const DdsHeader& h, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> file(128 + data.size(), 0);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(file.data() + at, &v, 4); };
  file[0] = 'D';
  file[1] = 'D';
  file[2] = 'S';
  file[3] = ' ';
  put32(4, 124);
  put32(8, 0x1007 | (h.depth ? 0x800000u : 0) | (h.mips ? 0x20000u : 0));
  put32(12, h.height);
  put32(16, h.width);
  put32(24, h.depth);
  put32(28, h.mips);
  put32(76, 32);
  put32(80, h.pfFlags);
  put32(88, h.bits);
  for (int i = 0; i < 4; ++i) put32(92 + 4 * i, h.masks[i]);
  put32(108, 0x1000);
  put32(112, h.caps2);
  std::copy(data.begin(), data.end(), file.begin() + 128);
  return file;
}

TEST(ImageFileDds, UncompressedLayoutsDecodeByTheirMasks) {
  struct Case {
    const char* name;
    DdsHeader header;
    std::vector<uint8_t> pixel;  // one pixel's bytes
    uint32_t format, want;
  };
  const Case cases[] = {
      {"A8B8G8R8 (red in the low byte)",
       {1, 1, 0x41, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000u}},
       {0x11, 0x22, 0x33, 0x80},
       imf::kFormatA8B8G8R8,
       0x80112233u},
      {"X8B8G8R8",
       {1, 1, 0x40, 32, {0xFF, 0xFF00, 0xFF0000, 0}},
       {0x11, 0x22, 0x33, 0x80},
       imf::kFormatX8B8G8R8,
       0xFF112233u},
      {"A2B10G10R10",
       {1, 1, 0x41, 32, {0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000u}},
       {0xFF, 0x03, 0x00, 0xC0},
       imf::kFormatA8R8G8B8,
       0xFFFF0000u},
      {"B8G8R8 (24 bits, blue high)",
       {1, 1, 0x40, 24, {0xFF, 0xFF00, 0xFF0000, 0}},
       {0x11, 0x22, 0x33},
       imf::kFormatX8R8G8B8,
       0xFF112233u},
      {"A8 only", {1, 1, 0x2, 8, {0, 0, 0, 0xFF}}, {0x5A}, imf::kFormatA8, 0x5A000000u},
      {"L8", {1, 1, 0x20000, 8, {0xFF, 0, 0, 0}}, {0x40}, imf::kFormatL8, 0xFF404040u},
      {"A8L8", {1, 1, 0x20001, 16, {0xFF, 0, 0, 0xFF00}}, {0x40, 0x90}, imf::kFormatA8L8, 0x90404040u},
      {"A8R8G8B8",
       {1, 1, 0x41, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}},
       {0x33, 0x22, 0x11, 0x80},
       imf::kFormatA8R8G8B8,
       0x80112233u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = DdsFile(c.header, c.pixel);
    imf::ImageInfo info;
    ASSERT_TRUE(imf::ReadImageInfoFromMemory(file.data(), file.size(), &info));
    EXPECT_EQ(info.format, c.format);
    imf::DecodedImage image;
    ASSERT_TRUE(Decodes(file, &image));
    EXPECT_EQ(image.pixels, std::vector<uint32_t>{c.want});
    EXPECT_FALSE(Decodes(std::vector<uint8_t>(file.begin(), file.end() - 1)));
  }
  // Masks wider than the pixel, overlapping, or absent are refused.
  const DdsHeader bad[] = {{1, 1, 0x40, 16, {0xFF0000, 0xFF00, 0xFF, 0}},
                           {1, 1, 0x40, 32, {0xFF00, 0xFF00, 0xFF, 0}},
                           {1, 1, 0x40, 32, {0, 0, 0, 0}},
                           {1, 1, 0x40, 12, {0xF00, 0xF0, 0xF, 0}}};
  for (const DdsHeader& h : bad) EXPECT_FALSE(Decodes(DdsFile(h, std::vector<uint8_t>(4, 0))));
}

imf::DecodedImage Solid(uint32_t w, uint32_t h, uint32_t colour) {
  return imf::DecodedImage{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h, colour)};
}

TEST(ImageFileDds, CubeMapsAndVolumesRoundTripLayerByLayer) {
  imf::DecodedLayers cube;
  cube.cube = true;
  for (uint32_t face = 0; face < 6; ++face) cube.layers.push_back(Solid(4, 4, 0xFF000000u | (face * 0x20)));
  cube.layers[2].pixels[5] = 0x80FFFFFFu;
  for (uint32_t format : {imf::kFormatA8R8G8B8, imf::kFormatDXT5}) {
    SCOPED_TRACE(format);
    const std::vector<uint8_t> file = imf::EncodeDdsLayers(cube, format);
    imf::ImageInfo info;
    ASSERT_TRUE(imf::ReadImageInfoFromMemory(file.data(), file.size(), &info));
    EXPECT_TRUE(info.cube);
    imf::DecodedLayers back;
    ASSERT_TRUE(imf::DecodeLayersFromMemory(file.data(), file.size(), &back));
    EXPECT_TRUE(back.cube);
    ASSERT_EQ(back.layers.size(), 6u);
    for (uint32_t face = 0; face < 6; ++face) {
      if (format == imf::kFormatA8R8G8B8) {
        EXPECT_EQ(back.layers[face].pixels, cube.layers[face].pixels);
      } else {
        EXPECT_NEAR(static_cast<int>(back.layers[face].pixels[0] & 0xFF), static_cast<int>(face * 0x20), 4);
      }
    }
    EXPECT_FALSE(imf::DecodeLayersFromMemory(file.data(), file.size() - 1, &back));
  }
  imf::DecodedLayers volume;
  for (uint32_t z = 0; z < 3; ++z) volume.layers.push_back(Solid(2, 4, 0xFF100000u * (z + 1)));
  const std::vector<uint8_t> file = imf::EncodeDdsLayers(volume, imf::kFormatA8R8G8B8);
  imf::ImageInfo info;
  ASSERT_TRUE(imf::ReadImageInfoFromMemory(file.data(), file.size(), &info));
  EXPECT_EQ(info.depth, 3u);
  EXPECT_FALSE(info.cube);
  imf::DecodedLayers back;
  ASSERT_TRUE(imf::DecodeLayersFromMemory(file.data(), file.size(), &back));
  ASSERT_EQ(back.layers.size(), 3u);
  for (uint32_t z = 0; z < 3; ++z) EXPECT_EQ(back.layers[z].pixels, volume.layers[z].pixels);
  // Layer sets that do not make a file: a cube of five faces, layers of two sizes.
  imf::DecodedLayers five = cube;
  five.layers.pop_back();
  EXPECT_TRUE(imf::EncodeDdsLayers(five, imf::kFormatA8R8G8B8).empty());
  volume.layers.push_back(Solid(4, 4, 0));
  EXPECT_TRUE(imf::EncodeDdsLayers(volume, imf::kFormatA8R8G8B8).empty());
  // A plain picture is one layer.
  const std::vector<uint8_t> plain = imf::EncodeDds(Solid(2, 2, 0xFF123456u), imf::kFormatA8R8G8B8);
  ASSERT_TRUE(imf::DecodeLayersFromMemory(plain.data(), plain.size(), &back));
  EXPECT_EQ(back.layers.size(), 1u);
}

TEST(ImageFileDds, CubeFacesAreFoundPastTheirMipLevels) {
  // A 2 x 2 cube map of two levels holding only +X and -Y: each face is its
  // 2 x 2 top level followed by its 1 x 1 level.
  DdsHeader h{2, 2};
  h.caps2 = 0x200 | 0x400 | 0x2000;
  h.mips = 2;
  std::vector<uint8_t> data;
  for (uint8_t face : {1, 4}) {
    for (int i = 0; i < 4; ++i) data.insert(data.end(), {face, 0, 0, 0});
    data.insert(data.end(), {0xEE, 0xEE, 0xEE, 0});  // the 1 x 1 level
  }
  const std::vector<uint8_t> file = DdsFile(h, data);
  imf::DecodedLayers back;
  ASSERT_TRUE(imf::DecodeDdsLayers(file.data(), file.size(), &back));
  ASSERT_EQ(back.layers.size(), 6u);
  EXPECT_EQ(back.layers[0].pixels, std::vector<uint32_t>(4, 0xFF000001u));
  EXPECT_EQ(back.layers[1].pixels, std::vector<uint32_t>(4, 0u));  // left out: transparent black
  EXPECT_EQ(back.layers[3].pixels, std::vector<uint32_t>(4, 0xFF000004u));
  EXPECT_FALSE(imf::DecodeDdsLayers(file.data(), file.size() - 1, &back));  // the last face's small level is short
  // A cube map whose faces are not square is no cube map.
  h.width = 4;
  EXPECT_FALSE(Decodes(DdsFile(h, std::vector<uint8_t>(200, 0))));
}

TEST(ImageFileReaders, WhatALoadMayAllocateIsBounded) {
  EXPECT_TRUE(imf::DimensionsFit(8192, 8192));
  EXPECT_FALSE(imf::DimensionsFit(16384, 16384));
  // A run-length coded TGA needs only a byte for 128 pixels: 16384 x 16384
  // from 2 MiB would decode to 1 GiB.
  std::vector<uint8_t> rle = TgaFile(10, 16384, 16384, 8, 16384u * 16384u / 128u + 16);
  EXPECT_FALSE(Decodes(rle));
  // A volume of 1024 slices that the file does not hold is refused before
  // anything is allocated; two slices that it holds are read.
  DdsHeader h{512, 512, 0x40, 8, {0xFF, 0, 0, 0}};
  h.pfFlags = 0x20000;
  h.caps2 = 0x200000;
  h.depth = 1024;
  EXPECT_FALSE(Decodes(DdsFile(h, std::vector<uint8_t>(100, 0))));
  h.depth = 2;
  imf::DecodedLayers layers;
  const std::vector<uint8_t> two = DdsFile(h, std::vector<uint8_t>(512 * 512 * 2, 0x20));
  ASSERT_TRUE(imf::DecodeDdsLayers(two.data(), two.size(), &layers));
  EXPECT_EQ(layers.layers.size(), 2u);
}

}  // namespace
