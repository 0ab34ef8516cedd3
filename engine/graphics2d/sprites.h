// Sprite module.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::sprites {

void Constructor(LibraryHandle setup, LibraryHandle image);
void Destructor();
void SetErrorHandler(ErrorHandlerData* record);
void PassCoreData(CoreData* core);
void RefreshD3D(int32_t mode);

void DrawAllSprites();
void SaveSpriteBackground();
void RestoreSpriteBackground();

}  // namespace engine::sprites
