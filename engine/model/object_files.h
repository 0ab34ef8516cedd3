// Objects from and to files: .zmx files are read as they are, other model
// files go through the converter their extension chooses; saving always
// writes ZMX. Beside them, the 3D library's temporary folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/core_data.h"
#include "engine/model/object_data.h"

namespace engine::model {

// The folder for the converters' and effect loader's temporary files,
// ending with a separator.
extern std::string EngineTempFolder;
// From the core record's temporary-folder text when the engine runs (core
// set and its text not empty), else the engine's private temporary folder.
void SetupEngineTempFolder(const CoreData* core);

bool ObjectFileExists(const char* fileName);
// Converts a non-ZMX model file into a ZMX block (new[], the caller's);
// false when no converter takes the extension or the conversion fails.
bool ConvertModelFile(const char* fileName, const char* extension, uint8_t** block, size_t* size);
// 105 when the file is missing (not for MD3), 7018 when it cannot be read,
// converted or parsed. The object's lists are not built yet.
bool LoadObjectFile(const char* fileName, ObjectData** object, const char* where = __builtin_FUNCTION());
// 106 when the file exists (it is never written over); false without an
// error when the object cannot be written.
bool SaveObjectFile(const char* fileName, ObjectData* object, const char* where = __builtin_FUNCTION());
// The bytes SaveObjectFile writes (new[], the caller's); false when the
// object cannot be written.
bool ObjectFileBytes(ObjectData* object, uint8_t** block, size_t* size);
// A copy sharing nothing with the object, made through a ZMX block.
bool DuplicateObjectData(ObjectData** copy, const ObjectData* object);

}  // namespace engine::model
