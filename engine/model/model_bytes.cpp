/*
 * Strips folders from texture names, reads a model file whole, and ends a conversion by turning
 * the built object into a ZMX block. The finishing calls take over the object, so a caller must
 * not touch it afterwards.
 */
#include "engine/model/model_bytes.h"

#include "engine/model/zmx.h"
#include "platform/os/os.h"

namespace engine::model {

std::string LocalFileName(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name == "." || name == "..") return {};
  return std::string(name);
}

bool ReadModelFile(const char* fileName, std::vector<uint8_t>* image) {
  if (fileName == nullptr || image == nullptr) return false;
  std::optional<std::vector<uint8_t>> bytes = platform::os::ReadWholeFile(fileName);
  if (!bytes) return false;
  *image = std::move(*bytes);
  return true;
}

bool FinishModelBlock(ObjectData** object, uint8_t** block, size_t* size) {
  const bool made = *object != nullptr && ObjectToZMXBlock(*object, block, size);
  FreeObjectData(object);
  return made;
}

bool FinishModelConversion(bool loaded, ObjectData* object, uint8_t** block, size_t* size, void (*release)(uint8_t*)) {
  if (!loaded || !FinishModelBlock(&object, block, size)) {
    // Harmless after FinishModelBlock, which has already nulled the pointer; needed when loaded is
    // false and a partly built object remains.
    FreeObjectData(&object);
    release(nullptr);
    return false;
  }
  return true;
}

}  // namespace engine::model
