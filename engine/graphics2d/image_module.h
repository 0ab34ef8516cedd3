// The image module's entries for the core and the other modules: its
// protocol (construct, the error and core records, destroy, device refresh) and the sprite link.
// The commands are in the module's command header.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"
#include "engine/graphics2d/image.h"

namespace engine::image {

// Module entries.
void Constructor(LibraryHandle setup);

void Destructor();

void SetErrorHandler(ErrorHandlerData* record);

void PassCoreData(CoreData* core);

void RefreshD3D(int32_t mode);

// Stores the sprite module's paste and refresh entries as the two hooks.
void LinkToSprites(LibraryHandle sprites);

void LinkImageToSprites(LibraryHandle sprites);

void StoreImageSetting(int32_t setting);

}  // namespace engine::image
