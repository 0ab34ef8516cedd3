// Object loading, saving, cloning, instancing and deletion: the commands that
// fill and empty the object table. Model files are read through the object
// library's dispatch (ZMX as it is, .x, .3ds, .md2, .md3 and .mdl through
// their converters); saving always writes ZMX.
#pragma once

#include <cstdint>

#include "engine/model/object_data.h"

namespace engine::objects {

// The load forms copy the file name into a buffer of this many bytes, so a
// name holds at most one character less; longer names are refused (7018)
// instead of being cut to a different file's name.
inline constexpr int32_t kLoadNameCapacity = 260;

// Loads the model file into a free number: textures from the model's folder
// (the engine temporary folder for .mdl files, where their reader leaves
// the skins) with the texture mode (0..5) and image flag given, and the
// effect files its meshes name.
void LoadObject(const char* fileName, int32_t object);
void LoadObject(const char* fileName, int32_t object, int32_t textureMode);
void LoadObject(const char* fileName, int32_t object, int32_t textureMode, int32_t imageFlag);
// Writes the object as a ZMX file: 7030 for any other extension, 106 when
// the file exists.
void SaveObject(const char* fileName, int32_t object);

// Runs the object's delete callbacks (number, user value) in registration
// order, then deletes it and its instances. An empty number is ignored.
void DeleteObject(int32_t object);
// DeleteObject for every number from first to last; nothing when either is
// 0 or first > last.
void DeleteObjectRange(int32_t first, int32_t last);
// Registers a callback run when the object is deleted; an object keeps at
// most 25, later ones are ignored.
void AddObjectDeleteCallback(int32_t object, model::DeleteCallback callback, int32_t userValue);

// Gives the object's frames copies of the same-named frames' meshes of the
// source as level of detail 0 or 1 (other levels: 7019), used from the
// given camera distance on.
void AddLODToObject(int32_t object, int32_t source, int32_t level, float distance);
// A full copy of the source (of an instance's source) under a new number.
// With the share flag the clone plays the same keys as the source; it keeps
// copies of them, so deleting the source never leaves it reading freed keys.
void CloneObject(int32_t object, int32_t source);
void CloneObject(int32_t object, int32_t source, int32_t shareAnimation);
// An object that draws the source's meshes under its own transform.
void InstanceObject(int32_t object, int32_t source);

}  // namespace engine::objects
