// The collision area's state: one record shared by the object collision
// tests, the box tests, the static boxes and the automatic collision, and
// the names under which those read and write an object's collision fields.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/model/object_data.h"
#include "engine/model/object_manager.h"

namespace engine::objects {

using model::ObjectData;
using model::Vector3;

// What the last ray against an object's triangles (or against the universe)
// struck: the limb and the bone limb, the triangle's vertex numbers and
// corners, the hit point and two vectors only the universe's ray cast fills.
struct RayResults {
  int32_t hitLimb = 0;
  int32_t boneLimb = 0;
  int32_t vertex[3] = {};
  Vector3 corner[3];
  Vector3 hitPoint;
  Vector3 further[2];
};

// The outcome of the last ellipsoid slide through the universe, read by the
// collision result getters; the box test against static boxes clears the
// slide flag so that those getters then answer its push-out instead.
struct SlidingCollisionResult {
  uint8_t slide = 0;
  Vector3 finalPosition;
  Vector3 movement;           // final position - start
  int32_t gatheredCount = 0;  // floats of triangles gathered, nine per triangle
  int32_t hitValue = 0;
  int32_t floor = 0;
};

// A wall that is not an object: an axis-aligned box in world units.
struct StaticCollisionBox {
  Vector3 minimum, maximum;
};

struct CollisionState {
  bool systemOn = true;
  // The push-out vector of the last box or sphere test and whether it
  // belongs to that test (a polygon test leaves it as it was).
  Vector3 push;
  uint8_t pushValid = 0;
  RayResults ray;
  SlidingCollisionResult sliding;
  std::vector<StaticCollisionBox> staticBoxes;  // in order of adding
  Vector3 staticPush;
  Vector3 staticLineHit;
  // The camera's collision body: an object-shaped record outside the
  // object table, made by the first automatic camera collision.
  std::unique_ptr<ObjectData> cameraRecord;
  int32_t cameraNumber = 0;
  int32_t staticOnly = 0;
  Vector3 lastCameraPosition;
  uint8_t positionsStored = 0;
  // The work of the automatic corrections: every place a mover's search
  // looked at, in the grid's cells or in turn (the tests bound it).
  uint64_t placesLookedAt = 0;
};

CollisionState& Collision();

// Back to the state at program start: system on, no static boxes, no camera
// collision, all results zero.
void ResetCollisionState();

// The object table and its in-use list, in the order objects were added.
using ObjectTable = model::ObjectList;
ObjectTable InUseObjects();

// ---- An object's collision fields -------------------------------------------------
// Moved since the positions were last stored (the transform commands set it).
inline uint8_t& MovedFlag(ObjectData* o) { return o->bounds.moved; }
// The rotated centre offset is up to date (the transform commands that turn
// or scale clear it).
inline uint8_t& CentreValid(ObjectData* o) { return o->bounds.centreValid; }
// Tested without rotation: set by the spheres mode and an unrotated box.
inline uint8_t& AxisAligned(ObjectData* o) { return o->bounds.sphereCollision; }
// Given its own collision box.
inline uint8_t& BoxCollider(ObjectData* o) { return o->bounds.customBoxOn; }
// The memory of the contact-begins queries.
inline int32_t& LastHit(ObjectData* o) { return o->bounds.collisionWord; }
// 0 none, 1 push out, 2 or more return to the previous position.
inline int32_t& AutomaticResponse(ObjectData* o) { return o->bounds.autoCollision; }
// The box test computes a push-out vector against this object.
inline int32_t& PushOutFlag(ObjectData* o) { return o->bounds.autoCollisionFlag; }
// The object's rotation as the box tests use it: the free-flight matrix in
// free flight, else the rotations about x, y and z in that order.
model::Matrix ObjectRotation(const ObjectData* o);

inline Vector3 WorldPosition(const ObjectData* o) {
  const auto& m = o->transform.worldMatrix.m;
  return {m[3][0], m[3][1], m[3][2]};
}

}  // namespace engine::objects
