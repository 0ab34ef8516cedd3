/*
 * Holds one core pointer and forwards the error record; a refresh with mode 1 binds the pointer
 * already held, other modes do nothing.
 */
#include "engine/services/vectors.h"
#include "engine/services/vectors_module.h"

#include "engine/core/errors.h"

namespace engine::vectors {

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

}  // namespace engine::vectors
