/*
 * Vector, matrix, quaternion, plane and ray maths for 3D work, as free functions that keep no
 * state between calls. Points are row vectors multiplied from the left, so translation sits in row
 * 3 and in a product the left matrix acts first; the rotation, projection and reflection builders
 * follow this layout. Axis rotations go through a quaternion before they become a matrix, and
 * plane building rests on the vector helpers. Normalising degenerate input yields an empty value
 * instead of a division by zero, and the inverse and the ray test report failure through their
 * bool result.
 */
#include "platform/gfxutil/maths.h"

#include <cmath>

namespace platform::gfxutil {

float Vec3Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vector3 Vec3Cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Vec3Length(const Vector3& v) { return std::sqrt(Vec3Dot(v, v)); }

// Also gives the empty vector when the squares overflow or underflow in float: a component of 1e20
// squares past the float range, so the length is infinite and the test below catches it.
Vector3 Vec3Normalize(const Vector3& v) {
  const float length = Vec3Length(v);
  if (length == 0.0f || !std::isfinite(length)) return {};
  return v * (1.0f / length);
}

Vector4 Vec3Transform(const Vector3& v, const Matrix& m) {
  const auto& e = m.m;
  return {
      v.x * e[0][0] + v.y * e[1][0] + v.z * e[2][0] + e[3][0], v.x * e[0][1] + v.y * e[1][1] + v.z * e[2][1] + e[3][1],
      v.x * e[0][2] + v.y * e[1][2] + v.z * e[2][2] + e[3][2], v.x * e[0][3] + v.y * e[1][3] + v.z * e[2][3] + e[3][3]};
}

// Treats v as a point with w = 1 and divides by the resulting w, as a projection needs. When w is
// exactly 0 the undivided coordinates come back, so the caller cannot tell that case from a normal
// result.
Vector3 Vec3TransformCoord(const Vector3& v, const Matrix& m) {
  const Vector4 r = Vec3Transform(v, m);
  if (r.w == 0.0f) return {r.x, r.y, r.z};
  const float inv = 1.0f / r.w;
  return {r.x * inv, r.y * inv, r.z * inv};
}

// Leaves out row 3, so translation has no effect on a direction. The result is not renormalised,
// and under non-uniform scale a surface normal stays perpendicular only if the caller passes the
// inverse transpose.
Vector3 Vec3TransformNormal(const Vector3& v, const Matrix& m) {
  const auto& e = m.m;
  return {v.x * e[0][0] + v.y * e[1][0] + v.z * e[2][0], v.x * e[0][1] + v.y * e[1][1] + v.z * e[2][1],
          v.x * e[0][2] + v.y * e[1][2] + v.z * e[2][2]};
}

// The curve runs from v1 at s = 0 to v2 at s = 1; v0 and v3 only shape the tangents. With values
// 0, 1, 4, 9 and s = 0.5 the sum is 0.5 * (2 + 2 + 0.5 + 0) = 2.25.
Vector3 Vec3CatmullRom(const Vector3& v0, const Vector3& v1, const Vector3& v2, const Vector3& v3, float s) {
  const float s2 = s * s, s3 = s2 * s;
  auto one = [&](float p0, float p1, float p2, float p3) {
    return 0.5f * (2.0f * p1 + (p2 - p0) * s + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * s2 +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * s3);
  };
  return {one(v0.x, v1.x, v2.x, v3.x), one(v0.y, v1.y, v2.y, v3.y), one(v0.z, v1.z, v2.z, v3.z)};
}

Matrix MatrixIdentity() {
  Matrix m;
  // Only the diagonal is written, so the other cells must already be zero from Matrix's own
  // default initialisation. Other builders here lean on the same rule.
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// Exact comparison without tolerance: a matrix that is identity only up to rounding, such as a
// rotation by a full turn, gives false.
bool IsIdentity(const Matrix& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (m.m[r][c] != (r == c ? 1.0f : 0.0f)) return false;
  return true;
}

Matrix MatrixMultiply(const Matrix& a, const Matrix& b) {
  Matrix out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
  return out;
}

Matrix MatrixTranspose(const Matrix& m) {
  Matrix out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out.m[r][c] = m.m[c][r];
  return out;
}

bool MatrixInverse(Matrix* out, float* determinant, const Matrix& matrix) {
  // Cofactor expansion, in double so that near-singular matrices keep their
  // digits; the result is stored in single precision.
  double a[16], inv[16];
  // Working from a copy lets out point at the input matrix.
  for (int i = 0; i < 16; ++i) a[i] = matrix.m[i / 4][i % 4];
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
           a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
            a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
           a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] -
           a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] +
           a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] -
           a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] +
            a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] -
            a[8] * a[2] * a[5];
  // Row 0 of the input times column 0 of the cofactor table gives the determinant, so the inv
  // entries must be complete but not yet divided.
  const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  // Written before the singular test, so the caller gets it on failure too, while out stays
  // untouched. A tiny determinant can round to 0 here although the inverse succeeds: a scale of
  // 1e-20 on three axes gives 1e-60. Go by the return value.
  if (determinant) *determinant = static_cast<float>(det);
  if (det == 0.0 || !std::isfinite(det)) return false;
  if (out) {
    for (int i = 0; i < 16; ++i) out->m[i / 4][i % 4] = static_cast<float>(inv[i] / det);
  }
  return true;
}

