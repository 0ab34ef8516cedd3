// Fuzz target for the MD2 converter: any file is refused or converted to a
// ZMX block that reads back as an object.
#include <cstdlib>

#include "engine/model/md2_converter.h"
#include "engine/model/zmx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace engine::model;
  uint8_t* block = nullptr;
  size_t blockSize = 0;
  if (ConvertMD2ModelFromMemory(data, size, &block, &blockSize)) {
    ObjectData* object = nullptr;
    if (!ZMXBlockToObject(block, blockSize, &object)) std::abort();
    FreeObjectData(&object);
  } else if (block != nullptr) {
    std::abort();
  }
  FreeMD2ModelBlock(block);
  return 0;
}
