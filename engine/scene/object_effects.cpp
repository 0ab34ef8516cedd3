// Effects kept under effect numbers, and effects loaded onto objects.
#include <new>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/file_services.h"
#include "engine/model/builtin_effects.h"
#include "engine/model/mesh_render.h"
#include "engine/model/object_data.h"
#include "engine/model/special_effects.h"
#include "engine/model/vertex_edit.h"
#include "engine/scene/objects.h"
#include "engine/scene/objects_internal.h"
#include "engine/scene/objects_module.h"

namespace engine::objects {

using model::MeshData;
using model::ObjectData;

// The holder owns its effect. ReleaseEffectNumbers frees the effect earlier and clears the
// pointer, so a holder deleted afterwards does not free it twice.
EffectHolder::~EffectHolder() { model::DeleteEffect(effect); }

namespace {

// The command's flag has no part in the load: an effect under a number
// always loads its textures at once. A file that does not compile still
// takes the number: its meshes are drawn with their own stages, as an
// effect that failed always is.
bool LoadHolderEffect(EffectHolder* holder) {
  auto* loaded = new (std::nothrow) model::cExternalEffect;
  if (loaded == nullptr) return false;
  // The holder takes the effect before the file is read, so from here on deleting the holder frees
  // it. The result is false only when the allocation fails.
  holder->effect = loaded;
  loaded->keepLayout = holder->keepLayout;
  loaded->LoadEffect(holder->fileName.c_str(), false, true);
  return true;
}

}  // namespace

void LoadEffectNumber(const char* fileName, int32_t effect, int32_t /*flag*/, int32_t keepLayout) {
  if (!CheckEffectNumberFree(effect)) return;
  if (fileName == nullptr || !CheckFileExists(fileName)) {
    SetRunTimeError(errors::kObjectFileMissing);
    return;
  }
  auto* holder = new (std::nothrow) EffectHolder;
  if (holder == nullptr) return;
  // The name and the layout setting stay with the holder because RemakeEffectNumbers loads the
  // same file again from them.
  holder->fileName = fileName;
  holder->keepLayout = keepLayout;
  if (!LoadHolderEffect(holder)) {
    delete holder;
    return;
  }
  // The number is taken last, so each early return above leaves its slot empty.
  State().effects[effect] = holder;
}

// Frees the effects but keeps the holders, so the numbers stay taken. The null pointer left behind
// is what tells RemakeEffectNumbers to load that holder again.
void ReleaseEffectNumbers() {
  for (EffectHolder* holder : State().effects) {
    if (holder == nullptr) continue;
    model::DeleteEffect(holder->effect);
    holder->effect = nullptr;
  }
}

void DeleteEffectNumbers() {
  for (EffectHolder*& holder : State().effects) {
    if (holder == nullptr) continue;
    Manager().DropScreenQuadEffect(holder->effect);
    delete holder;
    holder = nullptr;
  }
}

void RemakeEffectNumbers() {
  // Holders that still have an effect are passed over, and the settings are applied only after a
  // load that succeeded.
  for (EffectHolder* holder : State().effects)
    if (holder != nullptr && holder->effect == nullptr && LoadHolderEffect(holder)) ApplyEffectSettings(holder);
}

void LoadEffectNumber(const char* fileName, int32_t effect, int32_t flag) {
  LoadEffectNumber(fileName, effect, flag, 0);
}

void DeleteEffectNumber(int32_t effect) {
  if (!CheckEffectNumber(effect)) return;
  ObjectsState& s = State();
  // The meshes and the screen quad let go of this pointer first and the holder is deleted last;
  // the other order would leave them pointing at freed memory.
  model::cSpecialEffect* doomed = s.effects[effect]->effect;
  for (int32_t n = 1; n < s.objectTableSize; ++n) {
    ObjectData* object = s.objects[n];
    if (object == nullptr) continue;
    for (int32_t m = 0; m < object->meshCount; ++m) {
      // The holder owns the effect: the mesh only lets go of it.
      model::DropMeshEffectRef(object->meshList[m], doomed);
    }
  }
  Manager().DropScreenQuadEffect(doomed);
  delete s.effects[effect];
  s.effects[effect] = nullptr;
}

void LoadObjectEffect(int32_t object, const char* fileName, int32_t /*flag*/) {
  if (fileName == nullptr) return;
  // An unused number first gets a pyramid to carry the effect. Only an object made here is removed
  // again when attaching fails.
  const bool made = !ObjectLoaded(object);
  if (made) {
    MakeObjectPyramid(object, 1.0f);
    if (!ObjectLoaded(object)) return;
  }
  ObjectData* data = State().objects[object];
  auto* loaded = new (std::nothrow) model::cExternalEffect;
  if (loaded == nullptr) return;
  loaded->LoadEffect(fileName, made, true);
  model::RestoreObjectVertices(data);
  bool owned = false;
  for (int32_t m = 0; m < data->meshCount; ++m) {
    MeshData* mesh = data->meshList[m];
    if (mesh == nullptr) continue;
    if (!model::SetMeshEffect(mesh, loaded)) {
      // Until a mesh has taken the effect it belongs to this function. Once owned is true a mesh
      // holds it, and deleting it here would free it under that mesh.
      if (!owned) delete loaded;
      if (made) RemoveObjectNumber(object);
      SetRunTimeError(errors::kEffectNotAttached);
      return;
    }
    // The first mesh owns the effect; the others share it.
    mesh->effectShared = owned ? 1 : 0;
    // Null meshes do not count: for a list of null, A and B, A gets effectShared 0 and B gets 1.
    owned = true;
  }
  if (!owned) delete loaded;
  if (made) {
    FinishNewObject(object, -1.0f);
  } else {
    Manager().RefreshObjectBuffers(data);
    Manager().AddObjectToBuffers(data);
  }
}

void ApplyMeshEffectFile(MeshData* mesh, int32_t flag) {
  if (mesh == nullptr || mesh->effectFile[0] == 0) return;
  ObjectsState& s = State();
  for (int32_t n = 1; n <= kMaxEffectNumber; ++n) {
    const EffectHolder* holder = s.effects[n];
    if (holder == nullptr || holder->effect == nullptr) continue;
    if (!model::EqualsIgnoringCase(holder->effect->fileName, mesh->effectFile)) continue;
    // The search ends at the first matching name even when the mesh does not accept the effect, so
    // no second copy is loaded for it.
    if (model::SetMeshEffect(mesh, holder->effect)) mesh->effectShared = 1;
    return;
  }
  auto* loaded = new (std::nothrow) model::cExternalEffect;
  if (loaded == nullptr) return;
  loaded->LoadEffect(mesh->effectFile, false, flag != 0);
  if (!model::AttachMeshEffect(mesh, loaded)) delete loaded;
}

}  // namespace engine::objects
