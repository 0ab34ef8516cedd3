// The X model converter: a DirectX .x file (text, binary or compressed) into
// a ZMX block, with its frame tree, meshes (vertices, faces, normals,
// texture coordinates, colours, materials, textures, skin weights) and
// animation sets. The object loader reaches it through the converter table
// for extensions that begin with "x".
//
// One conversion runs at a time: the converter keeps one state, which every
// conversion clears first and FreeXModelBlock clears after it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gfx/gfx.h"

namespace engine::model {

// The file as a ZMX block (owned by the converter until FreeXModelBlock).
// False when the file cannot be read, a mesh, key or option cannot be read,
// the file holds no mesh, or no device was there to convert for.
bool ConvertXModel(const char* fileName, uint8_t** block, size_t* size);
// The same from the bytes of an X file in memory (the 3DS converter's X
// text goes this way, with no file in between).
bool ConvertXModelFromMemory(const uint8_t* data, size_t dataSize, uint8_t** block, size_t* size);
// Deletes a block ConvertXModel returned (null is allowed) and clears the
// converter's state.
void FreeXModelBlock(uint8_t* block);
// Destroys the working object and empties every work table.
void ResetXConverter();
// Where a conversion takes its device from (null: the display's). The
// converter only asks whether there is one, so tools that convert without a
// display hand in their own answer.
void SetXConverterDevice(platform::gfx::Device* (*getDevice)());

}  // namespace engine::model
