// The object commands that forward to the CSG operations, to the lightmapper
// and to the collision settings and queries: each checks its object number first
// (instances refused unless marked) and does nothing when the check fails.
#include <cmath>

#include "engine/model/matrices.h"
#include "engine/scene/auto_collision.h"
#include "engine/scene/box_collision.h"
#include "engine/scene/object_collision.h"
#include "engine/scene/object_matrices.h"
#include "engine/scene/objects_internal.h"
#include "engine/scene/objects_module.h"
#include "engine/universe/compiler/csg.h"

namespace engine::objects {

namespace {

// Runs the setting on the object when its number passes (instances refused).
template <typename Setting>
void OnObject(int32_t object, Setting setting, const char* where = __builtin_FUNCTION()) {
  // The default for where is evaluated at the call, so the check receives the name of the command
  // that called OnObject, not OnObject itself. The setting runs before OnObject returns, which is
  // why the lambdas below may capture their parameters by reference.
  if (CheckObjectNumber(object, false, where)) setting(FindObject(object));
}

// Each entry is tested before it is called, so a command whose entry is not bound does nothing,
// and BuildLightMapsCommand returns 0.
LightMapperEntries g_lightMapper;

}  // namespace

// Combines each mesh of object1 with each visible mesh of object2 in turn. The results add up in
// object1's meshes, since the mesh left by one pass is the input of the next: 2 meshes against 3
// visible ones make 6 operations.
void PerformObjectCSG(int32_t object1, int32_t object2, int32_t type) {
  if (!CheckObjectNumber(object1, false) || !CheckObjectNumber(object2, false)) return;
  model::ObjectData* a = FindObject(object1);
  model::ObjectData* b = FindObject(object2);
  // Both objects' matrices are refreshed before the frame matrices in the loops, which give the
  // CSG step the place of each mesh.
  model::UpdateObjectWorldMatrix(a);
  model::UpdateObjectWorldMatrix(b);
  for (int32_t i = 0; i < a->meshCount; ++i) {
    model::MeshData* mesh = a->meshList[i];
    // Mesh i is paired with frame i. With 5 meshes and 3 frames, meshes 3 and 4 get no frame and
    // are skipped.
    model::FrameData* frame = i < a->frameCount ? a->frameList[i] : nullptr;
    if (mesh == nullptr || frame == nullptr) continue;
    model::UpdateFrameWorldMatrix(a, frame, mesh);
    // A copy, so the frame updates of the inner loop cannot alter it, even when both numbers name
    // the same object.
    const model::Matrix placeA = frame->worldMatrix;
    for (int32_t j = 0; j < b->meshCount; ++j) {
      model::MeshData* other = b->meshList[j];
      model::FrameData* otherFrame = j < b->frameCount ? b->frameList[j] : nullptr;
      if (other == nullptr || otherFrame == nullptr || other->visible == 0) continue;
      model::UpdateFrameWorldMatrix(b, otherFrame, other);
      compiler::PerformCSG(mesh, placeA, other, otherFrame->worldMatrix, type);
      // The backup of the old vertices no longer matches the mesh.
      delete[] mesh->vertexBackup;
      // Cleared so that the delete in the next pass of the inner loop meets null and not an array
      // already freed.
      mesh->vertexBackup = nullptr;
    }
  }
  // Flagged once, after the last mesh, and also when no pair was combined.
  Manager().FlagObjectForRebuild(a);
}

// The four commands differ only in the type number, 1 to 4. The order of the arguments matters:
// object1 is the one whose meshes are changed.
void PerformObjectCSGUnion(int32_t object1, int32_t object2) { PerformObjectCSG(object1, object2, 1); }
void PerformObjectCSGDifference(int32_t object1, int32_t object2) { PerformObjectCSG(object1, object2, 2); }
void PerformObjectCSGClip(int32_t object1, int32_t object2) { PerformObjectCSG(object1, object2, 3); }
void PerformObjectCSGBoxCut(int32_t object1, int32_t object2) { PerformObjectCSG(object1, object2, 4); }

// Replaces the whole table. The forgetMesh entry is not called from here but handed to the model
// code as its hook, so binding again also replaces that hook.
void BindLightMapper(const LightMapperEntries& entries) {
  g_lightMapper = entries;
  model::SetMeshGoingHook(entries.forgetMesh);
}

universe::CUniverse* CurrentUniverse() { return State().universe; }

void LightMapObjectCommand(int32_t object) {
  // The entry is tested first, so without a bound light mapper the object number is not even
  // checked.
  if (g_lightMapper.addObject) OnObject(object, g_lightMapper.addObject);
}

void LightMapLimbCommand(int32_t object, int32_t limb) {
  // Only the object number is checked here; the limb number goes to the light mapper as given.
  if (g_lightMapper.addLimb) OnObject(object, [&](model::ObjectData* o) { g_lightMapper.addLimb(o, limb); });
}

void LightMapUniverseCommand() {
  if (g_lightMapper.addUniverse) g_lightMapper.addUniverse();
}

void LightMapLightCommand(float x, float y, float z, float radius, float red, float green, float blue, float brightness,
                          int32_t flag) {
  // Only a flag of exactly 1 becomes true; 2 or -1 count as false.
  if (g_lightMapper.addLight) g_lightMapper.addLight(x, y, z, radius, red, green, blue, brightness, flag == 1);
}

void ClearLightMapLightsCommand() {
  if (g_lightMapper.clearLights) g_lightMapper.clearLights();
}

int32_t BuildLightMapsCommand(int32_t size, int32_t quality, const char* folder) {
  return g_lightMapper.build && g_lightMapper.build(size, quality, folder) ? 1 : 0;
}

void SetObjectCollisionOnCommand(int32_t object) { OnObject(object, SetObjectCollisionOn); }
void SetObjectCollisionOffCommand(int32_t object) { OnObject(object, SetObjectCollisionOff); }
void DeleteObjectCollisionBoxCommand(int32_t object) { OnObject(object, DeleteObjectCollisionBox); }
void SetObjectCollisionToSpheresCommand(int32_t object) { OnObject(object, SetObjectCollisionToSpheres); }
void SetObjectCollisionToBoxesCommand(int32_t object) { OnObject(object, SetObjectCollisionToBoxes); }
void SetObjectCollisionToPolygonsCommand(int32_t object) { OnObject(object, SetObjectCollisionToPolygons); }

void MakeObjectCollisionBoxCommand(int32_t object, float minX, float minY, float minZ, float maxX, float maxY,
                                   float maxZ, int32_t rotated) {
  OnObject(object,
           [&](model::ObjectData* o) { MakeObjectCollisionBox(o, minX, minY, minZ, maxX, maxY, maxZ, rotated); });
}

void SetObjectRadiusCommand(int32_t object, float radius) {
  OnObject(object, [&](model::ObjectData* o) { SetObjectRadius(o, radius); });
}

int32_t SetAutomaticObjectCollisionCommand(int32_t object, float radius, int32_t response) {
  int32_t result = 0;
  // OnObject returns nothing, so the lambda writes the answer into result, which stays 0 when the
  // number is refused.
  OnObject(object, [&](model::ObjectData* o) { result = SetAutomaticObjectCollision(o, radius, response); });
  return result;
}

void SetAutomaticCameraCollisionCommand(int32_t camera, float radius, int32_t response) {
  // The camera number is passed on without a check here, and the last argument is fixed at 0.
  SetAutomaticCameraCollision(camera, radius, response, 0);
}

int32_t AddStaticCollisionBoxCommand(float minX, float minY, float minZ, float maxX, float maxY, float maxZ) {
  return AddStaticCollisionBox(minX, minY, minZ, maxX, maxY, maxZ);
}

float IntersectObjectSegment(model::ObjectData* object, float x1, float y1, float z1, float x2, float y2, float z2) {
  if (object == nullptr) return 0.0f;
  model::UpdateObjectWorldMatrix(object);
  const float distance = IntersectObject(object, x1, y1, z1, x2, y2, z2);
  const float dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
  // Keeps only hits within the segment. From (0, 0, 0) to (3, 4, 0) the length is 5: a hit at 4 is
  // returned, one at 7 gives 0. A hit at the very start also gives 0, so it cannot be told from a
  // miss.
  return distance <= std::sqrt(dx * dx + dy * dy + dz * dz) ? distance : 0.0f;
}

float IntersectObjectChecked(int32_t object, float x1, float y1, float z1, float x2, float y2, float z2) {
  // Passing true lets instances through, unlike the setting commands above.
  if (!CheckObjectNumber(object, true)) return 0.0f;
  return IntersectObjectSegment(FindObject(object), x1, y1, z1, x2, y2, z2);
}

}  // namespace engine::objects
