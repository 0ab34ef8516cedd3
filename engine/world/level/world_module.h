// The world module's entries for the core and the other modules: its
// protocol (construct, the error and core records, destroy, device refresh)
// and the frame hooks: the collision pre-pass before the frame's automatic
// collision, the level drawn in every camera pass, the collision post-pass.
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

// 0 before the device goes: the level's textures and lightmaps are released;
// 1 on the new device: they are made again (lightmaps from the pixels the
// level keeps, textures from their archives) under the same numbers, and the
// level, the viewer camera and the slots stay as they were.
void RefreshD3D(int32_t mode);

void DrawBSP();

void StoreBSPCollisionStart();

void ResolveBSPCollision();

}  // namespace engine::world
