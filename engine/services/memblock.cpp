#include "engine/services/memblock_module.h"

#include "engine/core/errors.h"

namespace engine::memblock {

namespace {
CoreData* g_core = nullptr;
}

void Constructor(InstanceHandle instance) {}
void Destructor() {}
void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
void PassCoreData(CoreData* core) { g_core = core; }
// Holds no device objects.
void RefreshD3D(int32_t) {}

}  // namespace engine::memblock
