// Fuzz target for the MDL converter: any file is refused or converted to a
// ZMX block that reads back as an object; its skins go to the target's own
// folder, emptied after each input.
#include <cstdio>
#include <cstdlib>

#include "engine/model/mdl_converter.h"
#include "engine/model/zmx.h"
#include "fuzz/model_fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace engine::model;
  // The skins' folder comes from the core record, as in the running engine.
  static engine::CoreData* core = [] {
    auto* made = new engine::CoreData{};
    std::snprintf(made->tempFolder, sizeof made->tempFolder, "%s", FuzzFolder().c_str());
    return made;
  }();
  PassMDLCoreData(core);
  uint8_t* block = nullptr;
  size_t blockSize = 0;
  if (ConvertMDLModelFromMemory(data, size, &block, &blockSize)) {
    ObjectData* object = nullptr;
    if (!ZMXBlockToObject(block, blockSize, &object)) std::abort();
    FreeObjectData(&object);
  } else if (block != nullptr) {
    std::abort();
  }
  FreeMDLModelBlock(block);
  EmptyFuzzFolder();
  return 0;
}
