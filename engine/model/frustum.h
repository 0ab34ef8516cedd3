// The global clipping-plane table: set 0 the current camera's frustum, sets
// 1..19 narrower frusta through portals. Tests are conservative: they reject
// only what lies wholly behind one plane.
#pragma once

#include <cstdint>

#include "platform/gfxutil/maths.h"

namespace engine::model {

using platform::gfx::Matrix;
using platform::gfx::Vector3;
using platform::gfxutil::Plane;

inline constexpr int kFrustumSets = 20;
inline constexpr int kFrustumPlanes = 6;

using FrustumPlaneSet = Plane[kFrustumPlanes];
extern Plane FrustumPlaneTable[kFrustumSets][kFrustumPlanes];
extern Vector3 FrustumPointTable[kFrustumSets][kFrustumPlanes];

// Set 0 from the device's view and projection transforms; far 0 keeps the
// projection's far plane. False when there is no device.
bool BuildViewFrustum(float far);
// Set 0 from given view and projection matrices.
bool BuildViewFrustum(const Matrix& view, const Matrix& projection, float far);
// Set n (1..19) through a portal seen from eye; false for another n.
bool BuildPortalFrustum(int32_t n, const Vector3& eye, const Vector3& c0, const Vector3& c1, const Vector3& c2,
                        const Vector3& c3, bool nested);

bool IsPointInFrustum(float x, float y, float z);
bool IsPointInFrustumSides(const Plane* planes, const Vector3& point);
bool IsCubeInFrustum(float x, float y, float z, float halfSize);
bool IsBoxInFrustumSet(int32_t n, float x, float y, float z, float hx, float hy, float hz);
bool IsBoxInFrustum(float x, float y, float z, float hx, float hy, float hz);
bool IsSphereInFrustum(float x, float y, float z, float radius);
bool IsSphereInFrustumSets(int32_t lastSet, float x, float y, float z, float radius);
bool IsTriangleInFrustum(const Plane* planes, const Vector3& a, const Vector3& b, const Vector3& c);

}  // namespace engine::model
