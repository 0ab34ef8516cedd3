// Terrain grid ("matrix") module.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::matrix {

void Constructor(LibraryHandle setup, LibraryHandle image);
void Destructor();
void SetErrorHandler(ErrorHandlerData* record);
void PassCoreData(CoreData* core);
void RefreshD3D(int32_t mode);

void DrawMatrices();
void DrawTransparentMatrices();

}  // namespace engine::matrix
