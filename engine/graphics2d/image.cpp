#include "engine/graphics2d/image.h"

#include "engine/core/errors.h"

namespace engine::image {

namespace {
CoreData* g_core = nullptr;
}

void Constructor(LibraryHandle setup) {}
void Destructor() {}
void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
void PassCoreData(CoreData* core) { g_core = core; }
void RefreshD3D(int32_t mode) {
  if (mode == 1) PassCoreData(g_core);
}
void LinkToSprites(LibraryHandle sprites) {}
void StoreImageSetting(int32_t setting) {}
void SetColourKey(int32_t red, int32_t green, int32_t blue) {}

}  // namespace engine::image
