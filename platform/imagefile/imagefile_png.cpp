// PNG through libpng's simplified reading interface, straight into the
// blue, green, red, alpha bytes of the decoded words.
#include <png.h>

#include <bit>

#include "platform/imagefile/imagefile.h"

namespace platform::imagefile {

static_assert(std::endian::native == std::endian::little, "decoded words are stored as B, G, R, A bytes");

bool ReadPng(const uint8_t* data, size_t size, ImageInfo* info, DecodedImage* image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&png, data, size) == 0) return false;
  if (!DimensionsFit(png.width, png.height)) {
    png_image_free(&png);
    return false;
  }
  SetDecodedInfo(info, png.width, png.height, FileType::Png);
  if (image == nullptr) {
    png_image_free(&png);
    return true;
  }
  // 16-bit samples are taken as sRGB-encoded like 8-bit ones (libpng would
  // otherwise read them as linear light and brighten them).
  png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  png.format = PNG_FORMAT_BGRA;
  image->width = png.width;
  image->height = png.height;
  image->pixels.assign(static_cast<size_t>(png.width) * png.height, 0);
  if (png_image_finish_read(&png, nullptr, image->pixels.data(), 0, nullptr) == 0) {
    png_image_free(&png);
    image->pixels.clear();
    return false;
  }
  return true;
}

}  // namespace platform::imagefile
