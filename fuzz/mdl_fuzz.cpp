// Fuzz target for the MDL converter: any file is refused or converted to a
// ZMX block that reads back as an object; its skins go to the engine's
// private temporary folder.
#include "engine/model/mdl_converter.h"
#include "engine/model/zmx.h"
#include "fuzz/model_fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace engine::model;
  const std::string path = WriteFuzzFile("model.mdl", data, size);
  uint8_t* block = nullptr;
  size_t blockSize = 0;
  if (ConvertMDLModel(path.c_str(), &block, &blockSize)) {
    ObjectData* object = nullptr;
    if (!ZMXBlockToObject(block, blockSize, &object)) std::abort();
    FreeObjectData(&object);
  } else if (block != nullptr) {
    std::abort();
  }
  FreeMDLModelBlock(block);
  return 0;
}
