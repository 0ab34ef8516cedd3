// Reading images from memory: the file's signature picks its one decoder
// (DDS of our own, PNG through libpng, JPEG through libjpeg-turbo, BMP and
// TGA through the readers of imagefile_bmp_tga.cpp). Nothing else is tried.
#include "platform/imagefile/imagefile.h"

#include <cstring>

namespace platform::imagefile {

namespace {

// The length test comes first, so memcmp does not read past data shorter than the signature.
bool StartsWith(const uint8_t* data, size_t size, const char* magic, size_t length) {
  return size >= length && std::memcmp(data, magic, length) == 0;
}

}  // namespace

// TGA has no leading signature, so it is the answer for whatever matches nothing, even an empty
// buffer, and ReadTga has to judge the header. Dib is not returned: its files begin like Bmp.
FileType TypeFromContent(const uint8_t* data, size_t size) {
  if (StartsWith(data, size, "DDS ", 4)) return FileType::Dds;
  if (StartsWith(data, size, "BM", 2)) return FileType::Bmp;
  if (StartsWith(data, size, "\x89PNG\r\n\x1A\n", 8)) return FileType::Png;
  if (StartsWith(data, size, "\xFF\xD8\xFF", 3)) return FileType::Jpg;
  return FileType::Tga;
}

namespace {

// Both callers below pass exactly one non-null target, and that choice tells the reader whether to
// stop at the header or decode.
bool Read(const uint8_t* data, size_t size, ImageInfo* info, DecodedImage* image) {
  if (data == nullptr) return false;
  switch (TypeFromContent(data, size)) {
    case FileType::Dds: return image != nullptr ? DecodeDds(data, size, image) : ReadDdsInfo(data, size, info);
    case FileType::Png: return ReadPng(data, size, info, image);
    case FileType::Jpg: return ReadJpeg(data, size, info, image);
    case FileType::Bmp:
    case FileType::Dib: return ReadBmp(data, size, info, image);
    case FileType::Tga: return ReadTga(data, size, info, image);
  }
  return false;
}

}  // namespace

bool ReadImageInfoFromMemory(const uint8_t* data, size_t size, ImageInfo* info) {
  return info != nullptr && Read(data, size, info, nullptr);
}

bool DecodeImageFromMemory(const uint8_t* data, size_t size, DecodedImage* image) {
  return image != nullptr && Read(data, size, nullptr, image);
}

// Readers can call this without asking whether info is wanted. The format is that of the decoded
// words, whatever depth the file stored.
void SetDecodedInfo(ImageInfo* info, uint32_t width, uint32_t height, FileType type) {
  if (info == nullptr) return;
  info->width = width;
  info->height = height;
  info->depth = 1;
  info->mipLevels = 1;
  info->format = kFormatA8R8G8B8;
  info->type = type;
}

bool DimensionsFit(uint64_t width, uint64_t height) {
  // The sides are bounded before they are multiplied, so the product cannot overflow. 16384 x 4096
  // is exactly kMaxPixels and passes; 16384 x 4097 does not.
  return width > 0 && height > 0 && width <= kMaxDimension && height <= kMaxDimension && width * height <= kMaxPixels;
}

bool DecodeLayersFromMemory(const uint8_t* data, size_t size, DecodedLayers* layers) {
  if (layers == nullptr || data == nullptr) return false;
  if (TypeFromContent(data, size) == FileType::Dds) return DecodeDdsLayers(data, size, layers);
  DecodedImage image;
  // Decoding into a local image leaves layers as it was on failure.
  if (!DecodeImageFromMemory(data, size, &image)) return false;
  layers->cube = false;
  layers->layers.clear();
  layers->layers.push_back(std::move(image));
  return true;
}

}  // namespace platform::imagefile
