// The device layer's format tables: bits per format and the one pixel
// packing the engine's CPU paths share.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gfx/gfx.h"

namespace {

namespace gfx = platform::gfx;

TEST(PixelPackingTest, StoresAndLoadsEveryConvertibleFormat) {
  struct Case {
    gfx::Format format;
    uint32_t argb;
    uint32_t stored;  // the packed word
    uint32_t loaded;  // what reads back
  };
  const Case cases[] = {
      {gfx::D3DFMT_A8R8G8B8, 0x80123456u, 0x80123456u, 0x80123456u},
      {gfx::D3DFMT_X8R8G8B8, 0x00123456u, 0x00123456u, 0xFF123456u},
      {gfx::D3DFMT_R5G6B5, 0x00FF8040u, 0xFC08u, 0xFFFF8242u},
      // The unused top bit of X1R5G5B5 is written set, whatever the alpha.
      {gfx::D3DFMT_X1R5G5B5, 0x00FF8040u, 0xFE08u, 0xFFFF8442u},
      {gfx::D3DFMT_A1R5G5B5, 0x7FFF8040u, 0x7E08u, 0x00FF8442u},
      {gfx::D3DFMT_A1R5G5B5, 0x80FF8040u, 0xFE08u, 0xFFFF8442u},
      {gfx::D3DFMT_A4R4G4B4, 0x80FF8040u, 0x8F84u, 0x88FF8844u},
  };
  for (const Case& c : cases) {
    const uint32_t bytes = gfx::PackedPixelBytes(c.format);
    ASSERT_TRUE(bytes == 2 || bytes == 4) << c.format;
    uint8_t pixel[4] = {};
    gfx::StorePackedPixel(c.format, pixel, c.argb);
    uint32_t word = 0;
    std::memcpy(&word, pixel, bytes);
    EXPECT_EQ(word, c.stored) << c.format;
    EXPECT_EQ(gfx::LoadPackedPixel(c.format, pixel), c.loaded) << c.format;
    EXPECT_EQ(gfx::FormatBits(c.format), bytes * 8) << c.format;
  }
}

TEST(PixelPackingTest, OtherFormatsAreLeftAlone) {
  uint8_t pixel[4] = {1, 2, 3, 4};
  for (gfx::Format format : {gfx::D3DFMT_R8G8B8, gfx::D3DFMT_A8, gfx::D3DFMT_X4R4G4B4}) {
    EXPECT_EQ(gfx::PackedPixelBytes(format), 0u);
    gfx::StorePackedPixel(format, pixel, 0xFFFFFFFFu);
    EXPECT_EQ(gfx::LoadPackedPixel(format, pixel), 0u);
  }
  EXPECT_EQ(pixel[0] + pixel[1] + pixel[2] + pixel[3], 10);
  EXPECT_EQ(gfx::FormatBits(gfx::D3DFMT_R8G8B8), 24u);
  EXPECT_EQ(gfx::FormatBits(gfx::D3DFMT_A8), 8u);
}

}  // namespace
