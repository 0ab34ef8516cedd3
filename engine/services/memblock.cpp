#include "engine/services/memblock.h"
#include "engine/services/memblock_module.h"

#include "engine/core/errors.h"

namespace engine::memblock {

namespace {
// The module's one state record.
struct MemblockState {
  CoreData* core = nullptr;
};
MemblockState g_state;
}  // namespace

void Constructor(InstanceHandle instance) {}
void Destructor() {}
void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
void PassCoreData(CoreData* core) { g_state.core = core; }
// Holds no device objects.
void RefreshD3D(int32_t) {}

}  // namespace engine::memblock
