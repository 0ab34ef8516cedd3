/*
 * Changes how objects are placed and turned, hands out world matrices and the current camera's
 * axes, and drives the screen quad. Commands check the object number before looking up the record,
 * then edit its transform block in place. Those that need an up-to-date matrix have the model
 * layer rebuild it before reading it. Glue, pivot and orientation commands only store state in the
 * transform, which later matrix updates turn into a world matrix. The quad commands depend on
 * camera 0 rather than on the current camera.
 */
#include "engine/scene/object_matrices.h"

#include <cstdlib>

#include "engine/model/matrices.h"
#include "engine/model/object_manager.h"
#include "engine/scene/camera_internal.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/objects_internal.h"
#include "engine/scene/objects_module.h"

namespace engine::objects {

namespace {

using model::FrameData;
using model::Matrix;
using model::MeshData;
using model::ObjectData;
using model::ObjectTransformData;
using model::Vector3;
namespace gu = platform::gfxutil;
using gu::operator*;

// The limb's frame, or null when the object has no such limb.
FrameData* FrameAt(ObjectData* object, int64_t limb) {
  // The index is 64 bits wide so that the magnitude of a negative glue limb always fits: that of
  // -2147483648 is 2147483648, one more than an int32_t holds. It is then refused by the
  // frameCount test like any other limb out of range.
  if (object == nullptr || object->frameList == nullptr || limb < 0 || limb >= object->frameCount) return nullptr;
  return object->frameList[limb];
}

// The matrix with its translation row taken out.
Matrix WithoutTranslation(Matrix m) {
  // Row 3 holds the offset, so clearing its first three entries leaves turn and scale as they
  // were.
  m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
  return m;
}

// May be null, so callers test the result before reading it.
const camera::CameraData* CurrentCamera() { return camera::GetCameraData(camera::CurrentCameraNumber()); }

// Calls set on every mesh of the object's mesh list (index -1) or on the one
// at index.
template <typename Set>
void ForMeshes(int32_t object, int32_t index, Set set, const char* where = __builtin_FUNCTION()) {
  // The default for where is evaluated at the call site, so the check receives the name of the
  // function that called ForMeshes, not of this template. Empty slots in the mesh list are
  // skipped, and an index below -1 or past the end does nothing.
  if (!CheckObjectNumber(object, false, where)) return;
  ObjectData* o = FindObject(object);
  if (o->meshList == nullptr) return;
  if (index == -1) {
    for (int32_t m = 0; m < o->meshCount; ++m)
      if (o->meshList[m]) set(o->meshList[m]);
  } else if (index >= 0 && index < o->meshCount && o->meshList[index]) {
    set(o->meshList[index]);
  }
}

}  // namespace

// ---- Glue, pivot and orientation ----------------------------------------------------
void GlueObjectToLimbMode(int32_t object, int32_t target, int32_t limb, int32_t mode) {
  // Both numbers are checked before anything is written, so a bad target or limb leaves an
  // existing glue untouched.
  if (!CheckObjectNumber(object, false) || !CheckLimbNumber(target, limb, false)) return;
  ObjectTransformData& t = FindObject(object)->transform;
  t.glued = 1;
  t.glueObject = target;
  // The sign carries the mode: limb 3 is stored as -3 in mode 1 and as 3 otherwise. Code that
  // reads glueLimb as an index must take its absolute value first, as UnglueObject does.
  t.glueLimb = mode == 1 ? -limb : limb;
  if (mode == 2) t.position = {0, 0, 0};
}

void GlueObjectToLimb(int32_t object, int32_t target, int32_t limb) { GlueObjectToLimbMode(object, target, limb, 0); }

void UnglueObject(int32_t object) {
  if (!CheckObjectNumber(object, false)) return;
  ObjectTransformData& t = FindObject(object)->transform;
  if (t.glueObject <= 0 || !ObjectLoaded(t.glueObject)) return;
  ObjectData* target = FindObject(t.glueObject);
  // The limb's world position as it is now (the target may have moved since
  // it was last drawn).
  if (FrameData* frame = FrameAt(target, std::llabs(static_cast<int64_t>(t.glueLimb)))) {
    // The object's matrix comes first because the limb's world matrix is built on top of it. If
    // the limb no longer exists, the position is left alone but the glue is still cleared below.
    model::UpdateObjectWorldMatrix(target);
    model::UpdateFrameWorldMatrix(target, frame, frame->mesh);
    t.position = {frame->worldMatrix.m[3][0], frame->worldMatrix.m[3][1], frame->worldMatrix.m[3][2]};
  }
  t.glueObject = 0;
  t.glueLimb = 0;
  t.glued = 0;
}

void FixObjectPivot(int32_t object) {
  if (!CheckObjectNumber(object, false)) return;
  ObjectData* o = FindObject(object);
  ObjectTransformData& t = o->transform;
  // Brings rotationMatrix in line with the current angles before it is read; a free rotation takes
  // its place when that is switched on.
  model::UpdateObjectRotationMatrix(o);
  const Matrix rotation = t.freeRotation ? t.freeRotationMatrix : t.rotationMatrix;
  // The world matrix turns by the pivot first and then by the rotation, so
  // the orientation shown is pivot x rotation; that product becomes the new
  // pivot, and the object looks as before with its angles at 0.
  if (t.pivotOn) {
    // For example, a pivot of 90 degrees about Y and an angle of 30 about Y give a new pivot of
    // 120 about Y.
    t.pivotMatrix = t.pivotMatrix * rotation;
  } else {
    t.pivotMatrix = rotation;
    t.pivotOn = 1;
  }
  // The turn now lives in the pivot, so angles, free rotation and rotation matrix must all be
  // reset, or it would be applied twice. The direction vectors are refreshed last, from the reset
  // state.
  t.angles = {0, 0, 0};
  t.freeRotation = 0;
  t.rotationMatrix = gu::MatrixIdentity();
  UpdateObjectDirections(o);
}

void CopyObjectOrientation(int32_t object, int32_t source) { CopyObjectOrientationWithPivot(object, source, -1, 0); }

void CopyObjectOrientation(int32_t object, int32_t source, int32_t limb) {
  CopyObjectOrientationWithPivot(object, source, limb, 0);
}

// Limb -1 selects the copy of the whole object, also when it arrives through the three-argument
// CopyObjectOrientation. With a real limb, copyPivot has no effect.
void CopyObjectOrientationWithPivot(int32_t object, int32_t source, int32_t limb, int32_t copyPivot) {
  if (!CheckObjectNumber(object, false)) return;
  if (limb != -1) {
    if (!CheckLimbNumber(source, limb, false)) return;
    ObjectTransformData& t = FindObject(object)->transform;
    // The limb's turn only: its offset would move the object away from its
    // position.
    t.freeRotation = 1;
    t.freeRotationMatrix = WithoutTranslation(FindObject(source)->frameList[limb]->combinedMatrix);
    return;
  }
  if (!CheckObjectNumber(source, false)) return;
  ObjectTransformData& t = FindObject(object)->transform;
  const ObjectTransformData& s = FindObject(source)->transform;
  // Angles, order and the matrices built from them are copied together, so that the object's
  // cached matrices agree with its angles.
  t.freeRotation = s.freeRotation;
  t.freeRotationMatrix = s.freeRotationMatrix;
  t.rotationOrder = s.rotationOrder;
  t.angles = s.angles;
  t.rotationMatrix = s.rotationMatrix;
  t.rotationXMatrix = s.rotationXMatrix;
  t.rotationYMatrix = s.rotationYMatrix;
  t.rotationZMatrix = s.rotationZMatrix;
  t.lookVector = s.lookVector;
  t.upVector = s.upVector;
  t.rightVector = s.rightVector;
  // Without this the object keeps its own pivot, so two objects with different pivots can still
  // look differently turned after the copy.
  if (copyPivot == 1) {
    t.pivotOn = s.pivotOn;
    t.pivotMatrix = s.pivotMatrix;
  }
}

void SetObjectToCameraOrientation(int32_t object) {
  if (!CheckObjectNumber(object, true)) return;
  const camera::CameraData* camera = CurrentCamera();
  if (camera == nullptr) return;
  ObjectTransformData& t = FindObject(object)->transform;
  t.lookVector = camera->look;
  t.upVector = camera->up;
  t.rightVector = camera->right;
  t.freeRotation = camera->freeFlight;
  Matrix inverse = gu::MatrixIdentity();
  // A matrix that cannot be inverted falls back to the identity, so no half-written result reaches
  // the object.
  if (!gu::MatrixInverse(&inverse, nullptr, camera->freeFlightMatrix)) inverse = gu::MatrixIdentity();
  t.freeRotationMatrix = inverse;
  t.angles = {camera->angleX, camera->angleY, camera->angleZ};
  // The order flag is swapped: a camera order of 0 becomes 1 here, and any other value becomes 0.
  t.rotationOrder = camera->rotationOrder == 0 ? 1 : 0;
}

// ---- World matrices --------------------------------------------------------------------
void SetObjectWorldMatrix(int32_t object, const Matrix& matrix) {
  if (!CheckObjectNumber(object, false)) return;
  ObjectTransformData& t = FindObject(object)->transform;
  t.worldMatrix = matrix;
  // Marks the matrix as supplied by the caller; without the flag the next update would rebuild it
  // from position, angles and scale.
  t.worldGiven = 1;
}

// The result points into the object's own record and is not a copy: writing through it changes the
// object, and it must not be kept beyond the object's deletion.
void GetObjectWorldMatrixPointer(int32_t object, ObjectTransformData** out) {
  if (out == nullptr) return;
  *out = nullptr;
  if (!CheckObjectNumber(object, false)) return;
  ObjectData* o = FindObject(object);
  model::UpdateObjectWorldMatrix(o);
  *out = &o->transform;
}

// The product applies the limb's placement within the object first and the object's placement in
// the world second; swapping the factors would give a different result.
void GetLimbWorldMatrix(int32_t object, int32_t limb, Matrix* out) {
  if (out == nullptr) return;
  *out = gu::MatrixIdentity();
  if (!CheckLimbNumber(object, limb, false)) return;
  ObjectData* o = FindObject(object);
  model::UpdateObjectWorldMatrix(o);
  *out = o->frameList[limb]->combinedMatrix * o->transform.worldMatrix;
}

void CalculateObjectBoundsCommand(int32_t object) {
  if (!CheckObjectNumber(object, false)) return;
  model::CalculateObjectBounds(FindObject(object));
}

ObjectData* GetObjectDataChecked(int32_t object) {
  return CheckObjectNumber(object, true) ? FindObject(object) : nullptr;
}

// ---- The current camera --------------------------------------------------------------
void CameraRightVector(Vector3* out) {
  const camera::CameraData* camera = CurrentCamera();
  if (out) *out = camera ? camera->right : Vector3{};
}
void CameraPositionVector(Vector3* out) {
  const camera::CameraData* camera = CurrentCamera();
  if (out) *out = camera ? camera->position : Vector3{};
}
void CameraUpVector(Vector3* out) {
  const camera::CameraData* camera = CurrentCamera();
  if (out) *out = camera ? camera->up : Vector3{};
}
void CameraLookVector(Vector3* out) {
  const camera::CameraData* camera = CurrentCamera();
  if (out) *out = camera ? camera->look : Vector3{};
}
void CameraViewMatrix(Matrix* out) {
  const camera::CameraData* camera = CurrentCamera();
  if (out) *out = camera ? camera->view : gu::MatrixIdentity();
}

// ---- Object manager settings ------------------------------------------------------------
namespace {
// Uses ObjectLoaded instead of the recording check, so a missing object is passed over quietly.
// For an instance the flag goes on both the instance and its source, so freezing one instance also
// freezes the source object.
void SetUpdateFrozen(int32_t object, uint8_t frozen) {
  if (!ObjectLoaded(object)) return;
  ObjectData* o = FindObject(object);
  o->updateFrozen = frozen;
  if (o->instanceSource) o->instanceSource->updateFrozen = frozen;
}
}  // namespace

void SetObjectUpdateOff(int32_t object) { SetUpdateFrozen(object, 1); }
void SetObjectUpdateOn(int32_t object) { SetUpdateFrozen(object, 0); }

void SetObjectBufferMode(int32_t mode) { model::SetObjectBufferMode(mode); }

void SetObjectMeshMipBias(int32_t object, int32_t mesh, float bias) {
  ForMeshes(object, mesh, [&](MeshData* m) { m->mipLodBias = bias; });
}

void SetObjectMipBias(int32_t object, float bias) { SetObjectMeshMipBias(object, -1, bias); }

// ---- Full-screen quad ------------------------------------------------------------------
bool EnsureScreenQuad() {
  // Reads camera 0 whichever camera is current. A missing camera counts as image 0, which is below
  // 1 and so gives no quad.
  const camera::CameraData* camera0 = camera::GetCameraData(0);
  const int32_t image = camera0 ? camera0->targetImage : 0;
  if (image < 1) return false;
  Manager().MakeScreenQuad(image);
  return true;
}

void TextureScreen(int32_t stage, int32_t image) {
  // The stage is checked before the quad, so an illegal one is reported even while camera 0 has no
  // target image.
  if (!CheckTextureStage(stage, -1)) return;
  if (EnsureScreenQuad()) Manager().SetScreenQuadTexture(stage, image);
}

void SetScreenEffect(int32_t effect) {
  // The quad is ensured before the effect number is tested, so an effect of 0 or below can still
  // create the quad but leaves its effect alone.
  if (EnsureScreenQuad() && effect > 0) Manager().SetScreenQuadEffect(effect);
}

// Mode 1 passes the draw on to the manager and gives 1 without testing for a quad; other modes
// only test the pointer and draw nothing.
int32_t ScreenQuadStep(int32_t mode) {
  if (mode == 1) {
    Manager().DrawScreenQuadMesh();
    return 1;
  }
  return Manager().screenQuad != nullptr ? 1 : 0;
}

}  // namespace engine::objects
