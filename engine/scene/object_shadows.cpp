#include "engine/scene/object_shadows.h"

#include <algorithm>
#include <new>

#include "engine/core/caller_numbers.h"
#include "engine/model/frames.h"
#include "engine/model/matrices.h"
#include "engine/model/object_manager.h"
#include "engine/model/shadow_volume.h"
#include "engine/scene/objects_internal.h"
#include "engine/scene/objects_module.h"

namespace engine::objects {

namespace {

using model::FrameData;
using model::MeshData;
using model::ObjectData;

// The effect of a volume made in mode 1 extrudes by this much when the
// command asks for the default range.
constexpr float kDefaultEffectRange = 1000.0f;
// The marker of a volume that is extruded on the processor.
constexpr float kProcessorVolume = -1.0f;

CoreData* CoreFindObject() { return State().core; }

// Takes the volume out of the shared buffers and frees it.
void FreeShadowSlot(FrameData* frame) {
  if (frame->shadowMesh == nullptr) return;
  Manager().RemoveMeshFromBuffers(frame->shadowMesh, true);
  delete frame->shadowMesh;
  frame->shadowMesh = nullptr;
}

// Gives a freshly made volume its range and marker and places it. A volume
// asked of an effect that got none (no effect could be attached) stays a
// processor volume: marked as an effect volume it would be drawn without
// any extrusion.
void FinishVolume(ObjectData* object, MeshData* volume, int32_t range, int32_t mode) {
  if (mode == 1 && volume->effect != nullptr) {
    if (volume->boneCount > 0) {
      model::AllocateMeshBoneLinks(volume);
      model::LinkMeshBonesToFrames(volume, object->rootFrame);
    }
    volume->bounds.boundingRadius = range == -1 ? kDefaultEffectRange : static_cast<float>(range);
  } else {
    volume->bounds.radius = static_cast<float>(range);
    volume->bounds.boundingRadius = kProcessorVolume;
  }
  Manager().AddMeshToBuffers(volume, object->bufferMode != 0);
}

// Builds the volumes: one per limb with a main mesh, or one from the stored
// mesh into the first limb's slot. A limb whose volume fails keeps none.
void MakeVolumes(ObjectData* object, MeshData* fromMesh, int32_t range, int32_t mode) {
  if (object->frameList == nullptr) return;
  if (fromMesh != nullptr) {
    FrameData* first = object->frameList[0];
    if (first == nullptr || object->frameCount <= 0) return;
    FreeShadowSlot(first);
    if (!model::MakeShadowMesh(fromMesh, &first->shadowMesh, mode)) FreeShadowSlot(first);
    if (first->shadowMesh) FinishVolume(object, first->shadowMesh, range, mode);
    return;
  }
  for (int32_t f = 0; f < object->frameCount; ++f) {
    FrameData* frame = object->frameList[f];
    if (frame == nullptr || frame->mesh == nullptr) continue;
    FreeShadowSlot(frame);
    if (!model::SetupFrameShadow(frame, mode)) FreeShadowSlot(frame);
    if (frame->shadowMesh) FinishVolume(object, frame->shadowMesh, range, mode);
  }
}

// Re-extrudes the processor volumes for the object's present world matrix
// and the shadow light.
void ExtrudeVolumesNow(ObjectData* object) {
  const model::ObjectManager& manager = Manager();
  for (int32_t f = 0; object->frameList && f < object->frameCount; ++f) {
    if (FrameData* frame = object->frameList[f])
      model::UpdateFrameShadow(frame, &object->transform.worldMatrix, manager.shadowLightIndex,
                               manager.shadowLightPosition.x, manager.shadowLightPosition.y,
                               manager.shadowLightPosition.z);
  }
}

void SetLimbShadowExclusion(int32_t object, int32_t limb, uint8_t excluded) {
  if (!ObjectLoaded(object)) return;
  ObjectData* o = FindObject(object);
  if (o->frameList == nullptr || limb < 0 || limb >= o->frameCount || o->frameList[limb] == nullptr) return;
  o->frameList[limb]->excludedLimb = excluded;
}

}  // namespace

void SetObjectShadow(int32_t object, int32_t mesh, int32_t range, int32_t mode) {
  if (!CheckObjectNumber(object, true)) return;
  ObjectData* o = FindObject(object);
  // A number above 0 names a stored mesh; one that holds none leaves the
  // object's shadow as it is.
  MeshData* fromMesh = nullptr;
  if (mesh > 0) {
    fromMesh = FindMesh(mesh);
    if (fromMesh == nullptr) return;
  }
  if (o->shadowHidden == 1) {
    o->shadowHidden = 0;
    if (mode == 1 && range != -1) {
      for (int32_t f = 0; o->frameList && f < o->frameCount; ++f) {
        MeshData* volume = o->frameList[f] ? o->frameList[f]->shadowMesh : nullptr;
        // Processor volumes keep their marker: only effect volumes change.
        if (volume == nullptr || volume->bounds.boundingRadius == kProcessorVolume) continue;
        volume->bounds.radius = static_cast<float>(range);
        volume->bounds.boundingRadius = static_cast<float>(range);
      }
    }
    return;
  }
  model::ObjectManager& manager = Manager();
  CoreData* core = CoreFindObject();
  if (StencilAvailable()) {
    manager.ClearObjectStencilEffects(o);
    MakeVolumes(o, fromMesh, range, mode);
    o->castsShadow = 1;
    o->shadowHidden = 0;
    if (o->bounds.cullingRadius > 0.0f)
      o->bounds.cullingRadius = o->bounds.boundingRadius + model::kShadowCullingMargin;
    if (core) {
      ++core->shadowObjectCount;
      core->stencilMode = 1;
      core->passesPerCamera = 1;
    }
  }
  if (mode == 0 && o->castsShadow && core && core->stencilMode == 1) ExtrudeVolumesNow(o);
  manager.RefreshObjectBuffers(o);
  if (!manager.AddObjectToBuffers(o)) {
    manager.ClearObjectStencilEffects(o);
    manager.RefreshObjectBuffers(o);
    manager.AddObjectToBuffers(o);
  }
}

void SetObjectShadowOn(int32_t object) { SetObjectShadow(object, 0, -1, 0); }

void HideObjectShadow(int32_t object) {
  if (!CheckObjectNumber(object, false)) return;
  ObjectData* o = FindObject(object);
  if (o->castsShadow) o->shadowHidden = 1;
}

void ExcludeLimbFromShadow(int32_t object, int32_t limb) { SetLimbShadowExclusion(object, limb, 1); }
void IncludeLimbInShadow(int32_t object, int32_t limb) { SetLimbShadowExclusion(object, limb, 0); }

void SetObjectReflection(int32_t object) {
  if (!CheckObjectNumber(object, false)) return;
  if (!StencilAvailable()) return;
  ObjectData* o = FindObject(object);
  Manager().ClearObjectStencilEffects(o);
  o->reflecting = 1;
  o->reflectionMode = ClipPlanesAvailable() ? 1 : 0;
  if (CoreData* core = CoreFindObject()) {
    core->stencilMode = 2;
    core->passesPerCamera = 2;
    ++core->reflectionObjectCount;
  }
}

void ClearObjectStencil(int32_t object) {
  if (!CheckObjectNumber(object, false)) return;
  Manager().ClearObjectStencilEffects(FindObject(object));
}

void SetShadowLight(int32_t light, float x, float y, float z) {
  model::ObjectManager& manager = Manager();
  manager.shadowLightIndex = light;
  if (light == -1) manager.shadowLightPosition = {x, y, z};
}

void SetShadowClipping(int32_t mode, float bound1, float bound2) {
  model::ObjectManager& manager = Manager();
  manager.shadowZRangeMode = mode;
  manager.shadowZMinimum = bound1;
  manager.shadowZMaximum = bound2;
}

void SetShadowColour(int32_t red, int32_t green, int32_t blue, int32_t alpha) {
  model::ObjectManager& manager = Manager();
  manager.shadowColour = PackRgb(red, green, blue);
  manager.shadowAlpha = static_cast<uint32_t>(alpha);
}

void SetShadowSteps(int32_t steps) { Manager().shadowSteps = static_cast<uint32_t>(std::clamp(steps, 1, 64)); }

void SetReflectionColour(int32_t red, int32_t green, int32_t blue, int32_t alpha) {
  Manager().reflectionColour = PackArgb(alpha, red, green, blue);
}

void SetShadowRenderingOn() { Manager().ShadowsOn(); }
void SetShadowRenderingOff() { Manager().ShadowsOff(); }

}  // namespace engine::objects
