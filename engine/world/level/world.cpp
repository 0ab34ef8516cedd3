#include "engine/world/level/world.h"
#include "engine/world/level/world_module.h"

#include "engine/core/errors.h"

namespace engine::world {

namespace {
// The module's one state record.
struct WorldState {
  CoreData* core = nullptr;
};
WorldState g_state;
}  // namespace

void Constructor(LibraryHandle setup, LibraryHandle image, LibraryHandle a, LibraryHandle b) {}
void Destructor() {}
void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
void PassCoreData(CoreData* core) { g_state.core = core; }
void DrawBSP() {}
void StoreBSPCollisionStart() {}
void ResolveBSPCollision() {}

}  // namespace engine::world
