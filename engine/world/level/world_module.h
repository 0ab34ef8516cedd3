// The world module's entries for the core and the other modules: its
// protocol (construct, the error and core records, destroy, device refresh) and the render hooks.
// The commands are in the module's command header.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"
#include "engine/world/level/world.h"

namespace engine::world {

void Constructor(LibraryHandle setup, LibraryHandle image, LibraryHandle a, LibraryHandle b);

void Destructor();

void SetErrorHandler(ErrorHandlerData* record);

void PassCoreData(CoreData* core);

void DrawBSP();

void StoreBSPCollisionStart();

void ResolveBSPCollision();

}  // namespace engine::world
