#include "engine/system/system.h"

#include "engine/core/errors.h"

namespace engine::system {

namespace {
CoreData* g_core = nullptr;
}

void Constructor() {}
void Destructor() {}
void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
void PassCoreData(CoreData* core) { g_core = core; }
void RefreshD3D(int32_t mode) {
  if (mode == 1) PassCoreData(g_core);
}

}  // namespace engine::system
