#include "engine/scene/auto_collision.h"

#include <cmath>
#include <memory>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/numbered_table.h"
#include "engine/model/matrices.h"
#include "engine/scene/camera_internal.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/object_collision.h"
#include "engine/scene/object_collision_internal.h"
#include "engine/scene/objects_module.h"
#include "platform/gfxutil/maths.h"

namespace engine::objects {

namespace gu = platform::gfxutil;
using gu::operator-;

namespace {

// The camera's box is this much taller than it is wide.
constexpr float kCameraHeightFactor = 3.3f;
constexpr int32_t kCameraBody = -1;

bool Differs(const Vector3& a, const Vector3& b) { return a.x != b.x || a.y != b.y || a.z != b.z; }

void PlaceRecord(ObjectData* o, const Vector3& position) {
  o->transform.position = position;
  o->transform.angles = {};
  model::UpdateObjectWorldMatrix(o);
}

// The records in the order both passes walk them: the camera's body first
// (number -1), then the objects in the order they were added.
struct Participants {
  ObjectData* cameraBody = nullptr;
  camera::CameraData* camera = nullptr;  // the body's camera while it takes part
  ObjectTable table;

  int32_t count() const { return table.inUseCount + 1; }
  // The record at place k (0 the camera's body) and its number; null for an
  // empty slot.
  ObjectData* at(int32_t k, int32_t* number) const {
    if (k == 0) {
      *number = kCameraBody;
      return cameraBody;
    }
    const int32_t n = table.inUse[k - 1];
    *number = n;
    return n >= 0 && n < table.arraySize ? table.objects[n] : nullptr;
  }
};

// The camera is looked up by number every frame, so a deleted camera is
// never read: its deletion ends the camera's automatic collision.
Participants Gather() {
  CollisionState& s = Collision();
  Participants p;
  p.table = InUseObjects();
  p.cameraBody = s.cameraRecord.get();
  ObjectData* body = p.cameraBody;
  if (body && body->bounds.collisionOn && AutomaticResponse(body) > 0) {
    p.camera = camera::GetCameraData(s.cameraNumber);
    if (p.camera == nullptr) {
      body->bounds.collisionOn = 0;
      AutomaticResponse(body) = 0;
    }
  }
  return p;
}

}  // namespace

int32_t SetAutomaticObjectCollision(ObjectData* object, float radius, int32_t response) {
  if (radius > 0.0f) SetObjectRadius(object, radius);
  object->transform.oldPosition = object->transform.position;
  AutomaticResponse(object) = response + 1;
  PushOutFlag(object) = 1;
  return response + 1;
}

void SetAutomaticCameraCollision(int32_t camera, float radius, int32_t response, int32_t staticOnly) {
  if (camera < 0 || camera > kMaxResourceNumber) {
    SetRunTimeError(errors::kCameraNumberIllegal);
    return;
  }
  camera::CameraData* c = camera::GetCameraData(camera);
  if (c == nullptr) {
    SetRunTimeError(errors::kCameraNotExist);
    return;
  }
  CollisionState& s = Collision();
  s.staticOnly = staticOnly;
  s.cameraNumber = camera;
  // A fresh body; its scale stays 1 so that its box has the size given.
  s.cameraRecord = std::make_unique<ObjectData>();
  ObjectData* body = s.cameraRecord.get();
  model::CollisionData& b = body->bounds;
  b.collisionRadius = radius;
  b.boundsMin = {-radius, -radius * kCameraHeightFactor, -radius};
  b.boundsMax = {radius, radius * kCameraHeightFactor, radius};
  b.boundsCentre = {};
  b.collisionOn = 1;
  b.collisionMode = 2;
  AxisAligned(body) = 1;
  AutomaticResponse(body) = response + 1;
  PushOutFlag(body) = 0;
  body->visible = 0;
  PlaceRecord(body, c->position);
  body->transform.oldPosition = c->position;
  s.lastCameraPosition = c->position;
}

void StoreAutomaticCollisionPositions() {
  CollisionState& s = Collision();
  if (!s.systemOn) return;
  const Participants p = Gather();
  for (int32_t k = 0; k < p.count(); ++k) {
    int32_t number = 0;
    ObjectData* r = p.at(k, &number);
    if (r == nullptr) continue;
    model::ObjectTransformData& t = r->transform;
    if (r->bounds.collisionOn && AutomaticResponse(r) > 0) {
      MovedFlag(r) = 0;
      if (number == kCameraBody && p.camera) {
        PlaceRecord(r, p.camera->position);
        s.lastCameraPosition = p.camera->position;
      }
    }
    t.oldPosition = t.position;
    t.oldAngles = t.angles;
    t.oldFreeRotationMatrix = t.freeRotationMatrix;
  }
  s.positionsStored = 1;
}

void CorrectAutomaticCollisions() {
  CollisionState& s = Collision();
  if (!s.systemOn || !s.positionsStored) return;
  s.positionsStored = 0;
  const Participants p = Gather();
  for (int32_t k = 0; k < p.count(); ++k) {
    int32_t moverNumber = 0;
    ObjectData* m = p.at(k, &moverNumber);
    if (m == nullptr || !m->bounds.collisionOn || AutomaticResponse(m) <= 0) continue;
    model::ObjectTransformData& t = m->transform;
    const bool isCamera = moverNumber == kCameraBody;
    if (isCamera) {
      PlaceRecord(m, p.camera->position);
      if (Differs(t.position, s.lastCameraPosition)) MovedFlag(m) = 1;
    }
    if (MovedFlag(m) != 1) continue;
    for (int32_t j = 0; j < p.count(); ++j) {
      int32_t otherNumber = 0;
      ObjectData* o = p.at(j, &otherNumber);
      if (o == nullptr) continue;
      if (isCamera && s.staticOnly == 1 && Differs(o->transform.position, o->transform.oldPosition)) continue;
      if (o == m || !o->bounds.collisionOn) continue;
      if (ObjectCollision(moverNumber, m, otherNumber, o) <= 0) continue;
      if (s.pushValid == 1 && AutomaticResponse(m) == 1) {
        t.position = t.position - s.push;
      } else {
        t.position = t.oldPosition;
      }
      const Vector3 turn = t.angles - t.oldAngles;
      if (std::fabs(turn.x) + std::fabs(turn.y) + std::fabs(turn.z) > 0.0f && m->bounds.collisionMode != 1) {
        t.angles = t.oldAngles;
        t.freeRotationMatrix = t.oldFreeRotationMatrix;
        UpdateObjectDirections(m);
        CentreValid(m) = 0;
      }
      s.pushValid = 1;
      // The next contact is tested (and the frame drawn) from the corrected
      // place.
      model::UpdateObjectWorldMatrix(m);
      if (isCamera) {
        camera::CameraData* c = camera::GetCameraData(s.cameraNumber);
        if (c) {
          c->position = t.position;
          camera::UpdateCameraView();
        }
      }
    }
  }
}

}  // namespace engine::objects
