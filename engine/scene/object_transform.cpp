// The object transform commands and the X mesh-file routines of the mesh
// commands.
#include "engine/scene/object_transform.h"

#include <algorithm>
#include <string>

#include "engine/model/matrices.h"
#include "engine/model/mesh_data.h"
#include "engine/scene/objects_module.h"
#include "platform/gfxutil/maths.h"
#include "platform/gfxutil/x_mesh_file.h"
#include "platform/os/files.h"

namespace engine::objects {

namespace gu = platform::gfxutil;
using model::ObjectData;
using gu::operator+;
using gu::operator*;

namespace {

// Degrees to radians (pi / 180): 90 degrees times this gives about 1.5708.
constexpr float kRadians = 0.017453292f;

// Gives the object, or null when the number fails the check, so callers must test the result
// before use. The default argument is evaluated at the call site, so where names the calling
// function; the helpers below take it the same way and pass it on, which makes the check receive
// the name of the public command and not of the helper.
ObjectData* Checked(int32_t object, const char* where = __builtin_FUNCTION()) {
  return CheckObjectNumber(object, true, where) ? FindObject(object) : nullptr;
}

// What every changing command ends with: the object has moved (for the
// automatic collision), a turn or scale makes the rotated centre stale, and
// the world matrix follows at once.
void Finish(ObjectData* object, bool turnedOrScaled) {
  object->bounds.moved = 1;
  if (turnedOrScaled) object->bounds.centreValid = 0;
  model::UpdateObjectWorldMatrix(object);
}

// With keepPrevious the position before this call goes into oldPosition, which has to be copied
// before the new one overwrites it.
void SetPosition(int32_t number, const Vector3& position, bool keepPrevious, const char* where = __builtin_FUNCTION()) {
  ObjectData* object = Checked(number, where);
  if (object == nullptr) return;
  if (keepPrevious) object->transform.oldPosition = object->transform.position;
  object->transform.position = position;
  Finish(object, false);
}

// Euler mode: the angles replace the orientation.
void SetAngles(int32_t number, const float* x, const float* y, const float* z,
               const char* where = __builtin_FUNCTION()) {
  // A null pointer leaves that angle at its stored value, which is how the single-axis commands
  // change one angle and keep the other two.
  ObjectData* object = Checked(number, where);
  if (object == nullptr) return;
  object->transform.freeRotation = 0;
  if (x != nullptr) object->transform.angles.x = *x;
  if (y != nullptr) object->transform.angles.y = *y;
  if (z != nullptr) object->transform.angles.z = *z;
  // The direction vectors must follow the new angles, because MoveObject and Shift travel along
  // them.
  UpdateObjectDirections(object);
  Finish(object, true);
}

// A turn about one of the object's own axes (0 x, 1 y, 2 z) by degrees.
void FreeFlightTurn(int32_t number, int axis, float degrees, const char* where = __builtin_FUNCTION()) {
  ObjectData* object = Checked(number, where);
  if (object == nullptr) return;
  // The object has to be in free-flight mode before the multiplication below, which builds on the
  // matrix already stored.
  EnsureObjectFreeFlight(object, 1);
  const float radians = degrees * kRadians;
  const Matrix turn = axis == 0   ? gu::MatrixRotationX(radians)
                      : axis == 1 ? gu::MatrixRotationY(radians)
                                  : gu::MatrixRotationZ(radians);
  // Vectors are rows here (the translation sits in row 3), so the left factor acts first: the turn
  // happens about the object's own axes, and the orientation so far is applied after it. Swapping
  // the factors would turn about the outer axes instead.
  object->transform.freeRotationMatrix = turn * object->transform.freeRotationMatrix;
  UpdateObjectDirections(object);
  Finish(object, true);
}

// The member pointer picks the direction vector to travel along, and a negative distance goes the
// opposite way. The position is written here directly, so unlike SetPosition with keepPrevious
// this leaves oldPosition alone.
void Shift(int32_t number, const Vector3 model::ObjectTransformData::*axis, float distance,
           const char* where = __builtin_FUNCTION()) {
  ObjectData* object = Checked(number, where);
  if (object == nullptr) return;
  model::ObjectTransformData& t = object->transform;
  t.position = t.position + (t.*axis) * distance;
  Finish(object, false);
}

// The stored position, or for a glued object the position its world matrix
// gives (its glue target brought up to date first).
float PositionComponent(int32_t number, int axis, const char* where = __builtin_FUNCTION()) {
  ObjectData* object = Checked(number, where);
  if (object == nullptr) return 0.0f;
  const model::ObjectTransformData& t = object->transform;
  if (t.glued != 1) return axis == 0 ? t.position.x : axis == 1 ? t.position.y : t.position.z;
  // A glue target that no longer exists is skipped, and the object's own matrix is still updated.
  if (ObjectData* target = FindObject(t.glueObject)) model::UpdateObjectWorldMatrix(target);
  model::UpdateObjectWorldMatrix(object);
  // Row 3 of the world matrix holds the translation. Since t is a reference, this reads the matrix
  // just updated.
  return t.worldMatrix.m[3][axis];
}

// Returns the stored Euler angle in degrees. A number that fails the check also gives 0, so the
// result alone does not tell the two apart.
float AngleComponent(int32_t number, int axis, const char* where = __builtin_FUNCTION()) {
  const ObjectData* object = Checked(number, where);
  if (object == nullptr) return 0.0f;
  const Vector3& a = object->transform.angles;
  return axis == 0 ? a.x : axis == 1 ? a.y : a.z;
}

}  // namespace

void PositionObject(int32_t object, float x, float y, float z) { SetPosition(object, {x, y, z}, true); }

void ScaleObject(int32_t number, float x, float y, float z) {
  ObjectData* object = Checked(number);
  if (object == nullptr) return;
  model::ObjectTransformData& t = object->transform;
  // Scales arrive in percent and are stored as factors: 100, 200, 50 becomes 1, 2, 0.5.
  t.scale = {x / 100.0f, y / 100.0f, z / 100.0f};
  const float largest = std::max({t.scale.x, t.scale.y, t.scale.z});
  model::CollisionData& b = object->bounds;
  // The sphere has to cover the longest axis, so the largest factor counts: with 1, 2, 0.5 the
  // radius doubles. It is worked out from the unscaled collisionRadius, so repeated calls do not
  // build up.
  b.boundingRadius = b.collisionRadius * largest;
  // A culling radius of zero or less is left as it is.
  if (b.cullingRadius > 0.0f) {
    b.cullingRadius = b.passOneRadius * largest;
    if (object->castsShadow == 1 && b.cullingRadius > 0.0f)
      b.cullingRadius = b.passOneRadius + model::kShadowCullingMargin;
  }
  Finish(object, true);
}

void RotateObject(int32_t object, float x, float y, float z) { SetAngles(object, &x, &y, &z); }
void XRotateObject(int32_t object, float angle) { SetAngles(object, &angle, nullptr, nullptr); }
void YRotateObject(int32_t object, float angle) { SetAngles(object, nullptr, &angle, nullptr); }
void ZRotateObject(int32_t object, float angle) { SetAngles(object, nullptr, nullptr, &angle); }

// Works out the angles that face the point from the stored position, then sets all three through
// SetAngles, so an object in free flight goes back to Euler angles.
void PointObject(int32_t number, float x, float y, float z) {
  const ObjectData* object = Checked(number);
  if (object == nullptr) return;
  const Vector3 angles = GetPointAtAngles(object->transform.position, {x, y, z});
  SetAngles(number, &angles.x, &angles.y, &angles.z);
}

// Goes through SetPosition, so the place the object leaves is kept in oldPosition.
void MoveObject(int32_t number, float distance) {
  const ObjectData* object = Checked(number);
  if (object == nullptr) return;
  const model::ObjectTransformData& t = object->transform;
  SetPosition(number, t.position + t.lookVector * distance, true);
}

void ShiftObjectLeft(int32_t object, float distance) {
  Shift(object, &model::ObjectTransformData::rightVector, -distance);
}
void ShiftObjectRight(int32_t object, float distance) {
  Shift(object, &model::ObjectTransformData::rightVector, distance);
}
void ShiftObjectUp(int32_t object, float distance) { Shift(object, &model::ObjectTransformData::upVector, distance); }
void ShiftObjectDown(int32_t object, float distance) {
  Shift(object, &model::ObjectTransformData::upVector, -distance);
}

// Opposite commands share an axis and differ only in sign, so 30 degrees left and then 30 right
// cancel out, apart from rounding. Roll has its signs the other way round: left is the positive
// one.
void TurnObjectLeft(int32_t object, float angle) { FreeFlightTurn(object, 1, -angle); }
void TurnObjectRight(int32_t object, float angle) { FreeFlightTurn(object, 1, angle); }
void PitchObjectUp(int32_t object, float angle) { FreeFlightTurn(object, 0, -angle); }
void PitchObjectDown(int32_t object, float angle) { FreeFlightTurn(object, 0, angle); }
void RollObjectLeft(int32_t object, float angle) { FreeFlightTurn(object, 2, angle); }
void RollObjectRight(int32_t object, float angle) { FreeFlightTurn(object, 2, -angle); }

float ObjectPositionX(int32_t object) { return PositionComponent(object, 0); }
float ObjectPositionY(int32_t object) { return PositionComponent(object, 1); }
float ObjectPositionZ(int32_t object) { return PositionComponent(object, 2); }
float ObjectAngleX(int32_t object) { return AngleComponent(object, 0); }
float ObjectAngleY(int32_t object) { return AngleComponent(object, 1); }
float ObjectAngleZ(int32_t object) { return AngleComponent(object, 2); }

// Each of the three commands checks the number itself. The rotation also ends free flight, and
// oldPosition keeps the place the object had before the reset.
void ResetObjectTransform(int32_t object) {
  PositionObject(object, 0.0f, 0.0f, 0.0f);
  ScaleObject(object, 100.0f, 100.0f, 100.0f);
  RotateObject(object, 0.0f, 0.0f, 0.0f);
}

// On success the caller owns the new mesh and releases it with FreeMeshData. On failure *mesh is
// not touched, and the loader's error text is dropped.
bool LoadMeshFromX(const char* fileName, model::MeshData** mesh) {
  if (fileName == nullptr || mesh == nullptr) return false;
  std::string error;
  gu::MeshPtr source = gu::LoadMeshFromXFile(platform::os::NativePath(fileName), &error);
  if (!source) return false;
  auto* made = new model::MeshData();
  model::ReadMeshFromD3DXMesh(made, source.get());
  made->primitiveType = platform::gfx::D3DPT_TRIANGLELIST;
  made->drawVertexCount = made->vertexCount;
  // Three indices make a triangle, or three vertices when the mesh has no indices: 36 indices give
  // 12 triangles, 24 unindexed vertices give 8.
  made->drawPrimitiveCount = (made->indexCount != 0 ? made->indexCount : made->vertexCount) / 3;
  *mesh = made;
  return true;
}

// Writes from a temporary library mesh, which is released on return; the caller keeps ownership of
// the one passed in.
bool SaveMeshToX(const char* fileName, model::MeshData* mesh) {
  if (fileName == nullptr || mesh == nullptr) return false;
  gu::MeshPtr copy = model::CreateD3DXMeshFromMesh(mesh, nullptr, 0);
  if (!copy) return false;
  return gu::SaveMeshToXFile(*copy, platform::os::NativePath(fileName));
}

// Null is accepted and the result is true in every case. The mesh must have been allocated with
// new, as LoadMeshFromX does, and the caller's pointer is not cleared.
bool FreeMeshData(model::MeshData* mesh) {
  delete mesh;
  return true;
}

}  // namespace engine::objects
