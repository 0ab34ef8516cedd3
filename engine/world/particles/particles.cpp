#include "engine/world/particles/particles.h"
#include "engine/world/particles/particles_module.h"

#include "engine/core/errors.h"

namespace engine::particles {

namespace {
// The module's one state record.
struct ParticlesState {
  CoreData* core = nullptr;
};
ParticlesState g_state;
}  // namespace

void Constructor(LibraryHandle setup, LibraryHandle image) {}
void Destructor() {}
void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
void PassCoreData(CoreData* core) { g_state.core = core; }
void RefreshD3D(int32_t mode) {
  if (mode == 1) PassCoreData(g_state.core);
}
void UpdateParticles() {}

}  // namespace engine::particles
