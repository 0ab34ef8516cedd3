#include "engine/scene/light.h"
#include "engine/scene/light_module.h"

#include "engine/core/errors.h"

namespace engine::light {

namespace {
// The module's one state record.
struct LightState {
  CoreData* core = nullptr;
};
LightState g_state;
}  // namespace

void Constructor(LibraryHandle setup) {}
void Destructor() {}
void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
void PassCoreData(CoreData* core) { g_state.core = core; }
void RefreshD3D(int32_t mode) {
  if (mode == 1) PassCoreData(g_state.core);
}

}  // namespace engine::light
