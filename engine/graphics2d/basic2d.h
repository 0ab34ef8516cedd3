// Basic 2D drawing on the current drawing surface.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::basic2d {

void Constructor(LibraryHandle setup);
void Destructor();
void SetErrorHandler(ErrorHandlerData* record);
void PassCoreData(CoreData* core);
void RefreshD3D(int32_t mode);

void DrawBox(int32_t left, int32_t top, int32_t right, int32_t bottom);
void CopyScreenArea(int32_t destX, int32_t destY, int32_t left, int32_t top, int32_t right, int32_t bottom);

}  // namespace engine::basic2d
