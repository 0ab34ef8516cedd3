// Collision of 3D objects: each object's collision settings, the contact
// queries between objects and between limbs, and the segment test against an
// object's triangles. A pair is tested by the two objects' modes: spheres,
// boxes (the default) or polygons; anything against a polygon object is
// tested against that object's triangles. Every sphere or box test that finds
// contact leaves the push-out vector that automatic collision subtracts.
//
// Commands that take a record get it after the caller's object-number check;
// the contact queries take numbers and check them themselves.
#pragma once

#include <cstdint>

#include "engine/model/object_data.h"

namespace engine::objects {

// ---- Settings -----------------------------------------------------------------------
void SetObjectCollisionOn(model::ObjectData* object);
// Also ends the object's automatic collision.
void SetObjectCollisionOff(model::ObjectData* object);
// The object's own collision box: the bounds become the corners given;
// rotated 1 makes the box turn with the object.
void MakeObjectCollisionBox(model::ObjectData* object, float minX, float minY, float minZ, float maxX, float maxY,
                            float maxZ, int32_t rotated);
// The object is no longer a box collider; its bounds stay as they were set.
void DeleteObjectCollisionBox(model::ObjectData* object);
void SetObjectCollisionToSpheres(model::ObjectData* object);
void SetObjectCollisionToBoxes(model::ObjectData* object);
void SetObjectCollisionToPolygons(model::ObjectData* object);
// The collision radius becomes radius, whatever its value; a radius above 0
// also makes the bounds the cube of that radius about the origin, 0 or less
// leaves the bounds and makes the object never culled.
void SetObjectRadius(model::ObjectData* object, float radius);
// (The commands of the call layer over these record forms are in
// object_matrices.h.)
/// \addtogroup objects_collision
/// A pair of objects is tested by their collision modes: spheres, boxes (the
/// default for most primitives) or polygons; anything against a polygon
/// object is tested against its triangles. Object numbers record
/// ObjectNumberIllegal (7006) or ObjectNotExist (7008) and the query then
/// gives 0.
/// @{

/// Turns the collision queries on again (on at start).
void EnableCollisionSystem();
/// Turns the collision queries off: ObjectCollision then answers 0.
void DisableCollisionSystem();

// ---- Queries ------------------------------------------------------------------------
/// With another object: 1 when the two touch, else 0. With other 0: the
/// number of the last object touched (in the order objects were made), else
/// 0; the push-out vector (CollisionPushX..Z) then holds the largest push
/// of each axis over all contacts. Takes instances; 0 while the collision
/// system is off or either object has its collision off or is excluded.
int32_t ObjectCollision(int32_t object, int32_t other);
/// As ObjectCollision, but answers only when a contact begins: once per
/// contact, 0 again until it has ended. Instances are refused (0, nothing
/// recorded). The object keeps one remembered answer, shared with
/// LimbContactBegins.
int32_t ObjectContactBegins(int32_t object, int32_t other);
/// Tests the limbs' boxes (limb or otherLimb -1: any limb): -1 without
/// contact; with otherLimb -1 the number of the other object's first limb
/// touched (0 for its root), else 1. Limbs without a mesh never touch, and
/// limb numbers are not checked: one the object lacks gives -1. Takes
/// instances; 0 for a bad object number.
int32_t LimbContact(int32_t object, int32_t limb, int32_t other, int32_t otherLimb);
/// As LimbContact, but -1 while the answer repeats the one before. Gives -1
/// (not 0) for a bad object number, and refuses instances (-1).
int32_t LimbContactBegins(int32_t object, int32_t limb, int32_t other, int32_t otherLimb);
// The distance from (x1, y1, z1) along the segment to the nearest triangle
// of the object it crosses, 0.0 when none; a hit fills the ray results and
// the checklist (limb, vertices, corners, hit point).
float IntersectObject(model::ObjectData* object, float x1, float y1, float z1, float x2, float y2, float z2);
float ObjectBoundsRadius(model::ObjectData* object);
// The bounds centre as turned and scaled with the object.
float CollisionCentreOffsetX(model::ObjectData* object);
float CollisionCentreOffsetY(model::ObjectData* object);
float CollisionCentreOffsetZ(model::ObjectData* object);
// After a universe slide its movement; otherwise the last static-box
// push-out.
float GetCollisionResultX();
float GetCollisionResultY();
float GetCollisionResultZ();
/// 1 when the last universe slide with a contact (UniverseSlideCommand)
/// met a floor (a face turned more up than sideways), else 0; 0 after a
/// slide whose box held no triangle.
int32_t CollisionOnFloor();
/// The number of floats of triangles the last universe slide with a contact
/// gathered (nine per triangle); 0 after a slide whose box held none.
int32_t CollisionGatheredCount();
/// The hit value of the mesh the last universe slide or ray struck.
int32_t CollisionHitMesh();

/// @}

// ---- Operations the other object areas call -----------------------------------------
/// The pair or against-all test behind ObjectCollision for records the
/// caller has checked (for the engine's other modules); b null tests
/// against every collision object; numberA may be -1 (the camera's body).
int32_t ObjectCollision(int32_t numberA, model::ObjectData* a, int32_t numberB, model::ObjectData* b);
// Brings the rotated centre offset up to date (rebuilding the bounds first
// when the limbs changed them).
void UpdateObjectCollisionCentre(model::ObjectData* object);
// The segment test: true on a hit, with distance the world distance from
// start to the nearest triangle.
bool IntersectObject(model::ObjectData* object, const model::Vector3& start, const model::Vector3& end,
                     float* distance);
// Copies the ray results into the checklist: nine rows.
void FillCoreResultList();
// Zeroes the result of the last universe slide (the module's set-up).
void ClearSlidingCollisionResult();

}  // namespace engine::objects
