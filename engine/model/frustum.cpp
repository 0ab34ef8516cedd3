/*
 * Turns the camera's matrices, or an eye point and four portal corners, into sets of six planes,
 * and tests points, boxes, spheres and triangles against them. Set 0 is the camera's view and
 * higher sets belong to portals. The tests take a negative distance as outside. Set 0 must be
 * built before a portal set, which copies its plane 1, and a nested portal also reads the set
 * below its own.
 */
#include "engine/model/frustum.h"

#include <cmath>

#include "engine/display/display_setup.h"

namespace engine::model {

using namespace platform::gfxutil;

Plane FrustumPlaneTable[kFrustumSets][kFrustumPlanes];
Vector3 FrustumPointTable[kFrustumSets][kFrustumPlanes];

namespace {

float Distance(const Plane& p, float x, float y, float z) { return p.a * x + p.b * y + p.c * z + p.d; }

// True when all eight corners of the box lie below limit for one plane.
bool BoxBehindOnePlane(const Plane* planes, float x, float y, float z, float hx, float hy, float hz, float limit) {
  // A box beyond an edge of the frustum may lie behind no single plane and still pass, so the test
  // errs towards visible. The bits of corner choose the signs: 5 gives +hx, -hy, +hz.
  for (int p = 0; p < kFrustumPlanes; ++p) {
    bool allBehind = true;
    for (int corner = 0; corner < 8 && allBehind; ++corner) {
      const float cx = x + ((corner & 1) ? hx : -hx);
      const float cy = y + ((corner & 2) ? hy : -hy);
      const float cz = z + ((corner & 4) ? hz : -hz);
      allBehind = Distance(planes[p], cx, cy, cz) < limit;
    }
    if (allBehind) return true;
  }
  return false;
}

}  // namespace

bool BuildViewFrustum(float far) {
  platform::gfx::Device* device = engine::display::GetDirect3DDevice();
  if (device == nullptr) return false;
  Matrix view, projection;
  if (device->GetTransform(platform::gfx::D3DTS_VIEW, &view) != platform::gfx::D3D_OK ||
      device->GetTransform(platform::gfx::D3DTS_PROJECTION, &projection) != platform::gfx::D3D_OK)
    return false;
  return BuildViewFrustum(view, projection, far);
}

bool BuildViewFrustum(const Matrix& view, const Matrix& projection, float far) {
  Matrix p = projection;
  // The near distance is recovered from the projection to rebuild its depth terms for another far
  // distance: near 1 and far 101 give 1.01 and -1.01. Zero keeps the projection's own far plane,
  // and far equal to near would divide by zero.
  if (far != 0.0f && p.m[2][2] != 0.0f) {
    const float n = -p.m[3][2] / p.m[2][2];
    if (far != n) {
      p.m[2][2] = far / (far - n);
      p.m[3][2] = -n * far / (far - n);
    }
  }
  const Matrix m = view * p;
  // Mij of the formulas is m.m[i-1][j-1].
  auto e = [&](int i, int j) { return m.m[i - 1][j - 1]; };
  Plane* s = FrustumPlaneTable[0];
  // Points are row vectors, so clip x, y, z and w come from columns 1 to 4. Plane 0 keeps z >= -w
  // and plane 1 z <= w; 2 and 3 bound x, 4 and 5 bound y.
  s[0] = {e(1, 3) + e(1, 4), e(2, 3) + e(2, 4), e(3, 3) + e(3, 4), e(4, 3) + e(4, 4)};
  s[1] = {e(1, 4) - e(1, 3), e(2, 4) - e(2, 3), e(3, 4) - e(3, 3), e(4, 4) - e(4, 3)};
  s[2] = {e(1, 1) + e(1, 4), e(2, 1) + e(2, 4), e(3, 1) + e(3, 4), e(4, 1) + e(4, 4)};
  s[3] = {e(1, 4) - e(1, 1), e(2, 4) - e(2, 1), e(3, 4) - e(3, 1), e(4, 4) - e(4, 1)};
  s[4] = {e(1, 4) - e(1, 2), e(2, 4) - e(2, 2), e(3, 4) - e(3, 2), e(4, 4) - e(4, 2)};
  s[5] = {e(1, 2) + e(1, 4), e(2, 2) + e(2, 4), e(3, 2) + e(3, 4), e(4, 2) + e(4, 4)};
  // Gives distances in world units, which the radius and margin comparisons rely on.
  for (int i = 0; i < kFrustumPlanes; ++i) s[i] = PlaneNormalize(s[i]);
  return true;
}

bool BuildPortalFrustum(int32_t n, const Vector3& eye, const Vector3& c0, const Vector3& c1, const Vector3& c2,
                        const Vector3& c3, bool nested) {
  if (n < 1 || n >= kFrustumSets) return false;
  Plane* s = FrustumPlaneTable[n];
  Vector3* points = FrustumPointTable[n];
  s[0] = PlaneFromPoints(c0, c1, c2);
  points[0] = c0;
  s[1] = FrustumPlaneTable[0][1];
  points[1] = {};
  // Each side plane holds the eye and one portal edge, so the corners must be passed in order
  // round the portal.
  s[2] = PlaneFromPoints(eye, c1, c2);
  points[2] = c1;
  s[3] = PlaneFromPoints(eye, c3, c0);
  points[3] = c3;
  s[4] = PlaneFromPoints(eye, c0, c1);
  points[4] = c0;
  s[5] = PlaneFromPoints(eye, c2, c3);
  points[5] = c2;
  if (n >= 2 || nested) {
    const Plane* parent = FrustumPlaneTable[n - 1];
    for (int i : {0, 2, 3, 4, 5}) {
      const float d = Distance(parent[i], points[i].x, points[i].y, points[i].z);
      // trunc(-0.9) is not below zero but trunc(-1.2) is -1, so the parent's plane takes over only
      // when the corner lies at least one unit outside it.
      if (std::trunc(d) < 0.0f) s[i] = parent[i];
    }
  }
  return true;
}

bool IsPointInFrustum(float x, float y, float z) {
  for (const Plane& p : FrustumPlaneTable[0])
    if (Distance(p, x, y, z) < 0.0f) return false;
  return true;
}

// Starts at 2, leaving out the two depth planes.
bool IsPointInFrustumSides(const Plane* planes, const Vector3& point) {
  for (int i = 2; i < kFrustumPlanes; ++i)
    if (Distance(planes[i], point.x, point.y, point.z) < 0.0f) return false;
  return true;
}

bool IsCubeInFrustum(float x, float y, float z, float h) {
  return !BoxBehindOnePlane(FrustumPlaneTable[0], x, y, z, h, h, h, 0.0f);
}

bool IsBoxInFrustumSet(int32_t n, float x, float y, float z, float hx, float hy, float hz) {
  // An unknown set rejects nothing.
  if (n < 0 || n >= kFrustumSets) return true;
  return !BoxBehindOnePlane(FrustumPlaneTable[n], x, y, z, hx, hy, hz, -0.01f);
}

bool IsBoxInFrustum(float x, float y, float z, float hx, float hy, float hz) {
  return IsBoxInFrustumSet(0, x, y, z, hx, hy, hz);
}

bool IsSphereInFrustum(float x, float y, float z, float r) {
  // A sphere of radius 4 is rejected only when its centre is more than 5 units outside a plane.
  for (const Plane& p : FrustumPlaneTable[0])
    if (Distance(p, x, y, z) < -1.25f * r) return false;
  return true;
}

// The sphere must pass all sets from 0 to lastSet, so each must have been built. A negative
// lastSet tests nothing and gives true.
bool IsSphereInFrustumSets(int32_t lastSet, float x, float y, float z, float r) {
  if (lastSet >= kFrustumSets) lastSet = kFrustumSets - 1;
  for (int32_t n = 0; n <= lastSet; ++n)
    for (const Plane& p : FrustumPlaneTable[n])
      if (Distance(p, x, y, z) < -r) return false;
  return true;
}

bool IsTriangleInFrustum(const Plane* planes, const Vector3& a, const Vector3& b, const Vector3& c) {
  for (int i = 0; i < kFrustumPlanes; ++i) {
    if (Distance(planes[i], a.x, a.y, a.z) < -0.01f && Distance(planes[i], b.x, b.y, b.z) < -0.01f &&
        Distance(planes[i], c.x, c.y, c.z) < -0.01f)
      return false;
  }
  return true;
}

}  // namespace engine::model
