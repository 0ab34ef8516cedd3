// Reading images from memory through stb_image; DDS goes to the reader of
// imagefile_dds.cpp.
#include "platform/imagefile/imagefile.h"

#include <stb/stb_image.h>

#include <climits>
#include <cstring>

namespace platform::imagefile {

namespace {

bool StartsWith(const uint8_t* data, size_t size, const char* magic, size_t length) {
  return size >= length && std::memcmp(data, magic, length) == 0;
}

FileType TypeFromContent(const uint8_t* data, size_t size) {
  if (StartsWith(data, size, "DDS ", 4)) return FileType::Dds;
  if (StartsWith(data, size, "BM", 2)) return FileType::Bmp;
  if (StartsWith(data, size, "\x89PNG", 4)) return FileType::Png;
  if (StartsWith(data, size, "\xFF\xD8", 2)) return FileType::Jpg;
  return FileType::Tga;
}

bool StbInfo(const uint8_t* data, size_t size, int* w, int* h) {
  if (size == 0 || size > static_cast<size_t>(INT_MAX)) return false;
  int comp = 0;
  if (stbi_info_from_memory(data, static_cast<int>(size), w, h, &comp) == 0) return false;
  return *w > 0 && *h > 0 && static_cast<uint32_t>(*w) <= kMaxDimension && static_cast<uint32_t>(*h) <= kMaxDimension;
}

}  // namespace

bool ReadImageInfoFromMemory(const uint8_t* data, size_t size, ImageInfo* info) {
  if (data == nullptr || info == nullptr) return false;
  const FileType type = TypeFromContent(data, size);
  if (type == FileType::Dds) return ReadDdsInfo(data, size, info);
  int w = 0, h = 0;
  if (!StbInfo(data, size, &w, &h)) return false;
  info->width = static_cast<uint32_t>(w);
  info->height = static_cast<uint32_t>(h);
  info->depth = 1;
  info->mipLevels = 1;
  info->format = kFormatA8R8G8B8;
  info->type = type;
  return true;
}

bool DecodeImageFromMemory(const uint8_t* data, size_t size, DecodedImage* image) {
  if (data == nullptr || image == nullptr) return false;
  if (TypeFromContent(data, size) == FileType::Dds) return DecodeDds(data, size, image);
  int w = 0, h = 0;
  if (!StbInfo(data, size, &w, &h)) return false;
  int comp = 0;
  stbi_uc* rgba = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &comp, 4);
  if (rgba == nullptr) return false;
  if (w <= 0 || h <= 0 || static_cast<uint32_t>(w) > kMaxDimension || static_cast<uint32_t>(h) > kMaxDimension) {
    stbi_image_free(rgba);
    return false;
  }
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  image->width = static_cast<uint32_t>(w);
  image->height = static_cast<uint32_t>(h);
  image->pixels.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const stbi_uc* p = rgba + i * 4;
    image->pixels[i] =
        static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
  }
  stbi_image_free(rgba);
  return true;
}

}  // namespace platform::imagefile
