#include "engine/graphics2d/bitmap.h"

#include "engine/core/errors.h"

namespace engine::bitmap {

namespace {
CoreData* g_core = nullptr;
}

void Constructor(InstanceHandle instance) {}
void Destructor() {}
void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
void PassCoreData(CoreData* core) { g_core = core; }
void RefreshD3D(int32_t mode) {
  if (mode == 1) PassCoreData(g_core);
}

}  // namespace engine::bitmap
