// World module: BSP levels.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::world {

void Constructor(LibraryHandle setup, LibraryHandle image, LibraryHandle a, LibraryHandle b);
void Destructor();
void SetErrorHandler(ErrorHandlerData* record);
// Keeps only the pointer and never frees it; a later call replaces the one before, and null clears
// it.
void PassCoreData(CoreData* core);

void DrawBSP();
void StoreBSPCollisionStart();
void ResolveBSPCollision();

}  // namespace engine::world
