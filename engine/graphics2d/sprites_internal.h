// Internals of the sprite module, for its own files and its tests only: other
// modules use its command and module headers.
#pragma once

#include <cstdint>

#include "engine/graphics2d/sprites.h"
#include "engine/graphics2d/sprites_module.h"

namespace engine::sprites {

// The record of a sprite (null when missing), and the backsave mode.
const SpriteData* FindSpriteRecord(int32_t n);

int32_t GetBacksaveMode();

// Deletes every sprite and makes the next one "the first sprite of the
// program" again (backsave mode 2), as in a new process.
void StartSpritesAfresh();

}  // namespace engine::sprites
