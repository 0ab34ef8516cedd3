// Vector, matrix, quaternion and plane maths in single precision with the
// row-vector conventions of the engine's device: a point p is transformed as
// p * M, a product A * B applies A first, and the translation of a matrix
// lives in its fourth row. Rotations are left-handed as the device's are
// (a positive angle about y turns +z towards +x).
//
// The results match the helper library the engine's code was written
// against, with two differences that callers may rely on: normalising a zero
// vector gives the zero vector (never NaN), and the coordinate transform
// skips the homogeneous divide when the fourth component comes out 0.
#pragma once

#include <cstdint>

#include "platform/gfx/gfx_types.h"

namespace platform::gfxutil {

using gfx::Matrix;
using gfx::Vector3;
using gfx::Vector4;

struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;
};
// a x + b y + c z + d = 0; a point is in front when the sum is positive.
struct Plane {
  float a = 0, b = 0, c = 0, d = 0;
};

// ---- Vectors -------------------------------------------------------------
inline Vector3 operator+(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3 operator-(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3 operator*(Vector3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Vec3Dot(const Vector3& a, const Vector3& b);
Vector3 Vec3Cross(const Vector3& a, const Vector3& b);
float Vec3Length(const Vector3& v);
Vector3 Vec3Normalize(const Vector3& v);
// (x, y, z, 1) * m, divided by the resulting w.
Vector3 Vec3TransformCoord(const Vector3& v, const Matrix& m);
// (x, y, z, 0) * m: the upper 3x3 only.
Vector3 Vec3TransformNormal(const Vector3& v, const Matrix& m);
// (x, y, z, 1) * m without the divide.
Vector4 Vec3Transform(const Vector3& v, const Matrix& m);
// Catmull-Rom spline through v1 (s = 0) and v2 (s = 1), v0 and v3 the outer
// control points.
Vector3 Vec3CatmullRom(const Vector3& v0, const Vector3& v1, const Vector3& v2, const Vector3& v3, float s);

// ---- Matrices ------------------------------------------------------------
Matrix MatrixIdentity();
bool IsIdentity(const Matrix& m);
Matrix MatrixMultiply(const Matrix& a, const Matrix& b);  // a first, then b
inline Matrix operator*(const Matrix& a, const Matrix& b) { return MatrixMultiply(a, b); }
Matrix MatrixTranspose(const Matrix& m);
// False (and out untouched) when m is singular. determinant may be null.
bool MatrixInverse(Matrix* out, float* determinant, const Matrix& m);
Matrix MatrixRotationX(float radians);
Matrix MatrixRotationY(float radians);
Matrix MatrixRotationZ(float radians);
Matrix MatrixRotationAxis(const Vector3& axis, float radians);
Matrix MatrixRotationQuaternion(const Quaternion& q);
Matrix MatrixScaling(float x, float y, float z);
Matrix MatrixTranslation(float x, float y, float z);
// Left-handed perspective: depth 0 at zn, 1 at zf; fovy the vertical field
// of view in radians, aspect width / height.
Matrix MatrixPerspectiveFovLH(float fovy, float aspect, float zn, float zf);
// Mirror in the plane (normalised first).
Matrix MatrixReflect(const Plane& plane);

// ---- Quaternions ---------------------------------------------------------
Quaternion QuaternionRotationAxis(const Vector3& axis, float radians);
// The rotation of a followed by that of b (the product b a).
Quaternion QuaternionMultiply(const Quaternion& a, const Quaternion& b);
// Spherical interpolation along the shorter arc; t 0 gives a, 1 gives b.
Quaternion QuaternionSlerp(const Quaternion& a, const Quaternion& b, float t);

// ---- Planes --------------------------------------------------------------
// Through three points; the normal is normalise((p2 - p1) x (p3 - p1)).
Plane PlaneFromPoints(const Vector3& p1, const Vector3& p2, const Vector3& p3);
Plane PlaneFromPointNormal(const Vector3& point, const Vector3& normal);
Plane PlaneNormalize(const Plane& p);
float PlaneDotCoord(const Plane& p, const Vector3& v);
// (a, b, c, d) * m: m is the inverse transpose of the point transform.
Plane PlaneTransform(const Plane& p, const Matrix& m);

// ---- Intersection --------------------------------------------------------
// Ray against the triangle p0 p1 p2 (both faces). On a hit: the barycentric
// weights u of p1 and v of p2 and the distance along direction (in units of
// its length) are stored when the pointers are set.
bool IntersectTri(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& origin,
                  const Vector3& direction, float* u, float* v, float* distance);

}  // namespace platform::gfxutil
