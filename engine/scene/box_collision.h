// Box collision of 3D objects: the axis-aligned test that pushes out through
// the face of entry, the oriented test by separating axes, the object test
// that chooses between them and lets a rotated box slide along the face it
// hit, the limb-box test, and the static collision boxes (walls that are not
// objects) with a box test and a stepped line test.
//
// Every object test that finds contact leaves a push-out vector: subtracting
// it from the first object's position moves it back out of the second.
#pragma once

#include <cstdint>

#include "engine/model/object_data.h"

namespace engine::objects {

// ---- Object boxes -----------------------------------------------------------------
// The object's bounds become the given corners (the bounds centre stays).
// rotated 1 makes the box turn with the object and compute no push-out
// against it; any other value keeps it axis-aligned with a push-out.
void SetObjectCollisionBox(model::ObjectData* object, float minX, float minY, float minZ, float maxX, float maxY,
                           float maxZ, int32_t rotated);

// 1 when the boxes of a and b overlap, else 0; on contact writes the
// push-out vector (axis-aligned boxes: through the face a came in by;
// otherwise the part of a's motion that crossed b's face, or the whole
// motion when sliding would not clear b).
int32_t CheckObjectCollision(model::ObjectData* a, model::ObjectData* b);
// Zeroes the push-out vector first.
int32_t CheckObjectCollisionFresh(model::ObjectData* a, model::ObjectData* b);
// Axis-aligned boxes of the scaled bounds; touching boxes do not overlap.
int32_t CheckBoxCollision(model::ObjectData* a, model::ObjectData* b);
// Oriented boxes, a placed at position; touching boxes overlap.
int32_t CheckBoxCollisionWithRotation(const model::Vector3& position, model::ObjectData* a, model::ObjectData* b);
// Two limb boxes: each box's bounds placed at its position and turned by its
// matrix (translation ignored).
int32_t CheckBoxesIntersect(const model::Vector3& position1, const model::Matrix& matrix1,
                            const model::CollisionData& bounds1, const model::Vector3& position2,
                            const model::Matrix& matrix2, const model::CollisionData& bounds2);
// 1 when no separating axis exists between the two oriented boxes (axes from
// the matrices' upper 3x3, normalised), else 0.
int32_t SeparatingAxisTest(const model::Vector3& centre1, const model::Vector3& halfExtents1,
                           const model::Matrix& matrix1, const model::Vector3& centre2,
                           const model::Vector3& halfExtents2, const model::Matrix& matrix2);

float GetCollisionPushX();
float GetCollisionPushY();
float GetCollisionPushZ();

// ---- Static collision boxes ---------------------------------------------------------
// Appends a box; returns 1.
int32_t AddStaticCollisionBox(float minX, float minY, float minZ, float maxX, float maxY, float maxZ);
void ClearStaticCollisionBoxes();
// 1 when the new box overlaps (or touches) any static box; the static
// push-out then moves the new box back out through the face the old box
// faced. Also makes the collision result getters answer that push-out.
int32_t CheckBoxAgainstStaticBoxes(float oldMinX, float oldMinY, float oldMinZ, float oldMaxX, float oldMaxY,
                                   float oldMaxZ, float newMinX, float newMinY, float newMinZ, float newMaxX,
                                   float newMaxY, float newMaxZ);
// Walks probes of the given step from (x1, y1, z1) towards (x2, y2, z2) (the
// walk's length is the larger of its x and z extents) and answers 1 when a
// probe enters a static box enlarged by radius; the hit point is then the
// last free probe before the earliest entry, else the start.
int32_t CheckLineAgainstStaticBoxes(float x1, float y1, float z1, float x2, float y2, float z2, float radius,
                                    float step);
float GetStaticPushX();
float GetStaticPushY();
float GetStaticPushZ();
float GetStaticLineHitX();
float GetStaticLineHitY();
float GetStaticLineHitZ();

// ---- Record helpers -----------------------------------------------------------------
void ClearObjectBoxCollider(model::ObjectData* object);
float ObjectCollisionRadius(model::ObjectData* object);
float ObjectBoundsCentreX(model::ObjectData* object);
float ObjectBoundsCentreY(model::ObjectData* object);
float ObjectBoundsCentreZ(model::ObjectData* object);

}  // namespace engine::objects
