// The MDL converter: a studio model (a header with bone, sequence, texture,
// skin and body-part tables) becomes an object whose frames form a chain,
// one per triangle strip or fan of the first model of the first body part,
// every mesh with the bind-pose bone table, and one animation of bone
// matrices sampled every 0.1 frame of the first sequence. Every skin
// texture is written as a BMP file (at most 256 x 256, powers of two) into
// the engine's temporary folder, where the object commands find the
// meshes' textures.
//
// Nothing in the file is trusted: every count and offset must lie inside
// the file, with at most 800 textures, 128 bones, 800 strips and fans and
// 2,000 samples; a bone's parent must come before it, vertex, texture and
// bone numbers must lie within their tables; otherwise the file is refused.
// Texture names keep only their last path part, so skins stay in the
// temporary folder; the program's id and a hash of the skin's pixels go
// before the extension ("skin.<process>.<hash>.bmp"), so that programs and
// models loaded at once never write over each other's skins, and the
// meshes name the files so written.
//
// The meshes' normals are computed from the faces of their strips and fans
// (each vertex takes the normalised sum of the normals of the faces it is a
// corner of).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/core_data.h"
#include "engine/model/object_data.h"

namespace engine::model {

bool ConvertMDLModel(const char* fileName, uint8_t** block, size_t* size);
void FreeMDLModelBlock(uint8_t* block);
// The same conversion of a file image already in memory (the skins are
// still written to the temporary folder).
bool ConvertMDLModelFromMemory(const uint8_t* data, size_t dataSize, uint8_t** block, size_t* size);
// The core record whose temporary folder receives the skins (null: the
// engine's private temporary folder).
void PassMDLCoreData(const CoreData* core);

// The object of the file (its lists not built), with the skins written.
bool LoadMDLModel(const char* fileName, ObjectData** object);

}  // namespace engine::model
