// BMP and TGA through stb_image compiled here with only those two formats,
// so no other format's decoder can be reached from outside bytes. Before
// stb sees a file, its header is checked against the bytes present: an
// uncompressed picture needs all its rows in the file, a run-length coded
// one at least one byte for every 128 pixels.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 16384
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include <climits>
#include <cstdlib>

#include "platform/imagefile/imagefile.h"

namespace platform::imagefile {

static_assert(kMaxDimension <= STBI_MAX_DIMENSIONS);

namespace {

uint32_t Read16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }
uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Whether the bytes after `start` can hold the pixels.
bool HoldsPixels(size_t size, uint64_t start, uint64_t width, uint64_t height, uint64_t bits, bool runLength) {
  if (start > size) return false;
  const uint64_t present = size - start;
  if (runLength) return width * height <= present * 128;
  const uint64_t rowBytes = (width * bits + 7) / 8;
  return rowBytes * height <= present;
}

// Decodes through stb into 0xAARRGGBB words; opaque forces alpha to 255.
bool StbDecode(const uint8_t* data, size_t size, FileType type, bool opaque, ImageInfo* info, DecodedImage* image) {
  if (size > static_cast<size_t>(INT_MAX)) return false;
  int w = 0, h = 0, comp = 0;
  if (stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &comp) == 0) return false;
  // stb's header-only BMP read gives top-down bitmaps a negative height.
  h = std::abs(h);
  if (!DimensionsFit(static_cast<uint64_t>(w), static_cast<uint64_t>(h))) return false;
  SetDecodedInfo(info, static_cast<uint32_t>(w), static_cast<uint32_t>(h), type);
  if (image == nullptr) return true;
  stbi_uc* rgba = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &comp, 4);
  if (rgba == nullptr) return false;
  if (!DimensionsFit(static_cast<uint64_t>(w), static_cast<uint64_t>(h))) {
    stbi_image_free(rgba);
    return false;
  }
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  image->width = static_cast<uint32_t>(w);
  image->height = static_cast<uint32_t>(h);
  image->pixels.resize(count);
  const uint32_t alpha = opaque ? 0xFF000000u : 0;
  for (size_t i = 0; i < count; ++i) {
    const stbi_uc* p = rgba + i * 4;
    image->pixels[i] = alpha | static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[0]) << 16 |
                       static_cast<uint32_t>(p[1]) << 8 | p[2];
  }
  stbi_image_free(rgba);
  return true;
}

}  // namespace

bool ReadBmp(const uint8_t* data, size_t size, ImageInfo* info, DecodedImage* image) {
  if (size < 18) return false;
  const uint32_t offset = Read32(data + 10);
  const uint32_t headerSize = Read32(data + 14);
  uint64_t width = 0, height = 0, bits = 0;
  uint32_t compression = 0;
  if (headerSize == 12) {
    if (size < 26) return false;
    width = Read16(data + 18);
    height = Read16(data + 20);
    bits = Read16(data + 24);
  } else {
    if (size < 34) return false;
    width = static_cast<uint64_t>(std::llabs(static_cast<int32_t>(Read32(data + 18))));
    height = static_cast<uint64_t>(std::llabs(static_cast<int32_t>(Read32(data + 22))));
    bits = Read16(data + 28);
    compression = Read32(data + 30);
  }
  if (!DimensionsFit(width, height)) return false;
  // Rows are padded to whole 32-bit words. Run-length coded bitmaps (1, 2)
  // are refused by stb; the check keeps to the uncompressed ones.
  const uint64_t start = offset != 0 ? offset : 14 + static_cast<uint64_t>(headerSize);
  const uint64_t rowBytes = (width * bits + 31) / 32 * 4;
  if ((compression == 0 || compression == 3) && (start > size || rowBytes * height > size - start)) return false;
  // A 32-bit bitmap without channel masks has no alpha: its fourth byte is
  // unused, whatever it holds.
  const bool opaque = bits == 32 && compression == 0;
  return StbDecode(data, size, FileType::Bmp, opaque, info, image);
}

bool ReadTga(const uint8_t* data, size_t size, ImageInfo* info, DecodedImage* image) {
  if (size < 18) return false;
  const uint32_t idLength = data[0], mapType = data[1], type = data[2];
  const uint64_t mapBytes = mapType == 1 ? Read16(data + 5) * ((static_cast<uint64_t>(data[7]) + 7) / 8) : 0;
  const uint64_t width = Read16(data + 12), height = Read16(data + 14), bits = data[16];
  if (!DimensionsFit(width, height)) return false;
  const bool runLength = type >= 9;
  if (!HoldsPixels(size, 18 + idLength + mapBytes, width, height, bits, runLength)) return false;
  return StbDecode(data, size, FileType::Tga, false, info, image);
}

}  // namespace platform::imagefile
