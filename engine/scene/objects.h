// Basic 3D object module.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::basic3d {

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

}  // namespace engine::basic3d
