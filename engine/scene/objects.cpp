// The 3D object module: its state, its protocol entries, the number checks,
// the object and mesh tables, the render hooks and the helpers its commands
// share.
#include "engine/scene/objects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/display/display_setup.h"
#include "engine/graphics2d/image.h"
#include "engine/model/animation.h"
#include "engine/model/frames.h"
#include "engine/model/matrices.h"
#include "engine/model/mesh_render.h"
#include "engine/model/special_effects.h"
#include "engine/scene/auto_collision.h"
#include "engine/scene/box_collision.h"
#include "engine/scene/camera_internal.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/object_collision.h"
#include "engine/scene/object_loading.h"
#include "engine/scene/object_matrices.h"
#include "engine/scene/object_meshes_internal.h"
#include "engine/scene/object_textures_internal.h"
#include "engine/scene/object_transform.h"
#include "engine/scene/objects_internal.h"
#include "engine/scene/objects_module.h"
#include "platform/gfxutil/maths.h"

namespace engine::objects {

namespace gu = platform::gfxutil;
using model::FrameData;
using model::MeshData;
using model::ObjectData;

namespace {

ObjectsState g_state;

constexpr float kRadiansToDegrees = 57.295776f;
constexpr double kTwoPi = 6.283185258507729;

uint32_t FloatBits(float f) {
  uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

bool InObjectRange(int32_t n) { return n >= 1 && n <= kMaxObjectNumber; }

// The manager walks the two arrays through this record; it follows every
// change of them.
void PublishObjectList() {
  ObjectsState& s = g_state;
  s.list.objects = s.objects;
  s.list.arraySize = s.objects != nullptr ? s.objectTableSize : 0;
  s.list.inUse = s.inUse;
  s.list.inUseCount = s.inUseCount;
}

// An object with neither a frame tree nor an instance source is not there.
bool Present(const ObjectData* object) {
  return object != nullptr && (object->rootFrame != nullptr || object->instanceSource != nullptr);
}

// The camera record as the object manager reads it.
model::CameraView g_cameraView;
const model::CameraView* CameraViewOf(int32_t number) {
  const camera::CameraData* record = camera::GetCameraData(number);
  if (record == nullptr) return nullptr;
  g_cameraView.projection = record->projection;
  g_cameraView.view = record->view;
  g_cameraView.position = record->position;
  g_cameraView.fov = record->fov;
  g_cameraView.farDistance = record->farDistance;
  g_cameraView.clipMode = record->clipMode;
  g_cameraView.clipPlane = record->clipPlane;
  return &g_cameraView;
}

void SetCurrentCameraFov(float fov) { camera::SetCameraFOV(fov); }
float CurrentCameraFov() {
  const camera::CameraData* record = camera::GetCameraData(camera::CurrentCameraNumber());
  return record ? record->fov : 0.0f;
}

void FreeObjectTables() {
  ObjectsState& s = g_state;
  if (s.objects != nullptr) {
    for (int32_t n = 0; n < s.objectTableSize; ++n) {
      ObjectData* doomed = s.objects[n];
      if (doomed == nullptr) continue;
      s.objects[n] = nullptr;
      model::FreeObjectData(&doomed);
    }
  }
  delete[] s.objects;
  delete[] s.inUse;
  if (s.objects != nullptr) s.freedTableSize = s.objectTableSize;
  s.objects = nullptr;
  s.inUse = nullptr;
  s.objectTableSize = 0;
  s.objectTableRoom = 0;
  s.inUseCount = s.inUseHoles = 0;
  s.inUsePlace.clear();
  s.inUsePlace.shrink_to_fit();
  PublishObjectList();
}

// New arrays of the table, the in-use list and the places with room for
// room numbers, holding what the old ones held; false (nothing changed)
// without the memory.
bool ReallocateObjectTables(int32_t room) {
  ObjectsState& s = g_state;
  auto* objects = new (std::nothrow) ObjectData*[static_cast<size_t>(room)]();
  auto* inUse = new (std::nothrow) int32_t[static_cast<size_t>(room)]();
  std::vector<int32_t> places;
  try {
    places.assign(static_cast<size_t>(room), -1);
  } catch (const std::bad_alloc&) {
    places.clear();
  }
  if (objects == nullptr || inUse == nullptr || places.empty()) {
    delete[] objects;
    delete[] inUse;
    return false;
  }
  const int32_t kept = std::min(s.objectTableSize, room);
  if (s.objects != nullptr) std::memcpy(objects, s.objects, sizeof(ObjectData*) * static_cast<size_t>(kept));
  if (s.inUse != nullptr)
    std::memcpy(inUse, s.inUse, sizeof(int32_t) * static_cast<size_t>(std::min(s.inUseCount, room)));
  std::copy_n(s.inUsePlace.begin(), std::min(s.inUsePlace.size(), places.size()), places.begin());
  delete[] s.objects;
  delete[] s.inUse;
  s.objects = objects;
  s.inUse = inUse;
  s.inUsePlace = std::move(places);
  s.objectTableRoom = room;
  return true;
}

// The holes taken out of the in-use list, the order of the rest kept.
void SqueezeInUseList() {
  ObjectsState& s = g_state;
  int32_t to = 0;
  for (int32_t i = 0; i < s.inUseCount; ++i) {
    const int32_t n = s.inUse[i];
    if (n == 0) continue;
    s.inUse[to] = n;
    s.inUsePlace[static_cast<size_t>(n)] = to++;
  }
  s.inUseCount = to;
  s.inUseHoles = 0;
}

// A universe whose root box has the half-sizes; null without memory.
CUniverse* NewUniverse(float x, float y, float z) {
  auto* made = new (std::nothrow) CUniverse;
  if (made != nullptr) {
    if (!universe::CreateUniverseRootArea(made, x, y, z)) {
      delete made;
      made = nullptr;
    }
  }
  return made;
}

void FreeMeshTable() {
  ObjectsState& s = g_state;
  if (s.meshes != nullptr) {
    for (int32_t n = 0; n < s.meshTableSize; ++n) delete s.meshes[n];
  }
  delete[] s.meshes;
  s.meshes = nullptr;
  s.meshTableSize = 0;
}

// The universe leaves the state before it goes: meshes it frees may free
// effects, and the universe is no holder to clear of them while it goes.
void FreeUniverse(ObjectsState& s) {
  CUniverse* doomed = s.universe;
  s.universe = nullptr;
  delete doomed;
}

// A universe mesh shares the effect of the object mesh it was copied from,
// and a clone's meshes the effects of its source's: however that effect goes,
// every mesh that only shares it lets go of it first (the mesh that owns it
// is the one freeing it).
void ClearSharersOfFreedEffect(const model::cSpecialEffect* effect) {
  ObjectsState& s = g_state;
  universe::ClearUniverseOfEffect(s.universe, effect);
  for (int32_t n = 0; s.objects != nullptr && n < s.objectTableSize; ++n) {
    model::ForEachObjectMesh(s.objects[n], [&](model::FrameData*, MeshData* mesh) {
      if (mesh->effect == effect && mesh->effectShared) model::DropMeshEffectRef(mesh, effect);
    });
  }
}

// Before an object goes, each effect one of its meshes owns passes to a mesh
// of another object that shares it (a clone's), so that the effect goes with
// the last mesh that draws with it, and only then.
void HandOverOwnedEffects(ObjectData* doomed) {
  ObjectsState& s = g_state;
  model::ForEachObjectMesh(doomed, [&](model::FrameData*, MeshData* owner) {
    if (owner->effect == nullptr || owner->effectShared) return;
    for (int32_t n = 0; s.objects != nullptr && n < s.objectTableSize && owner->effectShared == 0; ++n) {
      if (s.objects[n] == doomed) continue;
      model::ForEachObjectMesh(s.objects[n], [&](model::FrameData*, MeshData* heir) {
        if (owner->effectShared || heir->effect != owner->effect || !heir->effectShared) return;
        heir->effectShared = 0;
        owner->effectShared = 1;
      });
    }
  });
}

}  // namespace

ObjectsState& State() { return g_state; }

model::ObjectManager& Manager() { return model::TheObjectManager; }

// ---- Protocol ------------------------------------------------------------------

void SetupObjects(LibraryHandle setup, LibraryHandle image, LibraryHandle a, LibraryHandle b) {
  ObjectsState& s = g_state;
  s.handles[0] = setup;
  s.handles[1] = image;
  s.handles[2] = a;
  s.handles[3] = b;
  model::ImageEntries entries;
  entries.loadOrFindImage = [](const char* fileName, int32_t divisor) {
    return image::LoadOrFindImage(fileName, divisor);
  };
  entries.getImageTexture = image::GetImageTexture;
  entries.deleteImage = image::DeleteImage;
  entries.getImageFileName = image::GetImageFileName;
  model::SetImageEntries(entries);
  model::SetObjectLookup(FindObject);

  s.device = display::GetDirect3DDevice();
  CopyDeviceCaps(s.core);
  if (gfx::Device* d = s.device) {
    d->SetRenderState(gfx::D3DRS_FOGENABLE, 0);
    d->SetRenderState(gfx::D3DRS_FOGCOLOR, 0);
    d->SetRenderState(gfx::D3DRS_FOGVERTEXMODE, gfx::D3DFOG_LINEAR);
    d->SetRenderState(gfx::D3DRS_FOGSTART, FloatBits(0.0f));
    d->SetRenderState(gfx::D3DRS_FOGEND, FloatBits(50000.0f));
    gfx::Light light;
    light.type = gfx::D3DLIGHT_DIRECTIONAL;
    light.diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    light.direction = {0.1f, -0.7f, 0.2f};
    light.range = 5000.0f;
    light.attenuation0 = 1.0f;
    d->SetLight(0, &light);
    d->LightEnable(0, true);
  }
  // After a device reset the old universe is already gone.
  FreeUniverse(s);
  model::SetEffectFreedListener(ClearSharersOfFreedEffect);
  s.universe = NewUniverse(kDefaultUniverseHalfSize, kDefaultUniverseHalfSize, kDefaultUniverseHalfSize);
  ClearSlidingCollisionResult();
  model::ClearLastEffectErrorText();
}

void BindObjectsToCoreData(CoreData* core, const char* where) {
  ObjectsState& s = g_state;
  s.core = core;
  s.device = display::GetDirect3DDevice();
  CopyDeviceCaps(core);
  if (core != nullptr) {
    core->passesPerCamera = 1;
    core->stencilMode = 0;
    core->shadowObjectCount = 0;
    core->reflectionObjectCount = 0;
  }
  // An empty table of the size it had: 0 at start-up, the old size after a
  // device reset.
  FreeObjectTables();
  const int32_t size = std::exchange(s.freedTableSize, 0);
  if (size > 0) {
    if (ReallocateObjectTables(size)) {
      s.objectTableSize = size;
    } else {
      SetRunTimeError(errors::kObjectTableNoMemory, where);
    }
  }
  PublishObjectList();

  model::ObjectManager& manager = Manager();
  manager.links.core = core;
  manager.links.objects = &s.list;
  manager.links.getCamera = CameraViewOf;
  manager.links.setCameraFov = SetCurrentCameraFov;
  manager.links.cameraFov = CurrentCameraFov;
  manager.links.deleteObject = DeleteObject;
  manager.links.updateCollisionCentre = UpdateObjectCollisionCentre;
  manager.links.getEffect = [](int32_t number) -> model::cSpecialEffect* {
    return CheckEffectNumber(number) ? State().effects[number]->effect : nullptr;
  };
  BindMeshExchange();
  if (!manager.InitObjectManager()) {
    SetRunTimeError(errors::kObjectTableNoMemory, where);
  } else if (!manager.AllocateDrawLists(s.objectTableSize)) {
    SetRunTimeError(errors::kObjectTableNoMemory, where);
  }
}

void FreeAllObjects() {
  ObjectsState& s = g_state;
  // The universe's meshes leave the manager's buffers before those go.
  FreeUniverse(s);
  model::SetEffectFreedListener(nullptr);
  Manager().FreeObjectManager();
  // The slots' shaders belong to the device being let go of.
  ClearShaderSlots();
  FreeObjectTables();
  // The numbered meshes survive a reset that came with the window's
  // activation.
  if (s.core == nullptr || s.core->activated == 0) FreeMeshTable();
}

void Constructor(LibraryHandle setup, LibraryHandle image, LibraryHandle a, LibraryHandle b) {
  // A start begins empty: what was made while the engine was stopped goes.
  Destructor();
  SetupObjects(setup, image, a, b);
}

// The stop frees everything the module holds: the objects, the numbered
// meshes (also those a reset keeps) and the effect numbers, whose effects
// hold the device that goes next.
void Destructor() {
  FreeAllObjects();
  FreeMeshTable();
  DeleteEffectNumbers();
  g_state.device = nullptr;
}

void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }

void PassCoreData(CoreData* core) { BindObjectsToCoreData(core); }

void RefreshD3D(int32_t mode) {
  ObjectsState& s = g_state;
  if (mode == 0) {
    FreeAllObjects();
    ReleaseEffectNumbers();
  } else if (mode == 1) {
    if (s.core != nullptr) {
      SetupObjects(s.core->setupLibrary, s.core->imageLibrary, s.core->extraLibrary1, s.core->extraLibrary2);
    } else {
      SetupObjects(s.handles[0], s.handles[1], s.handles[2], s.handles[3]);
    }
    BindObjectsToCoreData(s.core);
    RemakeEffectNumbers();
  }
}

// ---- Render hooks ----------------------------------------------------------------
// Without an object nothing is sent to the device: the frame of a program
// that draws no 3D object stays as it was.

namespace {
bool AnyObject() { return g_state.inUseCount > 0; }
}  // namespace

void PrepareObjectsForCamera() {
  if (AnyObject()) Manager().PrepareObjectsForCamera();
}
void BeginStencilPass() {
  if (AnyObject()) Manager().BeginStencilPass();
}
void DrawObjectsMainPass() {
  DrawUniverseForCamera();
  if (AnyObject()) Manager().DrawObjectsMainPass();
  DrawUniverseShadowsForCamera();
}
void DrawObjectsPass3() {
  if (AnyObject()) Manager().DrawObjectsPass3();
}
void EndStencilPass() {
  if (AnyObject()) Manager().EndStencilPass();
}
void DrawObjectsPass4() {
  if (AnyObject()) Manager().DrawObjectsPass4();
}
void StoreCollisionPositions() { StoreAutomaticCollisionPositions(); }
void ApplyAutomaticCollision() { CorrectAutomaticCollisions(); }
int32_t DrawScreenQuad(int32_t mode) { return ScreenQuadStep(mode); }

void MoveObjectsTextureRef(const gfx::Texture* from, gfx::Texture* to) {
  if (from == nullptr) return;
  Manager().ReplaceTextureRefInObjects(from, to);
  // Meshes kept by number pass their stages on to the objects made from them.
  const ObjectsState& s = g_state;
  for (int32_t n = 1; s.meshes && n < s.meshTableSize; ++n) model::ReplaceMeshTextureRef(s.meshes[n], from, to);
  // The universe's meshes were copied from objects' meshes, textures too.
  universe::MoveUniverseTextureRef(s.universe, from, to);
}

void ClearObjectsOfTextureRef(platform::gfx::BaseTexture* texture) {
  if (texture == nullptr || texture->GetType() != gfx::D3DRTYPE_TEXTURE) return;
  MoveObjectsTextureRef(static_cast<const gfx::Texture*>(texture), nullptr);
}

// ---- Number checks ---------------------------------------------------------------

ObjectData* FindObject(int32_t n) {
  const ObjectsState& s = g_state;
  if (n < 1 || n >= s.objectTableSize || s.objects == nullptr) return nullptr;
  return s.objects[n];
}

MeshData* FindMesh(int32_t n) {
  const ObjectsState& s = g_state;
  if (n < 1 || n >= s.meshTableSize || s.meshes == nullptr) return nullptr;
  return s.meshes[n];
}

bool CheckObjectNumber(int32_t n, bool allowInstance, const char* where) {
  if (!InObjectRange(n)) {
    SetRunTimeError(errors::kObjectNumberIllegal, where);
    return false;
  }
  const ObjectData* object = FindObject(n);
  if (!Present(object)) {
    char text[64];
    std::snprintf(text, sizeof text, "Object Number Not Found: %d", n);
    SetRunTimeErrorWithText(errors::kObjectNotExist, text, where);
    return false;
  }
  return allowInstance || object->instanceSource == nullptr;
}

bool ObjectLoaded(int32_t n) { return InObjectRange(n) && Present(FindObject(n)); }

bool CheckObjectNumberFree(int32_t n, const char* where) {
  if (!InObjectRange(n)) {
    SetRunTimeError(errors::kObjectNumberIllegal, where);
    return false;
  }
  const ObjectData* object = FindObject(n);
  if (object != nullptr && object->rootFrame != nullptr) {
    SetRunTimeError(errors::kObjectExists, where);
    return false;
  }
  return true;
}

bool CheckLimbNumber(int32_t objectNumber, int32_t limb, bool allowInstance, const char* where) {
  if (!InObjectRange(objectNumber)) {
    SetRunTimeError(errors::kObjectNumberIllegal, where);
    return false;
  }
  const ObjectData* object = FindObject(objectNumber);
  if (object == nullptr || (object->rootFrame == nullptr && object->instanceLimbVisible == nullptr)) {
    SetRunTimeError(errors::kObjectNotExist, where);
    return false;
  }
  if (object->instanceSource != nullptr && !allowInstance) return false;
  if (limb < 0 || limb > kMaxObjectNumber) {
    SetRunTimeError(errors::kLimbNumberIllegal, where);
    return false;
  }
  // An instance draws its source's limbs: the limb must be one of them.
  if (const ObjectData* source = object->instanceSource) {
    if (limb < source->frameCount) return true;
    SetRunTimeError(errors::kLimbNotExist, where);
    return false;
  }
  if (limb >= object->frameCount || object->frameList == nullptr || object->frameList[limb] == nullptr) {
    SetRunTimeError(errors::kLimbNotExist, where);
    return false;
  }
  return true;
}

bool CheckMeshNumber(int32_t n, const char* where) {
  if (!InObjectRange(n)) {
    SetRunTimeError(errors::kMeshNumberIllegal, where);
    return false;
  }
  if (FindMesh(n) == nullptr) {
    SetRunTimeError(errors::kMeshNotExist, where);
    return false;
  }
  return true;
}

bool ClearMeshNumber(int32_t n, const char* where) {
  if (!InObjectRange(n)) {
    SetRunTimeError(errors::kMeshNumberIllegal, where);
    return false;
  }
  if (FindMesh(n) != nullptr) {
    delete g_state.meshes[n];
    g_state.meshes[n] = nullptr;
  }
  return true;
}

bool CheckTextureStage(int32_t stage, int32_t lowest, const char* where) {
  if (stage >= lowest && stage < model::kMaxTextureStages) return true;
  SetRunTimeError(errors::kTextureStageIllegal, where);
  return false;
}

bool CheckEffectNumber(int32_t n, const char* where) {
  if (n < 1 || n > kMaxEffectNumber) {
    SetRunTimeError(errors::kEffectNumberIllegal, where);
    return false;
  }
  if (g_state.effects[n] == nullptr) {
    SetRunTimeError(errors::kEffectNotExist, where);
    return false;
  }
  return true;
}

bool CheckEffectNumberFree(int32_t n, const char* where) {
  if (n < 1 || n > kMaxEffectNumber) {
    SetRunTimeError(errors::kEffectNumberIllegal, where);
    return false;
  }
  if (g_state.effects[n] != nullptr) {
    SetRunTimeError(errors::kEffectExists, where);
    return false;
  }
  return true;
}

// ---- Tables ------------------------------------------------------------------------

void GrowObjectArray(int32_t n) {
  ObjectsState& s = g_state;
  int32_t size = s.objectTableSize + kObjectTableGrowth;
  if (size <= n) size = n + 5;
  if (size > s.objectTableRoom) {
    const int64_t doubled =
        std::min<int64_t>(int64_t{s.objectTableRoom} * 2, int64_t{kMaxObjectNumber} + kObjectTableGrowth);
    if (!ReallocateObjectTables(static_cast<int32_t>(std::max<int64_t>(size, doubled))) &&
        !ReallocateObjectTables(size))
      return;
    // The draw lists grow with the room, not with each object.
    Manager().AllocateDrawLists(s.objectTableRoom);
  }
  s.objectTableSize = size;
  PublishObjectList();
}

static bool GrowMeshTable(int32_t n) {
  ObjectsState& s = g_state;
  if (n < s.meshTableSize) return true;
  const int32_t size = n + 5;
  auto* meshes = new (std::nothrow) MeshData*[static_cast<size_t>(size)]();
  if (meshes == nullptr) return false;
  if (s.meshes != nullptr) std::memcpy(meshes, s.meshes, sizeof(MeshData*) * s.meshTableSize);
  delete[] s.meshes;
  s.meshes = meshes;
  s.meshTableSize = size;
  return true;
}

void GrowMeshArray(int32_t n) { GrowMeshTable(n); }

void StoreMesh(int32_t n, MeshData* mesh, const char* where) {
  if (!InObjectRange(n) || !GrowMeshTable(n)) {
    delete mesh;
    SetRunTimeError(errors::kObjectTableNoMemory, where);
    return;
  }
  if (g_state.meshes[n] != mesh) delete g_state.meshes[n];
  g_state.meshes[n] = mesh;
}

void AddObjectToInUseList(int32_t n) {
  ObjectsState& s = g_state;
  if (n < 1 || n >= s.objectTableSize || s.inUse == nullptr || s.inUsePlace[static_cast<size_t>(n)] >= 0) return;
  if (s.inUseCount >= s.objectTableSize) SqueezeInUseList();
  if (s.inUseCount >= s.objectTableSize) return;
  s.inUsePlace[static_cast<size_t>(n)] = s.inUseCount;
  s.inUse[s.inUseCount++] = n;
  if (ObjectData* instance = s.objects[n]; instance != nullptr && instance->instanceSource != nullptr)
    ++instance->instanceSource->instanceCount;
  PublishObjectList();
  Manager().AllocateDrawLists(s.inUseCount);
}

void RemoveObjectFromInUseList(int32_t n) {
  ObjectsState& s = g_state;
  if (n < 1 || static_cast<size_t>(n) >= s.inUsePlace.size() || s.inUsePlace[static_cast<size_t>(n)] < 0) return;
  const int32_t at = s.inUsePlace[static_cast<size_t>(n)];
  s.inUsePlace[static_cast<size_t>(n)] = -1;
  if (ObjectData* instance = s.objects[n]; instance != nullptr && instance->instanceSource != nullptr)
    --instance->instanceSource->instanceCount;
  // Near the end the later entries move down at once; further in, the
  // entry becomes a hole.
  if (s.inUseCount - 1 - at <= kInUseShiftLimit) {
    for (int32_t j = at + 1; j < s.inUseCount; ++j) {
      const int32_t moved = s.inUse[j];
      s.inUse[j - 1] = moved;
      if (moved != 0) s.inUsePlace[static_cast<size_t>(moved)] = j - 1;
    }
    --s.inUseCount;
  } else {
    s.inUse[at] = 0;
    ++s.inUseHoles;
  }
  while (s.inUseCount > 0 && s.inUse[s.inUseCount - 1] == 0) {
    --s.inUseCount;
    --s.inUseHoles;
  }
  // Holes are squeezed out together once they are half the list, so that
  // each removal costs a bounded number of moves.
  if (s.inUseHoles > 0 && s.inUseHoles * 2 >= s.inUseCount) SqueezeInUseList();
  PublishObjectList();
}

bool CreateObjectNumber(int32_t n, const char* rootName, const char* where) {
  if (!CheckObjectNumberFree(n, where)) return false;
  ObjectsState& s = g_state;
  if (n >= s.objectTableSize) GrowObjectArray(n);
  if (n >= s.objectTableSize || s.objects == nullptr) {
    SetRunTimeError(errors::kObjectTableNoMemory, where);
    return false;
  }
  // A free slot may still hold an instance or an object without frames:
  // they go first, so that nothing is left behind unreachable.
  if (s.objects[n] != nullptr) {
    if (!RemoveObjectNumber(n)) {
      model::FreeObjectData(&s.objects[n]);
      RemoveObjectFromInUseList(n);
    }
  }
  if (!model::CreateObject(&s.objects[n], rootName)) {
    model::FreeObjectData(&s.objects[n]);
    return false;
  }
  AddObjectToInUseList(n);
  return true;
}

bool FinishNewObject(int32_t n, float size, const char* where) {
  ObjectData* object = FindObject(n);
  if (object == nullptr) return false;
  object->objectNumber = n;
  model::SetupObject(object);
  if (object->frameList == nullptr) {
    SetRunTimeError(errors::kObjectLoadFailed, where);
    model::FreeObjectData(&g_state.objects[n]);
    RemoveObjectFromInUseList(n);
    return false;
  }
  // Sampled matrices already hold the bones' poses; otherwise the bones are
  // bound to the frames of their names.
  const model::AnimationSetData* set = object->animationSets;
  const bool sampled = set != nullptr && set->animations != nullptr && set->animations->sampledMatrices != nullptr;
  if (!sampled && object->meshList != nullptr) {
    model::AllocateBoneLinksOfMeshes(object->meshList, object->meshCount);
    model::LinkBonesToFrames(object->meshList, object->rootFrame, object->meshCount);
  }
  if (object->animationSets != nullptr && object->animationSets->animations == nullptr) {
    delete object->animationSets;
    object->animationSets = nullptr;
  }
  model::PrepareObjectAnimation(object);
  for (int32_t m = 0; object->meshList != nullptr && m < object->meshCount; ++m) {
    MeshData* mesh = object->meshList[m];
    if (mesh == nullptr || mesh->vertexBackup != nullptr || mesh->vertices == nullptr) continue;
    const size_t bytes = static_cast<size_t>(mesh->vertexCount) * static_cast<size_t>(mesh->vertexSize);
    if (bytes == 0) continue;
    mesh->vertexBackup = new (std::nothrow) uint8_t[bytes];
    if (mesh->vertexBackup != nullptr) std::memcpy(mesh->vertexBackup, mesh->vertices, bytes);
  }
  for (int32_t f = 0; f < object->frameCount; ++f)
    if (FrameData* frame = object->frameList[f]) frame->worldUpdated = 0;
  object->bounds.cullingRadius = 0.001f;
  if (!model::CalculateObjectBounds(object)) return false;
  ResetObjectTransform(n);
  SetObjectCollisionToSpheres(object);
  if (size == -1.0f) size = object->bounds.collisionRadius;
  camera::PlaceCameraForObject(0.0f, 0.0f, 0.0f, size);
  Manager().FlagObjectForRebuild(object);
  Manager().MarkDrawListDirty();
  object->bufferMode = Manager().ownBuffers;
  return true;
}

bool RemoveObjectNumber(int32_t n) {
  if (!ObjectLoaded(n)) return false;
  ObjectsState& s = g_state;
  ObjectData* object = s.objects[n];
  if (s.universe != nullptr) universe::RemoveDynamicObjectFromUniverse(s.universe, object);
  if (object->instanceSource == nullptr) {
    Manager().RemoveObjectFromBuffers(object);
    // Every instance goes before its source, in list order (the list may
    // move as they go: they are found first).
    if (object->instanceCount > 0) {
      std::vector<int32_t> instances;
      for (int32_t i = 0; i < s.inUseCount; ++i) {
        const ObjectData* other = FindObject(s.inUse[i]);
        if (other != nullptr && other->instanceSource == object) instances.push_back(s.inUse[i]);
      }
      for (const int32_t instance : instances) RemoveObjectNumber(instance);
    }
  } else {
    delete[] object->instanceLimbVisible;
    object->instanceLimbVisible = nullptr;
  }
  Manager().ClearObjectStencilEffects(object);
  HandOverOwnedEffects(object);
  // Out of the list and the table before it goes: an effect it frees is
  // cleared from the objects still there, never from this one's freed meshes.
  RemoveObjectFromInUseList(n);
  s.objects[n] = nullptr;
  model::FreeObjectData(&object);
  // The manager's sorted and visible lists may still name the object.
  Manager().MarkDrawListDirty();
  return true;
}

ObjectData* GetObjectData(int32_t n, const char* where) {
  return CheckObjectNumber(n, false, where) ? FindObject(n) : nullptr;
}

void MakeUniverse(float x, float y, float z) {
  DeleteUniverse();
  ObjectsState& s = g_state;
  s.universe = NewUniverse(x, y, z);
}

void DeleteUniverse() {
  FreeUniverse(g_state);
  ClearStaticCollisionBoxes();
}

// ---- Shared helpers ------------------------------------------------------------------

float WrapAngle(float degrees) {
  float value = degrees;
  for (int step = 0; step < 100; ++step) {
    if (value >= 0.0f && value < 360.0f) return value;
    value += value < 0.0f ? 360.0f : -360.0f;
  }
  return value >= 0.0f && value < 360.0f ? value : 0.0f;
}

Vector3 GetPointAtAngles(const Vector3& from, const Vector3& to) {
  const Vector3 d = gu::operator-(to, from);
  double yaw = std::atan2(static_cast<double>(d.x), static_cast<double>(d.z));
  if (yaw < 0.0) yaw += kTwoPi;
  const Vector3 turned = gu::Vec3TransformNormal(d, gu::MatrixRotationY(static_cast<float>(-yaw)));
  const double pitch = std::atan2(static_cast<double>(turned.y), static_cast<double>(turned.z));
  Vector3 angles;
  angles.x = WrapAngle(static_cast<float>(std::fmod(-pitch, kTwoPi)) * kRadiansToDegrees);
  angles.y = WrapAngle(static_cast<float>(yaw) * kRadiansToDegrees);
  angles.z = 0.0f;
  return angles;
}

Vector3 MatrixToEulerAngles(const Matrix& r) {
  const float s = r.m[0][2];
  if (std::fabs(s) > 1.0f) return {0.0f, s * 1.5707964f * kRadiansToDegrees, 0.0f};
  return {std::atan2(r.m[1][2], r.m[2][2]) * kRadiansToDegrees, std::asin(-s) * kRadiansToDegrees,
          std::atan2(r.m[0][1], r.m[0][0]) * kRadiansToDegrees};
}

void UpdateObjectDirections(ObjectData* object) {
  model::ObjectTransformData& t = object->transform;
  const Matrix* rotation = &t.freeRotationMatrix;
  if (!t.freeRotation) {
    model::BuildObjectRotationMatrix(object);
    rotation = &t.rotationMatrix;
  }
  t.lookVector = gu::Vec3TransformNormal({0.0f, 0.0f, 1.0f}, *rotation);
  t.upVector = gu::Vec3TransformNormal({0.0f, 1.0f, 0.0f}, *rotation);
  t.rightVector = gu::Vec3TransformNormal({1.0f, 0.0f, 0.0f}, *rotation);
}

void EnsureObjectFreeFlight(ObjectData* object, uint8_t on) {
  model::ObjectTransformData& t = object->transform;
  if (on && !t.freeRotation) {
    model::BuildObjectRotationMatrix(object);
    t.freeRotationMatrix = t.rotationMatrix;
  }
  if (on) t.angles = MatrixToEulerAngles(t.freeRotationMatrix);
  t.freeRotation = on;
}

void SetObjectTransparencyClass(ObjectData* object, int32_t mode) {
  object->transparent = (mode == 2 || mode == 3 || mode == 5 || mode == 6) ? 1 : 0;
  object->transparencyMode5 = mode == 5 ? 1 : 0;
  UpdateObjectSpecialPassFlag(object);
}

void UpdateObjectSpecialPassFlag(ObjectData* object) {
  object->transparentPass = (object->ghosted || object->transparent || object->noDepth || object->screenLocked) ? 1 : 0;
}

gfx::CubeTexture* MakeCubeTextureFromImages(int32_t image0, int32_t image1, int32_t image2, int32_t image3,
                                            int32_t image4, int32_t image5) {
  gfx::Device* d = display::GetDirect3DDevice();
  const int32_t edge = image::GetImageWidth(image0);
  if (d == nullptr || edge <= 0) return nullptr;
  gfx::CubeTexture* cube = nullptr;
  if (gfx::Failed(d->CreateCubeTexture(static_cast<uint32_t>(edge), 1, gfx::D3DUSAGE_RENDERTARGET, gfx::D3DFMT_A8R8G8B8,
                                       gfx::D3DPOOL_DEFAULT, &cube)) ||
      cube == nullptr)
    return nullptr;
  const int32_t images[6] = {image0, image1, image2, image3, image4, image5};
  for (uint32_t face = 0; face < 6; ++face) {
    gfx::Texture* texture = image::GetImageTexture(images[face]);
    if (texture == nullptr) continue;
    gfx::Surface* source = nullptr;
    gfx::Surface* target = nullptr;
    if (gfx::Succeeded(texture->GetSurfaceLevel(0, &source)) && source != nullptr &&
        gfx::Succeeded(cube->GetCubeMapSurface(face, 0, &target)) && target != nullptr)
      d->StretchRect(source, nullptr, target, nullptr, gfx::D3DTEXF_LINEAR);
    if (target != nullptr) target->Release();
    if (source != nullptr) source->Release();
  }
  return cube;
}

void ObjectChangedHook(void*) {}

}  // namespace engine::objects
