// Feeds arbitrary bytes to the image readers: each file type's decoder as
// the signature picks it (DDS, PNG, JPEG, BMP, TGA).
#include <cstddef>
#include <cstdint>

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
  platform::imagefile::DecodeImageFromMemory(data, size, &image);
  return 0;
}
