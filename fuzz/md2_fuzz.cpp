// Fuzz target for the MD2 converter: any file is refused or converted to a
// ZMX block that reads back as an object.
#include "engine/model/md2_converter.h"
#include "engine/model/zmx.h"
#include "fuzz/model_fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace engine::model;
  const std::string path = WriteFuzzFile("model.md2", data, size);
  uint8_t* block = nullptr;
  size_t blockSize = 0;
  if (ConvertMD2Model(path.c_str(), &block, &blockSize)) {
    ObjectData* object = nullptr;
    if (!ZMXBlockToObject(block, blockSize, &object)) std::abort();
    FreeObjectData(&object);
  } else if (block != nullptr) {
    std::abort();
  }
  FreeMD2ModelBlock(block);
  return 0;
}
