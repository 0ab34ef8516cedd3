// The 3DS converter: a 3D Studio scene file (little-endian chunks) is
// rebuilt as DirectX text (frames nested by the keyframer hierarchy,
// meshes in their local space, materials, normals, texture coordinates and
// one animation set), which is then loaded by the X converter of the model
// dispatch and handed back as a ZMX block.
//
// The text is held in memory, as large as the scene needs; for the X
// converter it is written to a new file of a unique name in the engine's
// private temporary folder (created exclusively), which is removed again
// after loading.
//
// Nothing in the file is trusted: every count is checked against its chunk,
// a chunk whose length runs past its file ends the reading, and a face whose
// corners lie past the mesh's vertices fails the conversion. Names written
// into the text keep only characters an X name may hold (others become
// "_"), and a name that begins with a digit or sign gets an "x" in front, so
// that frames, meshes and the animations' references stay readable and
// agree. Texture names keep only their last path part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/core_data.h"

namespace engine::model {

bool Convert3DSModel(const char* fileName, uint8_t** block, size_t* size);
void Free3DSModelBlock(uint8_t* block);
// Stored for the dispatch; the converter uses nothing of it.
void Pass3DSCoreData(const CoreData* core);

// The scene as X text; false when the file cannot be read or its meshes do
// not hold together. A file that is not a 3DS scene gives the header only.
bool Convert3DSToXText(const char* fileName, std::string* text);
// The same of a file image already in memory.
bool Convert3DSImageToXText(const uint8_t* data, size_t size, std::string* text);

}  // namespace engine::model
