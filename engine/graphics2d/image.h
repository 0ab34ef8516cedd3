// Image module: numbered textures.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::image {

void Constructor(LibraryHandle setup);
void Destructor();
void SetErrorHandler(ErrorHandlerData* record);
void PassCoreData(CoreData* core);
void RefreshD3D(int32_t mode);

void LinkToSprites(LibraryHandle sprites);
void StoreImageSetting(int32_t setting);
void SetColourKey(int32_t red, int32_t green, int32_t blue);

}  // namespace engine::image
