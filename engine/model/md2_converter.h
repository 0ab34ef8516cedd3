// The MD2 converter: a vertex-animated triangle model ("IDP2", version 8)
// becomes an object of one frame and one mesh holding the model's first
// frame, with every frame of the file as a vertex-animation frame of that
// mesh and the first skin as its texture.
//
// Nothing in the file is trusted: every table must lie inside the file and
// within the format's own limits (4,096 triangles, 2,048 vertices and
// texture coordinates, 512 frames), every triangle's vertex and
// texture-coordinate numbers within their tables, and the skin width and
// height must be positive. As every frame becomes a whole unindexed mesh,
// the frames' meshes together are bounded too (in all, and per byte of
// the file). The skin name keeps only its last path part, so
// it stays in the model's folder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/model/object_data.h"

namespace engine::model {

bool ConvertMD2Model(const char* fileName, uint8_t** block, size_t* size);
void FreeMD2ModelBlock(uint8_t* block);
// The same conversion of a file image already in memory.
bool ConvertMD2ModelFromMemory(const uint8_t* data, size_t dataSize, uint8_t** block, size_t* size);

// The object of the file (its lists not built), or false.
bool LoadMD2Model(const char* fileName, ObjectData** object);

}  // namespace engine::model
