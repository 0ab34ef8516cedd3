// Feeds arbitrary bytes to the X model converter as the bytes of an X file
// (any form): it must refuse them or give a ZMX block that the object
// reader takes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/model/object_data.h"
#include "engine/model/x_converter.h"
#include "engine/model/zmx.h"

namespace {

// The converter only asks whether a device is there; no display is started.
alignas(16) unsigned char presentDevice[16];
platform::gfx::Device* PresentDevice() { return reinterpret_cast<platform::gfx::Device*>(presentDevice); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace engine::model;
  SetXConverterDevice(PresentDevice);
  uint8_t* block = nullptr;
  size_t blockSize = 0;
  if (ConvertXModelFromMemory(data, size, &block, &blockSize)) {
    ObjectData* object = nullptr;
    if (!ZMXBlockToObject(block, blockSize, &object)) std::abort();
    FreeObjectData(&object);
  }
  FreeXModelBlock(block);
  return 0;
}
