#include "engine/scene/object_loading.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/media_path.h"
#include "engine/model/animation.h"
#include "engine/model/frames.h"
#include "engine/model/mesh_data.h"
#include "engine/model/mesh_geometry.h"
#include "engine/model/mesh_render.h"
#include "engine/model/object_files.h"
#include "engine/model/object_manager.h"
#include "engine/model/vertex_edit.h"
#include "engine/scene/object_transform.h"
#include "engine/scene/objects_internal.h"
#include "engine/scene/objects_module.h"

namespace engine::objects {

using model::FrameData;
using model::MeshData;
using model::ObjectData;

namespace {

// The texture folder of a model file: the engine temporary folder for .mdl
// files (their reader leaves the skins there), else the name up to and
// including its last separator (empty for a bare name).
std::string TextureFolder(const char* fileName) {
  const size_t length = std::strlen(fileName);
  if (length >= 4 && model::EqualsIgnoringCase(fileName + length - 4, ".mdl")) return model::EngineTempFolder;
  const char* slash = std::strrchr(fileName, '/');
  const char* backslash = std::strrchr(fileName, '\\');
  const char* last = std::max(slash, backslash);
  return last ? std::string(fileName, static_cast<size_t>(last - fileName) + 1) : std::string();
}

bool HasExtension(const char* fileName, const char* extension) {
  const size_t length = std::strlen(fileName);
  return length >= 4 && model::EqualsIgnoringCase(fileName + length - 4, extension);
}

// A number that passed CheckObjectNumberFree may still hold an instance
// (instances count as free): it is removed, so the new object does not
// leave the instance's record behind unreachable. The table grows to hold
// the number.
void MakeRoomFor(int32_t number) {
  if (ObjectLoaded(number)) RemoveObjectNumber(number);
  if (number >= State().objectTableSize) GrowObjectArray(number);
}

void LoadObjectFromFile(const char* fileName, int32_t number, int32_t textureMode, int32_t imageFlag,
                        const char* where = __builtin_FUNCTION()) {
  if (!CheckObjectNumberFree(number, where)) return;
  // The model's textures and effects, named as on Windows, are found in
  // any letter case; the folders read serve the whole load.
  const model::ModelNameScope names;
  MakeRoomFor(number);
  if (number >= State().objectTableSize) return;
  ObjectData*& slot = State().objects[number];
  if (!model::LoadObjectFile(fileName, &slot, where)) return;
  if (!FinishNewObject(number, -1.0f, where)) return;
  ObjectData* object = GetObjectData(number, where);
  if (object == nullptr || object->meshCount <= 0 || object->meshList == nullptr) return;
  AddObjectToInUseList(number);
  const std::string folder = TextureFolder(fileName);
  const model::MissingTextureScope missing(fileName);
  for (int32_t m = 0; m < object->meshCount; ++m)
    if (MeshData* mesh = object->meshList[m])
      model::LoadMeshTexturesFromFolder(mesh, folder.c_str(), textureMode, imageFlag);
  for (int32_t m = 0; m < object->meshCount; ++m)
    if (MeshData* mesh = object->meshList[m]; mesh && mesh->shaderOn) ApplyMeshEffectFile(mesh, 1);
}

// The delete callbacks, then the removal. The callback list is taken out of
// the object first, so a callback that deletes the object itself neither
// runs the list again nor finds it freed; the object is removed only when
// the number still holds it afterwards.
void RunCallbacksAndRemove(int32_t number) {
  ObjectData* object = State().objects[number];
  std::unique_ptr<model::DeleteCallbackEntry[]> entries(object->deleteCallbacks);
  const int32_t count = object->deleteCallbacks ? object->deleteCallbackCount : 0;
  object->deleteCallbacks = nullptr;
  object->deleteCallbackCapacity = 0;
  object->deleteCallbackCount = 0;
  for (int32_t i = 0; i < count; ++i)
    if (entries[i].callback) entries[i].callback(number, entries[i].userValue);
  if (ObjectLoaded(number) && State().objects[number] == object) RemoveObjectNumber(number);
}

// A copy of the source frame's main mesh made for the level slot of frame:
// unanimated vertices, the source's settings and bones, and the textures of
// the object's own full-detail limb.
MeshData* MakeLODMesh(const MeshData* source, const MeshData* limbMesh, FrameData* firstFrame) {
  auto copy = std::make_unique<MeshData>();
  const model::Matrix identity = platform::gfxutil::MatrixIdentity();
  if (!model::MakeMeshFromMesh(true, copy.get(), source, &identity)) return nullptr;
  model::BackupMeshVertices(copy.get());
  model::CopyMeshSettings(copy.get(), source);
  if (source->boneCount > 0 && source->bones) {
    delete[] copy->bones;
    copy->bones = new (std::nothrow) model::BoneData[static_cast<size_t>(source->boneCount)];
    if (copy->bones == nullptr) return nullptr;
    copy->boneCount = source->boneCount;
    for (int32_t b = 0; b < source->boneCount; ++b) {
      const model::BoneData& from = source->bones[b];
      model::BoneData& to = copy->bones[b];
      std::memcpy(to.boneName, from.boneName, sizeof to.boneName);
      to.offsetMatrix = from.offsetMatrix;
      const int32_t influences = (from.vertexIndices && from.weights) ? std::max(from.influenceCount, 0) : 0;
      to.influenceCount = influences;
      if (influences > 0) {
        to.vertexIndices = new (std::nothrow) int32_t[static_cast<size_t>(influences)];
        to.weights = new (std::nothrow) float[static_cast<size_t>(influences)];
        if (to.vertexIndices == nullptr || to.weights == nullptr) return nullptr;
        std::copy_n(from.vertexIndices, influences, to.vertexIndices);
        std::copy_n(from.weights, influences, to.weights);
      }
    }
    model::AllocateMeshBoneLinks(copy.get());
    model::LinkMeshBonesToFrames(copy.get(), firstFrame);
  }
  delete[] copy->stages;
  copy->stages = nullptr;
  copy->stageCount = 0;
  if (limbMesh->stageCount > 0) {
    copy->stages = new (std::nothrow) model::TextureStageData[static_cast<size_t>(limbMesh->stageCount)];
    if (copy->stages == nullptr) return nullptr;
    copy->stageCount = limbMesh->stageCount;
    model::CopyMeshTextures(copy.get(), limbMesh);
  }
  return copy.release();
}

// The material groups of a clone's mesh made equal to its source mesh's.
void CopyMaterialGroups(MeshData* clone, const MeshData* source) {
  clone->materialGroupsOn = source->materialGroupsOn;
  if (source->materialGroupsOn != 1 || source->materialGroups == nullptr) return;
  const int32_t count = std::max(source->materialGroupCount, 0);
  if (clone->materialGroups == nullptr || clone->materialGroupCount != count) {
    auto* groups = new (std::nothrow) model::MaterialGroupData[static_cast<size_t>(count)];
    if (groups == nullptr) return;
    delete[] clone->materialGroups;
    clone->materialGroups = groups;
  }
  clone->materialGroupCount = count;
  std::copy_n(source->materialGroups, count, clone->materialGroups);
}

}  // namespace

void LoadObject(const char* fileName, int32_t object) { LoadObject(fileName, object, 0, 0); }
void LoadObject(const char* fileName, int32_t object, int32_t textureMode) {
  LoadObject(fileName, object, textureMode, 0);
}
void LoadObject(const char* fileName, int32_t object, int32_t textureMode, int32_t imageFlag) {
  if (fileName == nullptr || std::strlen(fileName) >= static_cast<size_t>(kLoadNameCapacity)) {
    SetRunTimeError(errors::kObjectLoadFailed);
    return;
  }
  ScopedMediaPath path(State().core, fileName, kLoadNameCapacity);
  LoadObjectFromFile(path.c_str(), object, textureMode, imageFlag);
}

void SaveObject(const char* fileName, int32_t object) {
  if (!CheckObjectNumber(object, false) || fileName == nullptr) return;
  if (!HasExtension(fileName, ".zmx")) {
    SetRunTimeError(errors::kObjectSaveExtensionIllegal);
    return;
  }
  model::SaveObjectFile(fileName, GetObjectData(object));
}

void DeleteObject(int32_t object) {
  if (!ObjectLoaded(object)) return;
  const bool ownBuffers = State().objects[object]->bufferMode != 0;
  RunCallbacksAndRemove(object);
  if (!ownBuffers) Manager().ReAddQueuedMeshes();
  Manager().MarkDrawListDirty();
}

void DeleteObjectRange(int32_t first, int32_t last) {
  if (first == 0 || last == 0 || first > last) return;
  // Numbers past the table hold nothing (the bound is read again, as a
  // callback may grow the table); 64-bit, so a last number at the top of the
  // int range ends the loop.
  for (int64_t n = std::max(first, 1); n <= last && n < State().objectTableSize; ++n)
    if (ObjectLoaded(static_cast<int32_t>(n))) RunCallbacksAndRemove(static_cast<int32_t>(n));
  Manager().ReAddQueuedMeshes();
  Manager().MarkDrawListDirty();
}

void AddObjectDeleteCallback(int32_t object, model::DeleteCallback callback, int32_t userValue) {
  if (!CheckObjectNumber(object, false)) return;
  model::AddDeleteCallback(GetObjectData(object), callback, userValue);
}

void AddLODToObject(int32_t object, int32_t source, int32_t level, float distance) {
  if (!CheckObjectNumber(object, false) || !CheckObjectNumber(source, false)) return;
  if (level != 0 && level != 1) {
    SetRunTimeError(errors::kLODLevelIllegal);
    return;
  }
  ObjectData* target = GetObjectData(object);
  ObjectData* from = GetObjectData(source);
  model::RestoreObjectVertices(from);
  target->hasLOD = 1;
  (level == 0 ? target->lodDistance1 : target->lodDistance2) = distance;
  target->lodLevel = 0;
  if (from->meshCount <= 0 || from->frameList == nullptr || target->frameList == nullptr) return;
  for (int32_t s = 0; s < from->frameCount; ++s) {
    const FrameData* sourceFrame = from->frameList[s];
    if (sourceFrame == nullptr || sourceFrame->mesh == nullptr) continue;
    for (int32_t f = 0; f < target->frameCount; ++f) {
      FrameData* frame = target->frameList[f];
      if (frame == nullptr || frame->mesh == nullptr) continue;
      MeshData*& slot = level == 0 ? frame->lodMesh1 : frame->lodMesh2;
      if (slot != nullptr || !model::EqualsIgnoringCase(frame->name, sourceFrame->name)) continue;
      slot = MakeLODMesh(sourceFrame->mesh, frame->mesh, target->frameList[0]);
      if (slot) Manager().AddMeshToBuffers(slot, false);
    }
  }
}

void CloneObject(int32_t object, int32_t source) { CloneObject(object, source, 0); }

void CloneObject(int32_t object, int32_t source, int32_t shareAnimation) {
  // The clone keeps its own copy of the keys whatever the share flag says
  // (the copy through the ZMX block gives it one): a clone that read the
  // source's keys would read freed memory once the source is deleted.
  static_cast<void>(shareAnimation);
  if (!CheckObjectNumberFree(object) || !CheckObjectNumber(source, true)) return;
  ObjectData* named = State().objects[source];
  ObjectData* from = named->instanceSource ? named->instanceSource : named;
  const model::CollisionData bounds = named->bounds;
  MakeRoomFor(object);
  if (object >= State().objectTableSize) return;
  model::RestoreObjectVertices(from);
  if (!model::DuplicateObjectData(&State().objects[object], from)) return;
  from->previousFrame = -1.0f;
  model::AnimateObjectMeshes(from);
  if (!FinishNewObject(object, -1.0f)) return;
  ObjectData* clone = State().objects[object];
  clone->bounds = bounds;
  const int32_t meshes = std::min(clone->meshCount, from->meshCount);
  for (int32_t m = 0; m < meshes && clone->meshList && from->meshList; ++m)
    // The clone draws with its source's effect and never owns it; the source
    // keeps its claim (it hands the effect on if it goes first).
    if (clone->meshList[m] && from->meshList[m]) model::CopyMeshEffect(clone->meshList[m], from->meshList[m]);
  model::RestoreObjectVertices(clone);
  AddObjectToInUseList(object);
  for (int32_t m = 0; m < meshes && clone->meshList && from->meshList; ++m) {
    MeshData* to = clone->meshList[m];
    const MeshData* of = from->meshList[m];
    if (to == nullptr || of == nullptr) continue;
    CopyMaterialGroups(to, of);
    model::CopyMeshTextures(to, of);
  }
  clone->transform = from->transform;
}

void InstanceObject(int32_t object, int32_t source) {
  if (!CheckObjectNumberFree(object) || !CheckObjectNumber(source, false)) return;
  ObjectData* from = GetObjectData(source);
  MakeRoomFor(object);
  if (object >= State().objectTableSize) return;
  auto instance = std::make_unique<ObjectData>();
  // One visibility byte per limb of the source (at least one, so the limb
  // check can tell the instance from an empty record).
  const int32_t limbs = std::max(from->frameCount, 1);
  instance->instanceLimbVisible = new (std::nothrow) uint8_t[static_cast<size_t>(limbs)];
  if (instance->instanceLimbVisible == nullptr) return;
  std::fill_n(instance->instanceLimbVisible, limbs, uint8_t{255});
  instance->instanceSource = from;
  instance->objectNumber = object;
  instance->bounds = from->bounds;
  instance->lodDistance1 = from->lodDistance1;
  instance->lodDistance2 = from->lodDistance2;
  instance->hasLOD = from->hasLOD;
  instance->transform.pivotOn = from->transform.pivotOn;
  instance->transform.pivotMatrix = from->transform.pivotMatrix;
  State().objects[object] = instance.release();
  AddObjectToInUseList(object);
}

}  // namespace engine::objects
