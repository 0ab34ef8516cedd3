// Image files on disk: reading them through the memory readers, and writing
// them through stb_image_write and the DDS writer.
#include <stb/stb_image_write.h>

#include "platform/imagefile/imagefile.h"
#include "platform/os/os.h"

namespace platform::imagefile {

// Each reader loads the whole file and passes its bytes to the matching memory decoder, so an
// unreadable file and an undecodable one both give false. The writers build the complete encoded
// file in memory first and touch the path only once that has worked, so a failed encode leaves an
// existing file as it was. The format written follows the arguments, not the path's extension.
bool ReadImageInfo(const std::string& path, ImageInfo* info) {
  const auto bytes = os::ReadWholeFile(path);
  return bytes && ReadImageInfoFromMemory(bytes->data(), bytes->size(), info);
}

bool DecodeImageFile(const std::string& path, DecodedImage* image) {
  const auto bytes = os::ReadWholeFile(path);
  return bytes && DecodeImageFromMemory(bytes->data(), bytes->size(), image);
}

bool DecodeLayersFile(const std::string& path, DecodedLayers* layers) {
  const auto bytes = os::ReadWholeFile(path);
  return bytes && DecodeLayersFromMemory(bytes->data(), bytes->size(), layers);
}

bool WriteDdsLayersFile(const std::string& path, const DecodedLayers& layers, uint32_t ddsFormat) {
  const std::vector<uint8_t> file = EncodeDdsLayers(layers, ddsFormat);
  return !file.empty() && os::WriteWholeFile(path, file.data(), file.size());
}

namespace {

// stb may deliver one image in many pieces, so each call appends to the vector passed as context.
void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  if (size > 0) out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

}  // namespace

bool WriteImageFile(const std::string& path, FileType type, const DecodedImage& image, uint32_t ddsFormat) {
  // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits.
  const uint64_t count = static_cast<uint64_t>(image.width) * image.height;
  // The loop below reads exactly count words, so the pixel vector must match the dimensions.
  if (image.width == 0 || image.height == 0 || image.width > kMaxDimension || image.height > kMaxDimension ||
      image.pixels.size() != count) {
    return false;
  }
  std::vector<uint8_t> file;
  if (type == FileType::Dds) {
    file = EncodeDds(image, ddsFormat);
    if (file.empty()) return false;
  } else {
    const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    // JPG and BMP get three channels, so their alpha is dropped.
    const int channels = type == FileType::Png || type == FileType::Tga ? 4 : 3;
    std::vector<uint8_t> rgb(static_cast<size_t>(count) * channels);
    for (uint64_t i = 0; i < count; ++i) {
      const uint32_t p = image.pixels[i];
      uint8_t* d = rgb.data() + i * channels;
      // Pixels are 0xAARRGGBB words and stb wants R, G, B, A bytes: 0x80FF4020 becomes FF 40 20
      // 80.
      d[0] = static_cast<uint8_t>(p >> 16);
      d[1] = static_cast<uint8_t>(p >> 8);
      d[2] = static_cast<uint8_t>(p);
      if (channels == 4) d[3] = static_cast<uint8_t>(p >> 24);
    }
    int ok = 0;
    switch (type) {
      case FileType::Png:
        ok = stbi_write_png_to_func(AppendBytes, &file, w, h, channels, rgb.data(), w * channels);
        break;
      case FileType::Tga: ok = stbi_write_tga_to_func(AppendBytes, &file, w, h, channels, rgb.data()); break;
      case FileType::Jpg: ok = stbi_write_jpg_to_func(AppendBytes, &file, w, h, channels, rgb.data(), 90); break;
      // Any type without a case of its own is written as BMP.
      default: ok = stbi_write_bmp_to_func(AppendBytes, &file, w, h, channels, rgb.data()); break;
    }
    if (ok == 0 || file.empty()) return false;
  }
  return os::WriteWholeFile(path, file.data(), file.size());
}

}  // namespace platform::imagefile
