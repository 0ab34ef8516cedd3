// Fuzz target for the MD3 converter: the input is split into the three part
// files of a model folder (lower, upper, head; two 32-bit lengths first).
// Any parts are refused or convert to a ZMX block that reads back as an
// object.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/model/md3_converter.h"
#include "engine/model/zmx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace engine::model;
  uint32_t lengths[2] = {};
  if (size >= 8) {
    std::memcpy(lengths, data, 8);
    data += 8;
    size -= 8;
  }
  const size_t lower = std::min<size_t>(lengths[0], size);
  const size_t upper = std::min<size_t>(lengths[1], size - lower);
  const uint8_t* const parts[3] = {data, data + lower, data + lower + upper};
  const size_t sizes[3] = {lower, upper, size - lower - upper};
  uint8_t* block = nullptr;
  size_t blockSize = 0;
  if (ConvertMD3ModelFromMemory(parts, sizes, &block, &blockSize)) {
    ObjectData* object = nullptr;
    if (!ZMXBlockToObject(block, blockSize, &object)) std::abort();
    FreeObjectData(&object);
  } else if (block != nullptr) {
    std::abort();
  }
  FreeMD3ModelBlock(block);
  return 0;
}
