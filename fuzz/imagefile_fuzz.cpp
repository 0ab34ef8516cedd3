// Feeds arbitrary bytes to the image readers: each file type's decoder as
// the signature picks it (DDS, PNG, JPEG, BMP, TGA), and the layered reading
// of cube-map and volume DDS files. What a reader accepts must be as large
// as it says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/imagefile/imagefile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::imagefile::ImageInfo info;
  // Compressed files may claim pictures of up to 16384 x 16384 that take
  // long to fill; past a million pixels only the header is read, to keep
  // the runs fast.
  if (platform::imagefile::ReadImageInfoFromMemory(data, size, &info) &&
      static_cast<uint64_t>(info.width) * info.height > (1u << 20)) {
    return 0;
  }
  platform::imagefile::DecodedImage image;
  if (platform::imagefile::DecodeImageFromMemory(data, size, &image) &&
      image.pixels.size() != static_cast<size_t>(image.width) * image.height)
    std::abort();
  platform::imagefile::DecodedLayers layers;
  if (platform::imagefile::DecodeLayersFromMemory(data, size, &layers)) {
    if (layers.layers.empty() || (layers.cube && layers.layers.size() != 6)) std::abort();
    for (const auto& layer : layers.layers) {
      if (layer.pixels.size() != static_cast<size_t>(layer.width) * layer.height) std::abort();
    }
  }
  return 0;
}