// Row 1 is the image of the Y axis: a quarter turn sends Y to Z. Likewise the Y rotation sends Z
// to X and the Z rotation sends X to Y.
Matrix MatrixRotationX(float radians) {
  Matrix m = MatrixIdentity();
  const float c = std::cos(radians), s = std::sin(radians);
  m.m[1][1] = c;
  m.m[1][2] = s;
  m.m[2][1] = -s;
  m.m[2][2] = c;
  return m;
}

Matrix MatrixRotationY(float radians) {
  Matrix m = MatrixIdentity();
  const float c = std::cos(radians), s = std::sin(radians);
  m.m[0][0] = c;
  m.m[0][2] = -s;
  m.m[2][0] = s;
  m.m[2][2] = c;
  return m;
}

Matrix MatrixRotationZ(float radians) {
  Matrix m = MatrixIdentity();
  const float c = std::cos(radians), s = std::sin(radians);
  m.m[0][0] = c;
  m.m[0][1] = s;
  m.m[1][0] = -s;
  m.m[1][1] = c;
  return m;
}

// A zero-length axis leaves x, y and z of the quaternion at 0, which gives the identity matrix for
// any finite angle.
Matrix MatrixRotationAxis(const Vector3& axis, float radians) {
  return MatrixRotationQuaternion(QuaternionRotationAxis(axis, radians));
}

// Expects a unit quaternion; other lengths bring in scale and skew. A quarter turn about Z is (0,
// 0, 0.7071, 0.7071), which gives m[0][0] = 0 and m[0][1] = 1, matching MatrixRotationZ.
Matrix MatrixRotationQuaternion(const Quaternion& q) {
  Matrix m = MatrixIdentity();
  m.m[0][0] = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
  m.m[0][1] = 2.0f * (q.x * q.y + q.z * q.w);
  m.m[0][2] = 2.0f * (q.x * q.z - q.y * q.w);
  m.m[1][0] = 2.0f * (q.x * q.y - q.z * q.w);
  m.m[1][1] = 1.0f - 2.0f * (q.x * q.x + q.z * q.z);
  m.m[1][2] = 2.0f * (q.y * q.z + q.x * q.w);
  m.m[2][0] = 2.0f * (q.x * q.z + q.y * q.w);
  m.m[2][1] = 2.0f * (q.y * q.z - q.x * q.w);
  m.m[2][2] = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
  return m;
}

Matrix MatrixScaling(float x, float y, float z) {
  Matrix m;
  m.m[0][0] = x;
  m.m[1][1] = y;
  m.m[2][2] = z;
  m.m[3][3] = 1.0f;
  return m;
}

Matrix MatrixTranslation(float x, float y, float z) {
  Matrix m = MatrixIdentity();
  m.m[3][0] = x;
  m.m[3][1] = y;
  m.m[3][2] = z;
  return m;
}

// Maps view depth zn to 0 and zf to 1 after the divide by w, which m[2][3] sets to the view depth.
// With zn = 1 and zf = 101 the terms are 1.01 and -1.01, so z = 101 gives 101 / 101 = 1. zn and zf
// must differ, and aspect and fovy must not be 0.
Matrix MatrixPerspectiveFovLH(float fovy, float aspect, float zn, float zf) {
  Matrix m;
  const float yScale = 1.0f / std::tan(fovy * 0.5f);
  m.m[0][0] = yScale / aspect;
  m.m[1][1] = yScale;
  m.m[2][2] = zf / (zf - zn);
  m.m[2][3] = 1.0f;
  m.m[3][2] = -zn * zf / (zf - zn);
  return m;
}

Matrix MatrixReflect(const Plane& plane) {
  const Plane p = PlaneNormalize(plane);
  Matrix m;
  const float n[4] = {p.a, p.b, p.c, p.d};
  // Row 3 carries the plane offset as a translation. For the plane y = 2, (0, 1, 0, -2), m[1][1]
  // is -1 and m[3][1] is 4, so y = 5 lands on -1.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) m.m[r][c] = (r == c ? 1.0f : 0.0f) - 2.0f * n[r] * n[c];
  m.m[3][3] = 1.0f;
  return m;
}

Quaternion QuaternionRotationAxis(const Vector3& axis, float radians) {
  const Vector3 n = Vec3Normalize(axis);
  const float s = std::sin(radians * 0.5f);
  return {n.x * s, n.y * s, n.z * s, std::cos(radians * 0.5f)};
}

