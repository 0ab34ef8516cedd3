// The sprite module's entries for the core and the other modules: its
// protocol (construct, the error and core records, destroy, device refresh), the frame hooks and the image module's
// refresh call. The commands are in the module's command header.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"
#include "engine/graphics2d/sprites.h"

namespace engine::sprites {

// Module entries.
void Constructor(LibraryHandle setup, LibraryHandle image);

void Destructor();

void SetErrorHandler(ErrorHandlerData* record);

void PassCoreData(CoreData* core);

void RefreshD3D(int32_t mode);

// Per-frame hooks.
void DrawAllSprites();

void SaveSpriteBackground();

void RestoreSpriteBackground();

// Called by the image module after an image was made, loaded or refilled.
void RefreshSpriteImages();

}  // namespace engine::sprites
