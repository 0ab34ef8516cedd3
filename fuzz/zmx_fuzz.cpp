// Fuzz target for the ZMX object reader: any bytes must either be refused or
// give an object that writes out, reads back and writes out again to the
// very same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/model/zmx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace engine::model;
  ObjectData* object = nullptr;
  if (!ZMXBlockToObject(data, size, &object)) {
    if (object != nullptr) std::abort();
    return 0;
  }
  std::vector<uint8_t> first, second;
  if (!WriteZMXObject(object, &first)) std::abort();
  ObjectData* again = nullptr;
  if (!ZMXBlockToObject(first.data(), first.size(), &again)) std::abort();
  if (!WriteZMXObject(again, &second) || second != first) std::abort();
  FreeObjectData(&object);
  FreeObjectData(&again);
  return 0;
}