// The product applies a first and then b, the same order as MatrixMultiply on the two rotation
// matrices.
Quaternion QuaternionMultiply(const Quaternion& a, const Quaternion& b) {
  return {b.w * a.x + b.x * a.w + b.y * a.z - b.z * a.y, b.w * a.y - b.x * a.z + b.y * a.w + b.z * a.x,
          b.w * a.z + b.x * a.y - b.y * a.x + b.z * a.w, b.w * a.w - b.x * a.x - b.y * a.y - b.z * a.z};
}

Quaternion QuaternionSlerp(const Quaternion& a, const Quaternion& b, float t) {
  float cosine = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  float sign = 1.0f;
  // q and -q are the same rotation, so a negative cosine flips b's weight to take the shorter arc.
  // At t = 1 the result may therefore be -b.
  if (cosine < 0.0f) {
    cosine = -cosine;
    sign = -1.0f;
  }
  float wa = 1.0f - t, wb = t;
  // For nearly equal inputs the plain linear weights stay, because sin(theta) nears 0 and a cosine
  // rounded above 1 would make acos return NaN.
  if (1.0f - cosine > 0.001f) {
    const float theta = std::acos(cosine);
    const float inv = 1.0f / std::sin(theta);
    wa = std::sin((1.0f - t) * theta) * inv;
    wb = std::sin(t * theta) * inv;
  }
  wb *= sign;
  return {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
}

Plane PlaneFromPointNormal(const Vector3& point, const Vector3& normal) {
  return {normal.x, normal.y, normal.z, -Vec3Dot(point, normal)};
}

// The point order sets the side the normal faces: the origin, (1, 0, 0) and (0, 1, 0) give +Z, and
// swapping the last two gives -Z. Collinear points give a zero normal.
Plane PlaneFromPoints(const Vector3& p1, const Vector3& p2, const Vector3& p3) {
  return PlaneFromPointNormal(p1, Vec3Normalize(Vec3Cross(p2 - p1, p3 - p1)));
}

Plane PlaneNormalize(const Plane& p) {
  const float length = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
  if (length == 0.0f || !std::isfinite(length)) return {};
  const float inv = 1.0f / length;
  return {p.a * inv, p.b * inv, p.c * inv, p.d * inv};
}

// This is a signed distance only for a unit normal; otherwise it is scaled by the normal's length.
// Positive means the side the normal points to.
float PlaneDotCoord(const Plane& p, const Vector3& v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }

// Multiplies by m as given. To move a plane along with points transformed by M, pass the inverse
// transpose of M.
Plane PlaneTransform(const Plane& p, const Matrix& m) {
  const auto& e = m.m;
  return {p.a * e[0][0] + p.b * e[1][0] + p.c * e[2][0] + p.d * e[3][0],
          p.a * e[0][1] + p.b * e[1][1] + p.c * e[2][1] + p.d * e[3][1],
          p.a * e[0][2] + p.b * e[1][2] + p.c * e[2][2] + p.d * e[3][2],
          p.a * e[0][3] + p.b * e[1][3] + p.c * e[2][3] + p.d * e[3][3]};
}

bool IntersectTri(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& origin,
                  const Vector3& direction, float* u, float* v, float* distance) {
  const Vector3 e1 = p1 - p0, e2 = p2 - p0;
  const Vector3 p = Vec3Cross(direction, e2);
  const float det = Vec3Dot(e1, p);
  // Near-zero det means the ray runs almost parallel to the triangle. Its sign is ignored, so both
  // faces are hit. The value grows with the edge lengths and the direction's length, so very small
  // triangles fall under the limit as well.
  if (std::fabs(det) < 1e-12f) return false;
  const float inv = 1.0f / det;
  const Vector3 t = origin - p0;
  // A hair of tolerance, so that a ray along the shared edge of two
  // triangles hits one of them despite rounding.
  constexpr float kEdge = 1e-6f;
  const float bu = Vec3Dot(t, p) * inv;
  if (bu < -kEdge || bu > 1.0f + kEdge) return false;
  const Vector3 q = Vec3Cross(t, e1);
  const float bv = Vec3Dot(direction, q) * inv;
  if (bv < -kEdge || bu + bv > 1.0f + kEdge) return false;
  // Measured in lengths of direction: a plane 2 units ahead gives 2 for a unit direction and 1 for
  // one of length 2.
  const float d = Vec3Dot(e2, q) * inv;
  if (d < 0.0f) return false;
  // The hit point is p0 + u * e1 + v * e2. The outputs are written only on a hit, and the
  // tolerance allows u or v slightly below 0.
  if (u) *u = bu;
  if (v) *v = bv;
  if (distance) *distance = d;
  return true;
}

}  // namespace platform::gfxutil
