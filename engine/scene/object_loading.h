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

/// \addtogroup objects_loading
/// Model files are read by their extension: .zmx as it is, .x, .3ds, .md2,
/// .md3 and .mdl through converters; SaveObject always writes .zmx. Object
/// numbers run 1..22,000,000: a number outside records ObjectNumberIllegal
/// (7006), a taken one ObjectExists (7007), a missing one ObjectNotExist
/// (7008).
/// @{

/// Loads a model file as a new object, with its textures looked for in the
/// model's folder (the engine's temporary folder for .mdl skins) and the
/// effect files its meshes name. textureMode 0..5 chooses how the textures
/// meet the model's materials: 0 (the default) and 1 show them at full
/// colour (the material's diffuse made white, its ambient made the
/// diffuse), 2 loads them and leaves the stages and material as the file
/// gives them, 3 and 4 keep the material's ambient colour. imageFlag above
/// 0 loads textures at 1 / imageFlag of their size (16384: a 1 x 1 blank).
/// Records FileNotExist (105) when the file is missing, ObjectLoadFailed
/// (7018) when it cannot be read or the name is 260 characters or longer,
/// and the number errors.
/// @{
void LoadObject(const char* fileName, int32_t object);
void LoadObject(const char* fileName, int32_t object, int32_t textureMode);
void LoadObject(const char* fileName, int32_t object, int32_t textureMode, int32_t imageFlag);
/// @}
/// Writes the object as a .zmx file. Records ObjectSaveExtensionIllegal
/// (7030) for any other extension, FileExists (106) when anything (a file,
/// a folder, a link) already has the name, also when another program took it
/// while this one wrote, ObjectFileNotSaved (104) when the file could not be
/// written, and the number errors.
void SaveObject(const char* fileName, int32_t object);

/// Deletes the object and every instance of it, running its delete
/// callbacks first (in the order they were added). An empty number is
/// ignored (no error).
void DeleteObject(int32_t object);
/// DeleteObject for every number from first to last; nothing when either is
/// 0 or first is above last.
void DeleteObjectRange(int32_t first, int32_t last);
/// Adds a function called as callback(object, userValue) when the object is
/// deleted; an object keeps at most 25, later ones are ignored.
void AddObjectDeleteCallback(int32_t object, model::DeleteCallback callback, int32_t userValue);

/// Gives the object a lower level of detail taken from the source object:
/// each limb gets a copy of the source's limb of the same name, drawn once
/// the camera is farther than distance (level 0 the first step, level 1
/// the second). Records LODLevelIllegal (7019) for other levels.
void AddLODToObject(int32_t object, int32_t source, int32_t level, float distance);
/// Makes a new object as a full copy of the source (of an instance's
/// source): meshes, textures, effects, animation and placement.
/// shareAnimation is accepted but the clone always keeps its own copy of
/// the animation.
/// @{
void CloneObject(int32_t object, int32_t source);
void CloneObject(int32_t object, int32_t source, int32_t shareAnimation);
/// @}
/// Makes a new object that draws the source's meshes under its own
/// position, angles and scale (cheap copies; deleting the source deletes
/// them).
void InstanceObject(int32_t object, int32_t source);

/// @}

}  // namespace engine::objects
