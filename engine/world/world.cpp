/*
 * Keeps the core data pointer in a file-local variable and passes the error record on to the
 * shared error code; the other functions have empty bodies.
 */
#include "engine/world/world.h"
#include "engine/world/world_module.h"

#include "engine/core/errors.h"

namespace engine::world {

namespace {
CoreData* g_core = nullptr;
}

void Constructor(LibraryHandle setup, LibraryHandle image, LibraryHandle a, LibraryHandle b) {}
void Destructor() {}
void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
void PassCoreData(CoreData* core) { g_core = core; }
void DrawBSP() {}
void StoreBSPCollisionStart() {}
void ResolveBSPCollision() {}

}  // namespace engine::world
