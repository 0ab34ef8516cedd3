#include "engine/media/video.h"

#include "engine/core/errors.h"

namespace engine::animation {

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
void Update() {}

}  // namespace engine::animation
