#include "engine/services/multiplayer.h"
#include "engine/services/multiplayer_module.h"

#include "engine/core/errors.h"

namespace engine::multiplayer {

namespace {
// The module's one state record.
struct MultiplayerState {
  CoreData* core = nullptr;
};
MultiplayerState g_state;
}  // namespace

void Constructor() {}
void Destructor() {}
void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
void PassCoreData(CoreData* core) { g_state.core = core; }
// Holds no device objects.
void RefreshD3D(int32_t) {}

}  // namespace engine::multiplayer
