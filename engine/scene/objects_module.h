// The basic 3D object module's entries for the core and the other modules: its
// protocol (construct, the error and core records, destroy, device refresh), the render hooks and the image module's
// texture release. The commands are in the module's command header.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"
#include "engine/scene/objects.h"

namespace engine::objects {

void Constructor(LibraryHandle setup, LibraryHandle image, LibraryHandle a, LibraryHandle b);

void Destructor();

void SetErrorHandler(ErrorHandlerData* record);

void PassCoreData(CoreData* core);

void RefreshD3D(int32_t mode);

void DrawObjectsMainPass();

void PrepareObjectsForCamera();

void DrawObjectsPass3();

void DrawObjectsPass4();

void BeginStencilPass();

void EndStencilPass();

void StoreCollisionPositions();

void ApplyAutomaticCollision();

int32_t DrawScreenQuad(int32_t mode);

// Copies the device's capabilities for the capability commands (at set-up
// and after a device reset), and keeps the core record whose frame counters
// the statistics read.
void CopyDeviceCaps(CoreData* core);

// Removes the texture from every texture stage of every object's meshes.
// No object exists yet, so there is nothing to clear.
void ClearObjectsOfTextureRef(platform::gfx::BaseTexture* texture);

}  // namespace engine::objects
