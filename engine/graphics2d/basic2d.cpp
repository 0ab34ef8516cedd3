#include "engine/graphics2d/basic2d.h"

#include "engine/core/errors.h"

namespace engine::basic2d {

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
void DrawBox(int32_t left, int32_t top, int32_t right, int32_t bottom) {}
void CopyScreenArea(int32_t destX, int32_t destY, int32_t left, int32_t top, int32_t right, int32_t bottom) {}

}  // namespace engine::basic2d
