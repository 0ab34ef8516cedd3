#include "engine/scene/box_collision.h"

#include <cmath>

#include "engine/model/matrices.h"
#include "engine/scene/object_collision_internal.h"
#include "platform/gfxutil/maths.h"

namespace engine::objects {

using model::CollisionData;
using model::Matrix;
namespace gu = platform::gfxutil;
using gu::operator+;
using gu::operator-;
using gu::operator*;

namespace {

// The corner search of the sliding push-out starts from this distance, the
// face search from the second.
constexpr float kCornerSearchStart = 9999.0f;
constexpr float kFaceSearchStart = 99999.0f;

float& At(Vector3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }
float At(const Vector3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }
Vector3 Times(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
Vector3 HalfExtents(const CollisionData& b) { return (b.boundsMax - b.boundsMin) * 0.5f; }
Vector3 Middle(const CollisionData& b) { return b.boundsMin + (b.boundsMax - b.boundsMin) * 0.5f; }
Vector3 Turn(const Vector3& v, const Matrix& rotation) { return gu::Vec3TransformNormal(v, rotation); }

// The inverse of a rotation; its transpose when the matrix cannot be
// inverted (a free-flight matrix is a pure rotation, so the two agree).
Matrix InverseRotation(const Matrix& rotation) {
  Matrix inverse;
  if (gu::MatrixInverse(&inverse, nullptr, rotation)) return inverse;
  return gu::MatrixTranspose(rotation);
}

// An oriented box of an object: half extents and centre of its scaled
// bounds, turned by its rotation and placed at position.
struct OrientedBox {
  Vector3 centre, halfExtents;
  Matrix rotation;
};

OrientedBox ObjectBox(ObjectData* o, const Vector3& position) {
  OrientedBox box;
  const Vector3& scale = o->transform.scale;
  box.rotation = ObjectRotation(o);
  box.halfExtents = Times(HalfExtents(o->bounds), scale);
  box.centre = position + Turn(Times(Middle(o->bounds), scale), box.rotation);
  return box;
}

// How far from its position an object's oriented box can reach: its scaled
// centre offset and half diagonal, whatever its rotation.
float BoundingReach(const ObjectData* o) {
  const Vector3& scale = o->transform.scale;
  return gu::Vec3Length(Times(Middle(o->bounds), scale)) + gu::Vec3Length(Times(HalfExtents(o->bounds), scale));
}

// The world box of an object's scaled bounds placed at position.
void WorldBox(const ObjectData* o, const Vector3& position, Vector3* minimum, Vector3* maximum) {
  *minimum = position + Times(o->bounds.boundsMin, o->transform.scale);
  *maximum = position + Times(o->bounds.boundsMax, o->transform.scale);
}

// Of six gaps between box a and box b (a's high side against b's low side
// and b's high against a's low, on x, y and z in turn) the smallest; a later
// gap must be strictly smaller.
int SmallestGap(const Vector3& aMin, const Vector3& aMax, const Vector3& bMin, const Vector3& bMax) {
  int best = 0;
  float bestGap = 0;
  for (int face = 0; face < 6; ++face) {
    const int axis = face / 2;
    const float gap =
        face % 2 == 0 ? std::fabs(At(aMax, axis) - At(bMin, axis)) : std::fabs(At(bMax, axis) - At(aMin, axis));
    if (face == 0 || gap < bestGap) {
      best = face;
      bestGap = gap;
    }
  }
  return best;
}

// Writes the one push-out component that moves box a back out of box b
// through the given face.
void PushThroughFace(int face, const Vector3& aMin, const Vector3& aMax, const Vector3& bMin, const Vector3& bMax,
                     Vector3* push) {
  const int axis = face / 2;
  At(*push, axis) = face % 2 == 0 ? At(aMax, axis) - At(bMin, axis) : At(aMin, axis) - At(bMax, axis);
}

// The push-out of a rotated box a that ran into b: the part of a's motion
// that crossed the face of b nearest to a, so that a keeps the rest and
// slides along the face; the whole motion when sliding would still overlap
// (or when no corner of a can be matched to a face of b).
Vector3 SlidingPushOut(ObjectData* a, ObjectData* b) {
  const Matrix identity = gu::MatrixIdentity();
  const Matrix rotationA = a->bounds.collisionMode == 1 ? identity : ObjectRotation(a);
  const Matrix rotationB = b->bounds.collisionMode == 1 ? identity : ObjectRotation(b);
  const Vector3 motion = a->transform.position - a->transform.oldPosition;

  // a's corner (at its previous place, on the plane of its centre) nearest
  // to b in x and z.
  Vector3 halfA = HalfExtents(a->bounds);
  halfA.x *= a->transform.scale.x;
  halfA.z *= a->transform.scale.z;
  const Vector3 reference = a->transform.oldPosition + Turn(Middle(a->bounds), rotationA);
  const Vector3 corners[4] = {
      {-halfA.x, 0, -halfA.z}, {-halfA.x, 0, halfA.z}, {halfA.x, 0, -halfA.z}, {halfA.x, 0, halfA.z}};
  const Vector3& target = b->transform.position;
  float bestDistance = kCornerSearchStart;
  bool found = false;
  Vector3 nearest;
  for (const Vector3& c : corners) {
    const Vector3 corner = reference + Turn(c, rotationA);
    const float dx = corner.x - target.x, dz = corner.z - target.z;
    const float distance = std::sqrt(dx * dx + dz * dz);
    if (distance < bestDistance) {
      bestDistance = distance;
      nearest = corner;
      found = true;
    }
  }
  // Without a corner there is no face to slide along: a goes back to where
  // it stood.
  if (!found) return motion;

  // The corner in b's box frame, and the side face of b it lies outside of
  // by the least distance.
  const Vector3& scaleB = b->transform.scale;
  const Vector3 halfB = Times(HalfExtents(b->bounds), scaleB);
  const Vector3 centreB = WorldPosition(b) + Turn(Times(Middle(b->bounds), scaleB), rotationB);
  const Matrix inverseB = InverseRotation(rotationB);
  const Vector3 v = Turn(nearest - centreB, inverseB);
  const float faceDistance[4] = {-halfB.x - v.x, v.x - halfB.x, -halfB.z - v.z, v.z - halfB.z};
  int face = 0;
  float bestFace = kFaceSearchStart;
  for (int f = 0; f < 4; ++f) {
    if (faceDistance[f] >= 0.0f && faceDistance[f] < bestFace) {
      bestFace = faceDistance[f];
      face = f;
    }
  }

  // Keep the motion along the face, give back the motion across it.
  Vector3 along = Turn(motion, inverseB);
  At(along, face < 2 ? 0 : 2) = 0.0f;
  const Vector3 slide = Turn(along, rotationB);
  const Vector3 crossed = motion - slide;
  if (CheckBoxCollisionWithRotation(a->transform.position - crossed, a, b) == 0) return crossed;
  return motion;
}

}  // namespace

Matrix ObjectRotation(const ObjectData* o) {
  const model::ObjectTransformData& t = o->transform;
  if (t.freeRotation) return t.freeRotationMatrix;
  return gu::MatrixRotationX(t.angles.x * model::kDegreesToRadians) *
         gu::MatrixRotationY(t.angles.y * model::kDegreesToRadians) *
         gu::MatrixRotationZ(t.angles.z * model::kDegreesToRadians);
}

void SetObjectCollisionBox(ObjectData* object, float minX, float minY, float minZ, float maxX, float maxY, float maxZ,
                           int32_t rotated) {
  object->bounds.boundsMin = {minX, minY, minZ};
  object->bounds.boundsMax = {maxX, maxY, maxZ};
  const uint8_t aligned = rotated == 1 ? 0 : 1;
  PushOutFlag(object) = aligned;
  AxisAligned(object) = aligned;
}

int32_t CheckObjectCollision(ObjectData* a, ObjectData* b) {
  if (AxisAligned(a) && AxisAligned(b)) return CheckBoxCollision(a, b);
  const int32_t d = CheckBoxCollisionWithRotation(WorldPosition(a), a, b);
  if (d == 0) return 0;
  Collision().push = SlidingPushOut(a, b);
  return d;
}

int32_t CheckObjectCollisionFresh(ObjectData* a, ObjectData* b) {
  Collision().push = {};
  return CheckObjectCollision(a, b);
}

int32_t CheckBoxCollision(ObjectData* a, ObjectData* b) {
  Vector3 aMin, aMax, bMin, bMax;
  WorldBox(a, a->transform.position, &aMin, &aMax);
  WorldBox(b, b->transform.position, &bMin, &bMax);
  for (int axis : {0, 2, 1}) {
    if (!(At(bMax, axis) > At(aMin, axis) && At(bMin, axis) < At(aMax, axis))) return 0;
  }
  if (PushOutFlag(b) == 1) {
    Vector3 oldAMin, oldAMax, oldBMin, oldBMax;
    WorldBox(a, a->transform.oldPosition, &oldAMin, &oldAMax);
    WorldBox(b, b->transform.oldPosition, &oldBMin, &oldBMax);
    const int face = SmallestGap(oldAMin, oldAMax, oldBMin, oldBMax);
    PushThroughFace(face, aMin, aMax, bMin, bMax, &Collision().push);
  }
  return 1;
}

int32_t CheckBoxCollisionWithRotation(const Vector3& position, ObjectData* a, ObjectData* b) {
  // Boxes whose bounding spheres are apart cannot meet, however they are
  // turned: most pairs end here, before any rotation is built. The margin
  // leaves boxes that touch within rounding to the exact test.
  const Vector3 positionB = WorldPosition(b);
  const float reach = BoundingReach(a) + BoundingReach(b);
  if (gu::Vec3Length(positionB - position) > reach * 1.001f + 1e-4f) return 0;
  const OrientedBox boxA = ObjectBox(a, position);
  const OrientedBox boxB = ObjectBox(b, positionB);
  return SeparatingAxisTest(boxA.centre, boxA.halfExtents, boxA.rotation, boxB.centre, boxB.halfExtents, boxB.rotation);
}

int32_t CheckBoxesIntersect(const Vector3& position1, const Matrix& matrix1, const CollisionData& bounds1,
                            const Vector3& position2, const Matrix& matrix2, const CollisionData& bounds2) {
  const Vector3 half1 = HalfExtents(bounds1), half2 = HalfExtents(bounds2);
  const Vector3 centre1 = position1 + Turn(bounds1.boundsMin + half1, matrix1);
  const Vector3 centre2 = position2 + Turn(bounds2.boundsMin + half2, matrix2);
  return SeparatingAxisTest(centre1, half1, matrix1, centre2, half2, matrix2);
}

int32_t SeparatingAxisTest(const Vector3& centre1, const Vector3& halfExtents1, const Matrix& matrix1,
                           const Vector3& centre2, const Vector3& halfExtents2, const Matrix& matrix2) {
  const auto axesOf = [](const Matrix& m, Vector3(&axes)[3]) {
    const Vector3 origin = gu::Vec3TransformCoord({0, 0, 0}, m);
    const Vector3 units[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i) axes[i] = gu::Vec3Normalize(gu::Vec3TransformCoord(units[i], m) - origin);
  };
  Vector3 a[3], b[3];
  axesOf(matrix1, a);
  axesOf(matrix2, b);
  const Vector3 difference = centre2 - centre1;
  const auto radius = [](const Vector3(&axes)[3], const Vector3& half, const Vector3& axis) {
    return half.x * std::fabs(gu::Vec3Dot(axes[0], axis)) + half.y * std::fabs(gu::Vec3Dot(axes[1], axis)) +
           half.z * std::fabs(gu::Vec3Dot(axes[2], axis));
  };
  // A degenerate cross product (parallel axes) is the zero vector, on which
  // nothing is ever separate.
  const auto separates = [&](const Vector3& axis) {
    return std::fabs(gu::Vec3Dot(difference, axis)) > radius(a, halfExtents1, axis) + radius(b, halfExtents2, axis);
  };
  for (const Vector3& axis : a)
    if (separates(axis)) return 0;
  for (const Vector3& axis : b)
    if (separates(axis)) return 0;
  for (const Vector3& i : a)
    for (const Vector3& j : b)
      if (separates(gu::Vec3Cross(i, j))) return 0;
  return 1;
}

float GetCollisionPushX() { return Collision().push.x; }
float GetCollisionPushY() { return Collision().push.y; }
float GetCollisionPushZ() { return Collision().push.z; }

int32_t AddStaticCollisionBox(float minX, float minY, float minZ, float maxX, float maxY, float maxZ) {
  Collision().staticBoxes.push_back({{minX, minY, minZ}, {maxX, maxY, maxZ}});
  return 1;
}

void ClearStaticCollisionBoxes() { Collision().staticBoxes.clear(); }

int32_t CheckBoxAgainstStaticBoxes(float oldMinX, float oldMinY, float oldMinZ, float oldMaxX, float oldMaxY,
                                   float oldMaxZ, float newMinX, float newMinY, float newMinZ, float newMaxX,
                                   float newMaxY, float newMaxZ) {
  CollisionState& s = Collision();
  s.sliding.slide = 0;
  s.staticPush = {};
  const Vector3 oldMin{oldMinX, oldMinY, oldMinZ}, oldMax{oldMaxX, oldMaxY, oldMaxZ};
  const Vector3 newMin{newMinX, newMinY, newMinZ}, newMax{newMaxX, newMaxY, newMaxZ};
  int32_t result = 0;
  for (const StaticCollisionBox& box : s.staticBoxes) {
    bool overlaps = true;
    for (int axis : {0, 2, 1}) {
      if (!(At(box.maximum, axis) >= At(newMin, axis) && At(box.minimum, axis) <= At(newMax, axis))) overlaps = false;
    }
    if (!overlaps) continue;
    const int face = SmallestGap(oldMin, oldMax, box.minimum, box.maximum);
    PushThroughFace(face, newMin, newMax, box.minimum, box.maximum, &s.staticPush);
    result = 1;
  }
  return result;
}

int32_t CheckLineAgainstStaticBoxes(float x1, float y1, float z1, float x2, float y2, float z2, float radius,
                                    float step) {
  CollisionState& s = Collision();
  const Vector3 start{x1, y1, z1}, end{x2, y2, z2};
  const float length = std::fmax(std::fabs(x2 - x1), std::fabs(z2 - z1));
  if (!(step > 0.0f)) step = 1.0f;
  // The walk's probe count; a walk too long to count (or not a number)
  // walks nothing rather than without end.
  const double probes = std::trunc(std::trunc(static_cast<double>(length)) / step);
  const int64_t count = probes >= 0.0 && probes < 1e9 ? static_cast<int64_t>(probes) : 0;
  Vector3 hit = start;
  int64_t bestLeft = -1;
  int32_t result = 0;
  if (count > 0) {
    const Vector3 advance = (end - start) * (step / length);
    for (const StaticCollisionBox& box : s.staticBoxes) {
      Vector3 probe = start;
      for (int64_t left = count; left > 0;) {
        probe = probe + advance;
        --left;
        const bool inside = probe.x >= box.minimum.x - radius && probe.x <= box.maximum.x + radius &&
                            probe.y >= box.minimum.y - radius && probe.y <= box.maximum.y + radius &&
                            probe.z >= box.minimum.z - radius && probe.z <= box.maximum.z + radius;
        if (!inside) continue;
        // A walk that starts inside the box does not count as hitting it.
        if (left != count - 1 && left > bestLeft) {
          bestLeft = left;
          hit = probe - advance;
          result = 1;
        }
        break;
      }
    }
  }
  s.staticLineHit = hit;
  return result;
}

float GetStaticPushX() { return Collision().staticPush.x; }
float GetStaticPushY() { return Collision().staticPush.y; }
float GetStaticPushZ() { return Collision().staticPush.z; }
float GetStaticLineHitX() { return Collision().staticLineHit.x; }
float GetStaticLineHitY() { return Collision().staticLineHit.y; }
float GetStaticLineHitZ() { return Collision().staticLineHit.z; }

void ClearObjectBoxCollider(ObjectData* object) { BoxCollider(object) = 0; }
float ObjectCollisionRadius(ObjectData* object) { return object->bounds.collisionRadius; }
float ObjectBoundsCentreX(ObjectData* object) { return object->bounds.boundsCentre.x; }
float ObjectBoundsCentreY(ObjectData* object) { return object->bounds.boundsCentre.y; }
float ObjectBoundsCentreZ(ObjectData* object) { return object->bounds.boundsCentre.z; }

}  // namespace engine::objects
