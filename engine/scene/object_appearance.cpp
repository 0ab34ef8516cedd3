/*
 * Applies drawing settings to numbered objects at two levels: mesh settings go to every mesh in
 * the object's list, object settings are written straight into ObjectData. A command first
 * resolves its number through CheckedObject, with instances allowed or refused, and then either
 * walks the meshes with ForEachListedMesh or sets a field. EachMesh joins both steps for commands
 * that refuse instances. Changes that can move an object to another draw pass end with a call that
 * updates its transparency class or special-pass flag.
 */
#include "engine/scene/object_appearance.h"

#include <cstring>

#include "engine/model/builtin_effects.h"
#include "engine/model/mesh_render.h"
#include "engine/model/object_manager.h"
#include "engine/model/vertex_edit.h"
#include "engine/scene/object_appearance_internal.h"
#include "engine/scene/objects_module.h"

namespace engine::objects {

using model::MeshData;
using model::ObjectData;

// The default for where stands on the declaration in the internal header and may not be repeated
// here. Null covers both a refused number and a failed lookup, so callers need only one test.
ObjectData* CheckedObject(int32_t object, bool allowInstance, const char* where) {
  return CheckObjectNumber(object, allowInstance, where) ? FindObject(object) : nullptr;
}

namespace {

// The four object bytes that send an object to a special pass.
void AfterPassChange(ObjectData* object) { UpdateObjectSpecialPassFlag(object); }

// The render-flag forms share one body: values beyond `count` stay as they
// are.
void RenderFlags(int32_t number, int count, uint8_t solid, uint8_t transparent, uint8_t cull, int32_t filter,
                 uint8_t light, uint8_t fog, uint8_t ambient, const char* where = __builtin_FUNCTION()) {
  // Because where is passed on, a bad number is reported under the public command and not under
  // this helper.
  ObjectData* object = CheckedObject(number, kNoInstances, where);
  if (object == nullptr) return;
  ForEachListedMesh(object, [&](MeshData* mesh) {
    // The switches read their bytes differently: any non-zero solid means filled and any non-zero
    // transparent means blended, but only 1 turns culling on, so a cull of 2 switches it off.
    model::SetMeshWireframe(mesh, solid == 0);
    model::SetMeshTransparency(mesh, transparent != 0);
    model::SetMeshCulling(mesh, cull == 1);
    if (count >= 4) model::SetMeshFilter(mesh, filter);
    if (count >= 5) model::SetMeshLighting(mesh, light == 1);
    if (count >= 6) model::SetMeshFog(mesh, fog == 1);
    if (count >= 7) model::SetMeshAmbient(mesh, ambient == 1);
  });
  // The whole byte is passed as the mode, not just on or off, so a transparent value of 3 selects
  // the same class as SetObjectTransparency with mode 3.
  SetObjectTransparencyClass(object, transparent);
}

}  // namespace

// The trailing zeros are placeholders: with a count of 3 the filter, lighting, fog and ambient
// setters are not called. Each longer overload raises the count by one, which must match the
// number of real arguments.
void SetObjectRenderFlags(int32_t object, uint8_t solid, uint8_t transparent, uint8_t cull) {
  RenderFlags(object, 3, solid, transparent, cull, 0, 0, 0, 0);
}
void SetObjectRenderFlags(int32_t object, uint8_t solid, uint8_t transparent, uint8_t cull, int32_t filter) {
  RenderFlags(object, 4, solid, transparent, cull, filter, 0, 0, 0);
}
void SetObjectRenderFlags(int32_t object, uint8_t solid, uint8_t transparent, uint8_t cull, int32_t filter,
                          uint8_t light) {
  RenderFlags(object, 5, solid, transparent, cull, filter, light, 0, 0);
}
void SetObjectRenderFlags(int32_t object, uint8_t solid, uint8_t transparent, uint8_t cull, int32_t filter,
                          uint8_t light, uint8_t fog) {
  RenderFlags(object, 6, solid, transparent, cull, filter, light, fog, 0);
}
void SetObjectRenderFlags(int32_t object, uint8_t solid, uint8_t transparent, uint8_t cull, int32_t filter,
                          uint8_t light, uint8_t fog, uint8_t ambient) {
  RenderFlags(object, 7, solid, transparent, cull, filter, light, fog, ambient);
}

// The sense is opposite to the solid argument of SetObjectRenderFlags: 1 gives lines here, where a
// solid of 0 does there.
void SetObjectWireframe(int32_t object, uint8_t on) {
  EachMesh(object, [&](MeshData* mesh) { model::SetMeshWireframe(mesh, on == 1); });
}

void SetObjectTransparency(int32_t number, int32_t mode) {
  ObjectData* object = CheckedObject(number, kInstances);
  if (object == nullptr) return;
  ForEachListedMesh(object, [&](MeshData* mesh) {
    model::SetMeshTransparency(mesh, mode != 0);
    // The level is cleared first so that going from mode 4 to mode 2, for example, does not leave
    // the old threshold of 207 in force.
    model::SetMeshAlphaTestLevel(mesh, 0);
    if (mode == 4 || mode == 6) model::SetMeshAlphaTestLevel(mesh, 207);
  });
  // Runs for instances as well; the mesh walk above visits nothing for them, so this is their only
  // change.
  SetObjectTransparencyClass(object, mode);
}

void SetObjectCullMode(int32_t object, uint8_t mode) {
  EachMesh(object, [&](MeshData* mesh) { model::SetMeshCullMode(mesh, mode); });
}

void SetObjectStageFilter(int32_t object, int32_t stage, int32_t filter) {
  EachMesh(object, [&](MeshData* mesh) { model::SetMeshStageFilter(mesh, stage, filter); });
}
// Forwards to the stage form, so a bad number is reported under SetObjectStageFilter.
void SetObjectFilter(int32_t object, int32_t filter) { SetObjectStageFilter(object, 0, filter); }

void SetObjectLighting(int32_t object, uint8_t on) {
  EachMesh(object, [&](MeshData* mesh) { model::SetMeshLighting(mesh, on == 1); });
}
void SetObjectFog(int32_t object, uint8_t on) {
  EachMesh(object, [&](MeshData* mesh) { model::SetMeshFog(mesh, on == 1); });
}
void SetObjectAmbient(int32_t object, uint8_t on) {
  EachMesh(object, [&](MeshData* mesh) { model::SetMeshAmbient(mesh, on == 1); });
}

// Replaces the whole mask, so a caller that wants to add one camera must pass the bits of the
// others too. Cameras 1 and 33 share bit 1, since 33 modulo 32 is 1.
void SetObjectCameraMask(int32_t number, int32_t mask) {
  if (ObjectData* object = CheckedObject(number, kInstances)) object->cameraMask = mask;
}

void SetObjectAlwaysVisible(int32_t number, uint8_t flag) {
  if (ObjectData* object = CheckedObject(number, kNoInstances)) object->alwaysVisible = flag;
}

void SetObjectColour(int32_t number, uint32_t colour) {
  ObjectData* object = CheckedObject(number, kNoInstances);
  if (object == nullptr) return;
  ForEachListedMesh(object, [&](MeshData* mesh) {
    // Intensity comes before the colour because setting it rewrites material colours itself; in
    // the other order it could overwrite the new colour.
    model::SetMeshIntensity(mesh, 1.0f);
    model::SetMeshColour(mesh, colour);
  });
  model::ObjectManager& manager = Manager();
  // The manager is told once, after all meshes have changed: stencil effects go, the object is
  // flagged as changed and the draw list is marked for renewal.
  manager.ClearObjectStencilEffects(object);
  manager.FlagChangedObject(object);
  manager.MarkDrawListDirty();
}

void SetObjectMaterialDiffuse(int32_t object, uint32_t colour) { SetObjectMaterialDiffuse(object, colour, 0); }

void SetObjectMaterialDiffuse(int32_t number, uint32_t colour, int32_t vertexFlag) {
  ObjectData* object = CheckedObject(number, kInstances);
  if (object == nullptr) return;
  // An instance has no meshes of its own, so its colour is kept in its customData block and the
  // source stays untouched. vertexFlag plays no part on this path, and a source without meshes
  // leaves the instance as it was.
  if (ObjectData* source = object->instanceSource) {
    if (source->meshCount <= 0) return;
    // The colour block is made once as four zero bytes; a smaller block
    // (never made here) is replaced rather than written past.
    if (object->customData == nullptr || object->customDataSize < 4) {
      // Deleting a null pointer does nothing, so the first allocation and the replacement of a
      // short block share this path. The object owns the block, and customDataSize must change
      // with it because the test above relies on it.
      delete[] object->customData;
      object->customData = new uint8_t[4]{};
      object->customDataSize = 4;
    }
    // Copies the four bytes in the machine's own order; memcpy avoids any alignment or aliasing
    // demand on the byte block.
    std::memcpy(object->customData, &colour, sizeof colour);
    return;
  }
  ForEachListedMesh(object, [&](MeshData* mesh) {
    // Exactly 1 selects the vertex colours; any other value sets the material.
    if (vertexFlag == 1)
      model::SetMeshVerticesDiffuse(mesh, colour);
    else
      model::SetMeshMaterialDiffuse(mesh, colour);
  });
}

// Unlike the diffuse colour, the ambient, specular, power and emissive settings have no
// per-instance storage here, so EachMesh refuses instances.
void SetObjectMaterialAmbient(int32_t object, uint32_t colour) {
  EachMesh(object, [&](MeshData* mesh) { model::SetMeshMaterialAmbient(mesh, colour); });
}
void SetObjectMaterialSpecular(int32_t object, uint32_t colour) {
  EachMesh(object, [&](MeshData* mesh) { model::SetMeshMaterialSpecular(mesh, colour); });
}
void SetObjectMaterialPower(int32_t object, float power) {
  EachMesh(object, [&](MeshData* mesh) { model::SetMeshMaterialPower(mesh, power); });
}
void SetObjectMaterialEmissive(int32_t object, uint32_t colour) {
  EachMesh(object, [&](MeshData* mesh) { model::SetMeshMaterialEmissive(mesh, colour); });
}

void SetObjectIntensity(int32_t object, float percent) {
  // Converts percent to a factor, so 50 becomes 0.5.
  EachMesh(object, [&](MeshData* mesh) { model::SetMeshIntensity(mesh, percent / 100.0f); });
}
// The cast selects the float overload; without it this function would call itself without end.
void SetObjectIntensity(int32_t object, int32_t percent) { SetObjectIntensity(object, static_cast<float>(percent)); }

void HideObject(int32_t number) {
  if (ObjectData* object = CheckedObject(number, kInstances)) object->visible = 0;
}
void ShowObject(int32_t number) {
  if (ObjectData* object = CheckedObject(number, kInstances)) object->visible = 1;
}

void SetObjectRotationXYZ(int32_t number) {
  // Only the order changes. The stored angles keep their values, so the same three numbers can
  // give a different orientation.
  if (ObjectData* object = CheckedObject(number, kInstances)) object->transform.rotationOrder = 0;
}
void SetObjectRotationZYX(int32_t number) {
  if (ObjectData* object = CheckedObject(number, kInstances)) object->transform.rotationOrder = 1;
}

void SetObjectGhostMode(int32_t number, int32_t mode) {
  ObjectData* object = CheckedObject(number, kInstances);
  if (object == nullptr) return;
  // Mode -1 is passed through to the meshes, which then keep the blend mode they had;
  // SetObjectGhostOn relies on this.
  ForEachListedMesh(object, [&](MeshData* mesh) { model::SetMeshGhost(mesh, 1, mode); });
  object->ghosted = 1;
  // Comes after the ghosted byte is written so that the pass update sees the new value. The screen
  // lock and overlay commands keep the same order.
  AfterPassChange(object);
}
void SetObjectGhostOn(int32_t object) { SetObjectGhostMode(object, -1); }
void SetObjectGhostOff(int32_t number) {
  ObjectData* object = CheckedObject(number, kNoInstances);
  if (object == nullptr) return;
  ForEachListedMesh(object, [&](MeshData* mesh) { model::SetMeshGhost(mesh, 0, -1); });
  object->ghosted = 0;
  AfterPassChange(object);
}

void LockObjectToScreen(int32_t number) {
  if (ObjectData* object = CheckedObject(number, kInstances)) {
    object->screenLocked = 1;
    AfterPassChange(object);
  }
}
void UnlockObjectFromScreen(int32_t number) {
  if (ObjectData* object = CheckedObject(number, kInstances)) {
    object->screenLocked = 0;
    AfterPassChange(object);
  }
}
void SetObjectOverlayOn(int32_t number) {
  if (ObjectData* object = CheckedObject(number, kInstances)) {
    object->noDepth = 1;
    AfterPassChange(object);
  }
}
void SetObjectOverlayOff(int32_t number) {
  if (ObjectData* object = CheckedObject(number, kInstances)) {
    // Clearing this byte does not by itself settle the pass, as ghosting or a screen lock may
    // still apply; hence the update instead of a plain reset.
    object->noDepth = 0;
    AfterPassChange(object);
  }
}

void DisableObjectDepthTest(int32_t object) {
  EachMesh(object, [](MeshData* mesh) { model::SetMeshDepthTest(mesh, 0); });
}
void EnableObjectDepthTest(int32_t object) {
  EachMesh(object, [](MeshData* mesh) { model::SetMeshDepthTest(mesh, 1); });
}
void DisableObjectDepthWrite(int32_t object) {
  EachMesh(object, [](MeshData* mesh) { model::SetMeshDepthWrite(mesh, 0); });
}
void EnableObjectDepthWrite(int32_t object) {
  EachMesh(object, [](MeshData* mesh) { model::SetMeshDepthWrite(mesh, 1); });
}
void ClearObjectDepthBias(int32_t object) {
  // The first 0 switches the bias off, and both amounts are zeroed with it.
  EachMesh(object, [](MeshData* mesh) { model::SetMeshDepthBias(mesh, 0, 0.0f, 0.0f); });
}
// The slope factor comes before the constant bias. Both are floats, so swapped arguments would
// compile without a warning.
void SetObjectDepthBias(int32_t object, float slopeScaleBias, float depthBias) {
  EachMesh(object, [&](MeshData* mesh) { model::SetMeshDepthBias(mesh, 1, slopeScaleBias, depthBias); });
}

void SetObjectFOV(int32_t number, float angle) {
  if (ObjectData* object = CheckedObject(number, kNoInstances)) object->fov = angle;
}

}  // namespace engine::objects
