// The object commands that forward to the universe, and the universe's part
// in the main draw hook: the results of its rays and slides go to the shared
// ray and slide results the collision getters read.
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/scene/object_collision.h"
#include "engine/scene/object_collision_internal.h"
#include "engine/scene/object_matrices.h"
#include "engine/scene/objects_internal.h"
#include "engine/scene/objects_module.h"
#include "engine/scene/objects.h"
#include "engine/scene/box_collision.h"

namespace engine::objects {

namespace {

// Null after DeleteUniverse or when a new universe found no memory, so each command tests it
// before use. Fetch it afresh in each command, as loading or remaking the universe replaces the
// pointer.
CUniverse* U() { return State().universe; }

}  // namespace

// The universe is tested before the object number: without a universe even a bad number records no
// error. Past the check FindObject cannot give null, and instances are let through.
void AddObjectToUniverseCommand(int32_t object, int32_t shapeKind, int32_t hitValue, int32_t shadowMode,
                                int32_t wallMode) {
  CUniverse* u = U();
  if (u == nullptr || !CheckObjectNumber(object, true)) return;
  universe::AddObjectToUniverse(u, FindObject(object), object, shapeKind, hitValue, shadowMode, wallMode);
}

void AddLimbToUniverseCommand(int32_t object, int32_t limb, int32_t shapeKind, int32_t hitValue, int32_t shadowMode,
                              int32_t wallMode) {
  CUniverse* u = U();
  if (u == nullptr || !CheckObjectNumber(object, true)) return;
  universe::AddLimbToUniverse(u, FindObject(object), object, limb, shapeKind, hitValue, shadowMode, wallMode);
}

void UniverseNoOperationCommand(int32_t value) {
  if (U() != nullptr) universe::UniverseNoOperation(value);
}

void AddDynamicObjectCommand(int32_t object) {
  if (U() != nullptr && CheckObjectNumber(object, true)) universe::AddDynamicObjectToUniverse(U(), FindObject(object));
}

// Needed only for an object that lives on: RemoveObjectNumber takes an object out of the universe
// itself before freeing it.
void RemoveDynamicObjectCommand(int32_t object) {
  if (U() != nullptr && CheckObjectNumber(object, true))
    universe::RemoveDynamicObjectFromUniverse(U(), FindObject(object));
}

void SetUniverseSpareFlagOn() {
  if (CUniverse* u = U()) u->spare = 1;
}
void SetUniverseSpareFlagOff() {
  if (CUniverse* u = U()) u->spare = 0;
}
void SetUniverseDebugOn() {
  if (CUniverse* u = U()) u->debug = u->wireframe = 1;
}
void SetUniverseDebugOff() {
  if (CUniverse* u = U()) u->debug = u->wireframe = 0;
}

// The 1 says only that there was a universe to build; no result of the build itself is looked at.
int32_t BuildUniverseCommand() {
  CUniverse* u = U();
  if (u == nullptr) return 0;
  universe::BuildUniverse(u);
  return 1;
}

void MakeUniverseDecalsCommand(int32_t image, int32_t across, int32_t down) {
  if (CUniverse* u = U()) universe::MakeUniverseDecals(u, image, across, down);
}

// Places the decal where the shared ray result says the last hit was, so a ray cast that hit has
// to come first; UniverseRayCastCommand leaves the hit point and the normal there.
void AddUniverseDecalCommand(float size, int32_t frame) {
  CUniverse* u = U();
  if (u == nullptr) return;
  const RayResults& ray = Collision().ray;
  // The normal is taken as a point seen from the origin, which turns it into Euler angles. A
  // normal of (0, 1, 0) has yaw 0 and pitch 90, and the negated pitch wraps to an x angle of about
  // 270.
  const Vector3 angles = GetPointAtAngles({}, ray.further[0]);
  universe::AddUniverseDecal(u, size, frame, ray.hitPoint, ray.further[0], angles);
}

void SetUniverseShadowLightCommand(int32_t light, float x, float y, float z, float range) {
  if (CUniverse* u = U()) universe::SetUniverseShadowLight(u, light, x, y, z, range, true);
}

void LoadUniverseCommand(const char* fileName, int32_t imageDivisor) {
  if (U() == nullptr) return;
  // The new universe is read whole before it replaces the old one.
  auto* fresh = new (std::nothrow) CUniverse;
  if (fresh == nullptr) {
    SetRunTimeError(errors::kObjectLoadFailed);
    return;
  }
  const universe::UniverseFileError error = universe::LoadUniverse(fresh, fileName, imageDivisor);
  if (error != universe::UniverseFileError::kNone) {
    // Only the half-read universe goes; the one in the state has not been touched and stays in
    // use.
    delete fresh;
    // The model file's reader reports its own failures.
    if (error != universe::UniverseFileError::kModel) SetRunTimeError(errors::kObjectLoadFailed);
    return;
  }
  for (model::MeshData* mesh : fresh->loadedMeshes)
    if (mesh->effectFile[0] != 0) ApplyMeshEffectFile(mesh, 0);
  // This must come before the assignment: it frees whatever universe the state holds, which would
  // otherwise be the new one. It also clears the static collision boxes.
  DeleteUniverse();
  State().universe = fresh;
}

void SaveUniverseCommand(const char* fileName) {
  CUniverse* u = U();
  if (u == nullptr) return;
  const universe::UniverseFileError error = universe::SaveUniverse(u, fileName);
  switch (error) {
    case universe::UniverseFileError::kNone: break;
    case universe::UniverseFileError::kName: SetRunTimeError(errors::kObjectLoadFailed); break;
    // Neither file is written over, the model file as the object library
    // refuses it: a name taken by anything (a folder, a link) counts.
    case universe::UniverseFileError::kExists: SetRunTimeError(errors::kObjectFileExists); break;
    // Nothing was written: the files could not be made or filled.
    case universe::UniverseFileError::kModel:
    case universe::UniverseFileError::kUniverseFile: SetRunTimeError(errors::kUniverseNotSaved); break;
  }
}

void CollectUniverseMeshesCommand(std::vector<model::MeshData*>* list) {
  if (U() != nullptr && list != nullptr) universe::CollectUniverseMeshes(U(), list);
}

// On a miss the shared ray result keeps what an earlier cast left there, so callers must go by the
// returned value.
int32_t UniverseRayCastCommand(float x1, float y1, float z1, float x2, float y2, float z2) {
  CUniverse* u = U();
  if (u == nullptr) return 0;
  bool hit = false;
  const int32_t result = universe::RayCastUniverse(u, {x1, y1, z1}, {x2, y2, z2}, &hit);
  if (hit) {
    const universe::UniverseRayHit& h = u->lastRay;
    RayResults& ray = Collision().ray;
    ray.hitLimb = ray.boneLimb = 0;
    for (int c = 0; c < 3; ++c) ray.vertex[c] = h.vertex[c], ray.corner[c] = h.corner[c];
    ray.hitPoint = h.hitPoint;
    ray.further[0] = h.normal;
    ray.further[1] = h.halfway;
    FillCoreResultList();
    // The hit value is kept in the sliding result, not the ray result, so a cast that hits
    // overwrites the value a slide left.
    Collision().sliding.hitValue = h.hitValue;
  }
  return result;
}

// Returns 1 whenever there is a universe, contact or not; the outcome has to be read from the
// shared sliding result.
int32_t UniverseSlideCommand(float x1, float y1, float z1, float x2, float y2, float z2, float heightFactor) {
  CUniverse* u = U();
  if (u == nullptr) return 0;
  universe::SlideResult r;
  const bool contact = universe::SlideAgainstUniverse(u, {x1, y1, z1}, {x2, y2, z2}, heightFactor, &r);
  SlidingCollisionResult& s = Collision().sliding;
  // Three outcomes: nothing gathered resets the whole result, a contact copies the new one, and
  // triangles gathered without a contact leave the previous values standing.
  if (r.gatheredCount == 0) {
    s = SlidingCollisionResult{};
  } else if (contact) {
    s.finalPosition = r.finalPosition;
    s.movement = r.movement;
    s.gatheredCount = r.gatheredCount;
    // Without a valid hit value the earlier one stays, though the rest of the result is new.
    if (r.hitValueValid) s.hitValue = r.hitValue;
    s.floor = r.floor;
  }
  // Set after the branches, since the reset above replaces the whole record.
  s.slide = 1;
  return 1;
}

// ---- The draw hook's part ---------------------------------------------------------------

void DrawUniverseForCamera() {
  CUniverse* u = U();
  // The main pass calls this even when no object exists, so an empty universe must return before
  // it touches the manager's render state.
  if (u == nullptr || (u->nodes.empty() && u->decalPool == nullptr)) return;
  model::ObjectManager& m = Manager();
  const CoreData* core = m.links.core;
  const int32_t camera = core ? core->cameraBeingRendered : 0;
  // CameraViewOf fills one shared record, so the view holds only until the next camera is asked
  // for.
  const model::CameraView* view = m.links.getCamera ? m.links.getCamera(camera) : nullptr;
  if (view == nullptr) return;
  m.InvalidateRenderCacheIfDevice();
  m.RestoreCullMode();
  universe::UpdateUniverseVisibility(u, view->position);
}

void DrawUniverseShadowsForCamera() {
  CUniverse* u = U();
  const CoreData* core = Manager().links.core;
  if (u == nullptr || u->shadowLights.empty() || core == nullptr) return;
  // Binding the core data sets the stencil mode to 0, so no universe shadows are drawn until it is
  // set to 1, and then only in pass 0.
  if (Manager().shadowsEnabled && core->stencilMode == 1 && core->passIndex == 0) universe::DrawUniverseShadows(u);
}

// A 0 can mean no universe, an unknown number or a true count of 0.
int32_t UniverseStatistic(int32_t which) {
  CUniverse* u = U();
  if (u == nullptr) return 0;
  int32_t value = 0;
  switch (which) {
    case 3: return u->cameraNode;
    case 4: return u->nodeCount;
    case 6: return u->cameraNodeCount1;
    case 7: return u->cameraNodeCount2;
    // Reading 8 or 9 also restarts its count: after slides totalling 12 triangles the first read
    // of 8 gives 12 and a second one straight after gives 0.
    case 8:
      value = u->slideTriangleTotal;
      u->slideTriangleTotal = 0;
      return value;
    case 9:
      value = u->slideCallCount;
      u->slideCallCount = 0;
      return value;
    default: return 0;
  }
}

}  // namespace engine::objects
