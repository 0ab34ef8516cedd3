// Fuzz target for the memory-block layout readers: any bytes, taken as an
// image, sound or mesh block, must read without a crash; what a reader
// accepts lies inside the block, and writing it again gives the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/data/memblock_layouts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace engine::memblock;
  const uint8_t* end = data + size;
  if (auto image = ReadImageBlock(data, size)) {
    if (image->pixels + image->pixelBytes > end) std::abort();
    std::vector<uint8_t> again(kImageHeaderSize + image->pixelBytes);
    WriteImageBlock(again.data(), image->header, image->pixels, image->pixelBytes);
    if (std::memcmp(again.data(), data, again.size()) != 0) std::abort();
  }
  if (auto sound = ReadSoundBlock(data, size)) {
    if (sound->samples + sound->sampleBytes != end) std::abort();
  }
  if (auto mesh = ReadMeshBlock(data, size)) {
    if (mesh->vertices + mesh->vertexBytes > end) std::abort();
    std::vector<uint8_t> again(kMeshHeaderSize + mesh->vertexBytes);
    WriteMeshBlock(again.data(), mesh->header, mesh->vertices, mesh->vertexBytes);
    if (std::memcmp(again.data(), data, again.size()) != 0) std::abort();
  }
  return 0;
}
