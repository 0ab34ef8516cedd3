#include "engine/model/object_files.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "engine/core/ascii.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/file_services.h"
#include "engine/model/3ds_converter.h"
#include "engine/model/md2_converter.h"
#include "engine/model/md3_converter.h"
#include "engine/model/mdl_converter.h"
#include "engine/model/vertex_edit.h"
#include "engine/model/x_converter.h"
#include "engine/model/zmx.h"
#include "platform/os/files.h"
#include "platform/os/os.h"

namespace engine::model {

std::string EngineTempFolder;

namespace {

// A model converter: its convert entry makes a ZMX block of the whole
// model, its free entry releases that block.
struct ModelConverter {
  const char* prefix;  // compared with the start of the extension, case ignored
  bool (*convert)(const char* fileName, uint8_t** block, size_t* size);
  void (*release)(uint8_t* block);
  void (*passCoreData)(const CoreData* core);  // when set, handed the engine's core record first
};

// The order in which converters are tried, one row per converter; a row
// without entries converts nothing.
// clang-format off
constexpr ModelConverter kConverters[] = {
    {"x", ConvertXModel, FreeXModelBlock, nullptr},
    {"md2", ConvertMD2Model, FreeMD2ModelBlock, nullptr},
    {"md3", ConvertMD3Model, FreeMD3ModelBlock, nullptr},
    {"3ds", Convert3DSModel, Free3DSModelBlock, Pass3DSCoreData},
    {"mdl", ConvertMDLModel, FreeMDLModelBlock, PassMDLCoreData},
};
// clang-format on


// The text after the last dot, searched from the end down to the second
// character; at most 255 characters.
std::string ExtensionOf(const char* fileName) {
  const size_t length = std::strlen(fileName);
  for (size_t i = length; i-- > 1;) {
    if (fileName[i] == '.') return std::string(fileName + i + 1).substr(0, 255);
  }
  return {};
}

}  // namespace

void SetupEngineTempFolder(const CoreData* core) {
  // An empty text names no folder (a lone separator would be the root).
  if (core != nullptr && core->tempFolder[0] != 0) {
    // Files are named by appending to it: with forward slashes and one at
    // the end, a Windows-style text ("C:\\temp\\data") names a folder here too
    // and a skin never lands beside the folder as "data\\skin.bmp".
    EngineTempFolder = WithForwardSlashes(std::string(core->tempFolder, strnlen(core->tempFolder, sizeof core->tempFolder)));
    if (EngineTempFolder.back() != '/') EngineTempFolder += '/';
    return;
  }
  EngineTempFolder = platform::os::PrivateTempFolder();
}

bool ObjectFileExists(const char* fileName) { return fileName != nullptr && platform::os::FileExists(fileName); }

bool ConvertModelFile(const char* fileName, const char* extension, uint8_t** block, size_t* size) {
  if (block) *block = nullptr;
  if (size) *size = 0;
  if (fileName == nullptr || extension == nullptr || block == nullptr || size == nullptr) return false;
  for (const ModelConverter& converter : kConverters) {
    if (!StartsWithNoCaseAscii(extension, converter.prefix) || converter.convert == nullptr) continue;
    if (converter.passCoreData) converter.passCoreData(&Core());
    uint8_t* made = nullptr;
    size_t madeSize = 0;
    const bool converted = converter.convert(fileName, &made, &madeSize);
    // Every converter makes its block with the array allocator the caller
    // frees with, so the block is handed over as it is rather than copied
    // (a model's block can be tens of MiB); the free entry then releases the
    // converter's working data only.
    if (converted && made != nullptr) {
      *block = made;
      *size = madeSize;
      made = nullptr;
    }
    if (converter.release) converter.release(made);
    return converted && *block != nullptr;
  }
  return false;
}

bool LoadObjectFile(const char* fileName, ObjectData** object, const char* where) {
  if (object == nullptr) return false;
  *object = nullptr;
  if (fileName == nullptr) return false;
  const std::string extension = ExtensionOf(fileName);
  const bool md3 = extension.size() == 3 && StartsWithNoCaseAscii(extension, "md3");
  if (!md3 && !ObjectFileExists(fileName)) {
    TraceLoadFailure(fileName, "not found", where);
    SetRunTimeError(errors::kObjectFileMissing, where);
    return false;
  }
  uint8_t* block = nullptr;
  size_t size = 0;
  const bool zmx = extension.size() == 3 && StartsWithNoCaseAscii(extension, "zmx");
  const bool read =
      zmx ? ReadZMXFile(fileName, &block, &size) : ConvertModelFile(fileName, extension.c_str(), &block, &size);
  const bool made = read && ZMXBlockToObject(block, size, object);
  delete[] block;
  if (!made) {
    TraceLoadFailure(fileName, FileReadProblem(fileName, "not a model file it reads"), where);
    SetRunTimeError(errors::kObjectLoadFailed, where);
    return false;
  }
  return true;
}

bool SaveObjectFile(const char* fileName, ObjectData* object, const char* where) {
  if (fileName == nullptr || object == nullptr) return false;
  // Nothing is written over: a name taken by anything (a file, a folder, a
  // link, dangling or not) is refused.
  if (platform::os::GetPathInfo(fileName)) {
    SetRunTimeError(errors::kObjectFileExists, where);
    return false;
  }
  uint8_t* block = nullptr;
  size_t size = 0;
  errno = 0;
  bool written = ObjectFileBytes(object, &block, &size) && WriteZMXFile(fileName, block, size);
  // A name another program took since the check is taken all the same.
  const bool taken = !written && errno == EEXIST;
  delete[] block;
  if (!written) SetRunTimeError(taken ? errors::kObjectFileExists : errors::kObjectFileNotSaved, where);
  return written;
}

bool ObjectFileBytes(ObjectData* object, uint8_t** block, size_t* size) {
  if (object == nullptr) return false;
  RestoreObjectVertices(object);
  return ObjectToZMXBlock(object, block, size);
}

bool DuplicateObjectData(ObjectData** copy, const ObjectData* object) {
  if (copy == nullptr) return false;
  *copy = nullptr;
  uint8_t* block = nullptr;
  size_t size = 0;
  if (!ObjectToZMXBlock(object, &block, &size)) return false;
  const bool made = ZMXBlockToObject(block, size, copy);
  delete[] block;
  return made;
}

}  // namespace engine::model
