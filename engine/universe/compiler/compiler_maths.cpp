/*
 * Supplies the geometry tests the tree compiler rests on: growing and comparing boxes, making
 * planes, and sorting points, segments and polygons by side. A plane is a unit normal and a
 * distance d, with Dot(p, normal) = d for points on it; kOnPlane sets how far off a point may be
 * and still count as on it. Polygon and segment tests reduce to ClassifyPoint, so they share that
 * tolerance.
 */
#include "engine/universe/compiler/compiler_maths.h"

#include <cstring>
#include <utility>

namespace engine::compiler {

namespace {

// Stride is in bytes and the position must be the first three floats of each record: index 2 with
// stride 32 reads from byte 64. Copying the bytes puts no alignment demand on the caller's array.
CompilerVector3 PointAt(const void* points, int index, int stride) {
  float xyz[3];
  std::memcpy(xyz, static_cast<const uint8_t*>(points) + static_cast<size_t>(index) * static_cast<size_t>(stride),
              sizeof xyz);
  return {xyz[0], xyz[1], xyz[2]};
}

}  // namespace

float DistanceToPlane(const CompilerVector3& p, const CompilerPlane& plane) { return plane.Distance(p); }

bool IsSameFacing(const CompilerVector3& n, const CompilerPlane& plane) { return NearlyEqual(n, plane.normal, 0.1f); }

// Gives a distance only if the foot of the perpendicular falls inside the segment, more or less a
// tolerance from its ends; otherwise 99999, not the distance to the nearer end. From (0,0,0) to
// (10,0,0), the point (4,3,0) gives 3 and (12,3,0) gives 99999.
float DistanceToSegment(const CompilerVector3& p, const CompilerVector3& a, const CompilerVector3& b) {
  const CompilerVector3 w = Normalised(b - a);
  const float t = Dot(w, p - a);
  if (t < kOnPlane || t > (b - a).Length() - kOnPlane) return 99999.0f;
  return (p - (a + w * t)).Length();
}

// Expands the 4x4 determinant along its missing row, giving a vector perpendicular to all three
// inputs, or zero when they are linearly dependent. The x, y and z axes give (0,0,0,-1).
CompilerVector4 Cross(const CompilerVector4& a, const CompilerVector4& b, const CompilerVector4& c) {
  const float c1 = b.z * c.w - b.w * c.z, c2 = b.y * c.w - b.w * c.y, c3 = b.y * c.z - b.z * c.y;
  const float c4 = b.x * c.w - b.w * c.x, c5 = b.x * c.z - b.z * c.x, c6 = b.x * c.y - b.y * c.x;
  return {a.y * c1 - a.z * c2 + a.w * c3, -(a.x * c1 - a.z * c4 + a.w * c5), a.x * c2 - a.y * c4 + a.w * c6,
          -(a.x * c3 - a.y * c5 + a.z * c6)};
}

// Both ends are tested independently, since the first point put into an inverted box has to set
// min and max alike.
void CompilerBox::AddPoint(const CompilerVector3& p) {
  if (min.x > p.x) min.x = p.x;
  if (min.y > p.y) min.y = p.y;
  if (min.z > p.z) min.z = p.z;
  if (max.x < p.x) max.x = p.x;
  if (max.y < p.y) max.y = p.y;
  if (max.z < p.z) max.z = p.z;
}

// A null array returns before the reset and keeps the old box, whereas a count of 0 with reset
// leaves it empty.
void CompilerBox::AddPoints(const void* points, int count, int stride, bool reset) {
  if (points == nullptr) return;
  if (reset) SetEmpty();
  for (int i = 0; i < count; ++i) AddPoint(PointAt(points, i, stride));
}

// Both boxes grow by t, so a gap of up to twice t passes: with t 0.1, a box ending at 1 meets one
// starting at 1.15 but not one starting at 1.25.
bool CompilerBox::BoxesOverlap(const CompilerBox& other, const CompilerVector3& t) const {
  return other.max.x + t.x >= min.x - t.x && other.min.x - t.x <= max.x + t.x && other.max.y + t.y >= min.y - t.y &&
         other.min.y - t.y <= max.y + t.y && other.max.z + t.z >= min.z - t.z && other.min.z - t.z <= max.z + t.z;
}

bool CompilerBox::Overlaps(const CompilerBox& other) const {
  return other.max.x >= min.x && other.min.x <= max.x && other.max.y >= min.y && other.min.y <= max.y &&
         other.max.z >= min.z && other.min.z <= max.z;
}

void CompilerBox::OrderCorners() {
  float* lo[3] = {&min.x, &min.y, &min.z};
  float* hi[3] = {&max.x, &max.y, &max.z};
  for (int axis = 0; axis < 3; ++axis)
    if (*lo[axis] > *hi[axis]) std::swap(*lo[axis], *hi[axis]);
}

bool CompilerBox::Contains(const CompilerVector3& p, const CompilerVector3& t) const {
  return min.x - t.x <= p.x && p.x <= max.x + t.x && min.y - t.y <= p.y && p.y <= max.y + t.y && min.z - t.z <= p.z &&
         p.z <= max.z + t.z;
}

CompilerPlane CompilerPlane::FromNormalPoint(const CompilerVector3& n, const CompilerVector3& p) {
  CompilerPlane plane;
  plane.normal = Normalised(n);
  plane.d = Dot(p, plane.normal);
  return plane;
}

// Only n is normalised; d must already be measured along the unit normal. With n (0,0,2) and d 10
// the plane is z = 10, not z = 5.
CompilerPlane CompilerPlane::FromNormalDistance(const CompilerVector3& n, float d) {
  CompilerPlane plane;
  plane.normal = Normalised(n);
  plane.d = d;
  return plane;
}

// The normals point outwards, so the inside of the box lies behind all six planes. For face 2 of a
// box with min.x 1, d is -1, and a point at x = 3 has distance -3 + 1 = -2. An index outside 0 to
// 5 gives a default plane.
CompilerPlane CompilerPlane::FromBoxFace(const CompilerBox& box, int face) {
  static const CompilerVector3 kNormals[6] = {{0, 1, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
  // Faces 0, 3 and 5 pass through the maximum corner, 1, 2 and 4 through the
  // minimum.
  static const bool kThroughMax[6] = {true, false, false, true, false, true};
  CompilerPlane plane;
  if (face < 0 || face > 5) return plane;
  plane.normal = kNormals[face];
  plane.d = Dot(kThroughMax[face] ? box.max : box.min, plane.normal);
  return plane;
}

int CompilerPlane::ClassifyPoint(const CompilerVector3& p, float* distance) const {
  const float s = Dot(p, normal) - d;
  if (distance) *distance = s;
  if (s > kOnPlane) return kFront;
  if (s < -kOnPlane) return kBack;
  return kOn;
}

int CompilerPlane::ClassifyPolygon(const void* points, int count, int stride) const {
  int front = 0, back = 0, on = 0;
  for (int i = 0; i < count; ++i) {
    switch (ClassifyPoint(PointAt(points, i, stride))) {
      case kFront: ++front; break;
      case kBack: ++back; break;
      default: ++on; break;
    }
  }
  // This test has to come first, or a coplanar polygon, having no front points, would be reported
  // as behind. Points on the plane do not vote otherwise: two on and two in front give kFront. A
  // count of 0 gives kOn.
  if (on == count) return kOn;
  if (front == 0) return kBack;
  if (back == 0) return kFront;
  return kSpanning;
}

int CompilerPlane::ClassifySegment(const CompilerVector3& a, const CompilerVector3& b) const {
  const CompilerVector3 points[2] = {a, b};
  return ClassifyPolygon(points, 2, sizeof(CompilerVector3));
}

// The denominator is the segment's extent along the normal, so very short segments are refused as
// well as parallel ones. For plane z = 5 and a segment from z = 2 to z = 8, s is 3 / 6 = 0.5. Hits
// at either end count, and the outputs are written only on success.
bool CompilerPlane::IntersectSegment(const CompilerVector3& a, const CompilerVector3& b, CompilerVector3* point,
                                     float* t) const {
  const CompilerVector3 dir = b - a;
  const float denominator = Dot(dir, normal);
  if (std::fabs(denominator) < kOnPlane) return false;
  const float s = Dot(normal * d - a, normal) / denominator;
  if (s < 0.0f || s > 1.0f) return false;
  if (point) *point = a + dir * s;
  if (t) *t = s;
  return true;
}

}  // namespace engine::compiler
