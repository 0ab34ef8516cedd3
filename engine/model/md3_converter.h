// The MD3 converter: a player-style model whose name, without its
// extension, is a folder of up to three part files (lower.md3, upper.md3,
// head.md3). Every surface of every part becomes one frame of a chain (each
// the first child of the one before, ending in an empty frame) with its own
// mesh; every MD3 frame of a surface becomes a vertex-animation frame of that
// mesh carrying its part's first tag at that frame as its matrix. Textures
// are the surfaces' shader names in the model's folder.
//
// A part whose header, tables or offsets do not hold together (counts past
// the file or past the format's limits, a triangle corner past the surface's
// vertices) contributes nothing; the conversion goes on with the others.
// A model without one usable surface fails to load.
// Shader names keep only their last path part, so textures stay in the
// model's folder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/model/object_data.h"

namespace engine::model {

bool ConvertMD3Model(const char* modelName, uint8_t** block, size_t* size);
void FreeMD3ModelBlock(uint8_t* block);
// The same conversion of the three part files already in memory (lower,
// upper, head; a null or empty one is a missing part); the textures are
// named without a folder.
bool ConvertMD3ModelFromMemory(const uint8_t* const parts[3], const size_t partSizes[3], uint8_t** block,
                               size_t* size);

// The object of the model folder (its lists not built); false for a null
// name, a folder without one usable surface or a failed allocation.
bool LoadMD3Model(const char* modelName, ObjectData** object);

}  // namespace engine::model
