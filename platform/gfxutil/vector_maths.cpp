/*
 * Provides the vector and matrix commands as pure functions without shared state, partly by its
 * own formulas and partly by forwarding to maths.h. Interpolation and normalising are written once
 * as templates that treat a vector as an array of floats. Vectors are rows multiplied from the
 * left, so translation sits in the fourth row and the left factor of Multiply takes effect first.
 * The camera builders fill their matrices through two helpers, one for views and one for
 * projections, and depth runs from 0 at the near plane to 1 at the far plane.
 */
#include "platform/gfxutil/vector_maths.h"

#include "platform/gfxutil/maths.h"

#include <cmath>
#include <cstring>

namespace platform::gfxutil {

namespace {

// The vector kinds as arrays of N floats, for the component-wise formulas.
template <typename V>
constexpr int kComponents = sizeof(V) / sizeof(float);

// Works for types made of nothing but adjacent floats; an extra member or padding would be counted
// by kComponents and processed as a component.
template <typename V>
float* F(V& v) {
  return reinterpret_cast<float*>(&v);
}
template <typename V>
const float* F(const V& v) {
  return reinterpret_cast<const float*>(&v);
}

// Weights f and g pull from a towards b and c: 0, 0 gives a, 1, 0 gives b and 0, 1 gives c. With
// components 0, 10, 20 and f = 0.5, g = 0.25 the result is 5 + 5 = 10. Weights are not clamped, so
// points outside the triangle come out too.
template <typename V>
V BaryCentricOf(const V& a, const V& b, const V& c, float f, float g) {
  V r;
  for (int i = 0; i < kComponents<V>; ++i) F(r)[i] = F(a)[i] + f * (F(b)[i] - F(a)[i]) + g * (F(c)[i] - F(a)[i]);
  return r;
}

// The curve runs from b at s = 0 to c at s = 1; a and d just shape the slopes there. Components 0,
// 0, 1, 1 at s = 0.5 give 0.5 * (0.5 + 0.75 - 0.25) = 0.5.
template <typename V>
V CatmullRomOf(const V& a, const V& b, const V& c, const V& d, float s) {
  const float s2 = s * s, s3 = s2 * s;
  V r;
  for (int i = 0; i < kComponents<V>; ++i) {
    const float p0 = F(a)[i], p1 = F(b)[i], p2 = F(c)[i], p3 = F(d)[i];
    F(r)
    [i] = 0.5f * (2.0f * p1 + (p2 - p0) * s + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * s2 +
                  (3.0f * p1 - p0 - 3.0f * p2 + p3) * s3);
  }
  return r;
}

// h1 and h3 weigh the end points, h2 and h4 their tangents. At s = 0 h1 alone is 1 and the rest 0,
// at s = 1 the same holds for h3, so the curve meets both points; at s = 0.5 the weights are 0.5,
// 0.125, 0.5 and -0.125.
template <typename V>
V HermiteOf(const V& p1, const V& t1, const V& p2, const V& t2, float s) {
  const float s2 = s * s, s3 = s2 * s;
  const float h1 = 2.0f * s3 - 3.0f * s2 + 1.0f, h2 = s3 - 2.0f * s2 + s, h3 = -2.0f * s3 + 3.0f * s2, h4 = s3 - s2;
  V r;
  for (int i = 0; i < kComponents<V>; ++i) F(r)[i] = h1 * F(p1)[i] + h2 * F(t1)[i] + h3 * F(p2)[i] + h4 * F(t2)[i];
  return r;
}

template <typename V>
V NormalizeOf(const V& v) {
  float sum = 0;
  for (int i = 0; i < kComponents<V>; ++i) sum += F(v)[i] * F(v)[i];
  const float length = std::sqrt(sum);
  V r;
  // Avoids 0 / 0 by returning the default-constructed vector. An infinite component does reach the
  // division and becomes NaN, while finite ones beside it become 0.
  if (length == 0.0f) return r;
  for (int i = 0; i < kComponents<V>; ++i) F(r)[i] = F(v)[i] / length;
  return r;
}

// (v0, v1, v2, v3) times m.
void RowTimes(const float v[4], const Matrix& m, float out[4]) {
  // out must not be the same array as v, since every column reads all four inputs again.
  for (int c = 0; c < 4; ++c) out[c] = v[0] * m.m[0][c] + v[1] * m.m[1][c] + v[2] * m.m[2][c] + v[3] * m.m[3][c];
}

}  // namespace

Vector2 BaryCentric(const Vector2& a, const Vector2& b, const Vector2& c, float f, float g) {
  return BaryCentricOf(a, b, c, f, g);
}
Vector3 BaryCentric(const Vector3& a, const Vector3& b, const Vector3& c, float f, float g) {
  return BaryCentricOf(a, b, c, f, g);
}
Vector4 BaryCentric(const Vector4& a, const Vector4& b, const Vector4& c, float f, float g) {
  return BaryCentricOf(a, b, c, f, g);
}
Vector2 CatmullRom(const Vector2& a, const Vector2& b, const Vector2& c, const Vector2& d, float s) {
  return CatmullRomOf(a, b, c, d, s);
}
Vector3 CatmullRom(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, float s) {
  // Goes to maths.h, unlike the Vector2 and Vector4 forms, so a change to CatmullRomOf does not
  // reach this overload.
  return Vec3CatmullRom(a, b, c, d, s);
}
Vector4 CatmullRom(const Vector4& a, const Vector4& b, const Vector4& c, const Vector4& d, float s) {
  return CatmullRomOf(a, b, c, d, s);
}
Vector2 Hermite(const Vector2& p1, const Vector2& t1, const Vector2& p2, const Vector2& t2, float s) {
  return HermiteOf(p1, t1, p2, t2, s);
}
Vector3 Hermite(const Vector3& p1, const Vector3& t1, const Vector3& p2, const Vector3& t2, float s) {
  return HermiteOf(p1, t1, p2, t2, s);
}
Vector4 Hermite(const Vector4& p1, const Vector4& t1, const Vector4& p2, const Vector4& t2, float s) {
  return HermiteOf(p1, t1, p2, t2, s);
}
Vector2 Normalize(const Vector2& v) { return NormalizeOf(v); }
Vector3 Normalize(const Vector3& v) { return NormalizeOf(v); }
Vector4 Normalize(const Vector4& v) { return NormalizeOf(v); }

// Where the object library's routine of maths.h is the same, the vector
// commands' name forwards to it. Normalize, TransformCoord and Reflect stay
// the vector commands' own: an infinite vector, a w of 0 and a zero plane
// give other results there.
float Dot(const Vector3& a, const Vector3& b) { return Vec3Dot(a, b); }

Vector3 Cross(const Vector3& a, const Vector3& b) { return Vec3Cross(a, b); }

// The vector counts as a point with z = 0 and w = 1, so the translation row applies. The division
// by the resulting w is unchecked: a w of 0 gives infinities or NaN.
Vector2 TransformCoord(const Vector2& v, const Matrix& m) {
  const float in[4] = {v.x, v.y, 0.0f, 1.0f};
  float out[4];
  RowTimes(in, m, out);
  return {out[0] / out[3], out[1] / out[3]};
}

Vector3 TransformCoord(const Vector3& v, const Matrix& m) {
  const float in[4] = {v.x, v.y, v.z, 1.0f};
  float out[4];
  RowTimes(in, m, out);
  return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

Vector3 TransformNormal(const Vector3& v, const Matrix& m) { return Vec3TransformNormal(v, m); }

// Keeps the resulting w instead of dividing by it, so the caller can still clip or divide.
Vector4 Transform(const Vector4& v, const Matrix& m) {
  const float in[4] = {v.x, v.y, v.z, v.w};
  float out[4];
  RowTimes(in, m, out);
  return {out[0], out[1], out[2], out[3]};
}

// Takes the point through world, view and projection to the -1..1 range, then to pixels. In an 800
// by 600 viewport at 0, 0 the centre lands on 400, 300; y is flipped because screen rows count
// downwards, so p.y = 1 lands on row 0.
Vector3 Project(const Vector3& v, const Viewport& viewport, const Matrix& projection, const Matrix& view,
                const Matrix& world) {
  const Vector3 p = TransformCoord(v, Multiply(Multiply(world, view), projection));
  const float w = static_cast<float>(viewport.width), h = static_cast<float>(viewport.height);
  return {static_cast<float>(viewport.x) + (1.0f + p.x) * w / 2.0f,
          static_cast<float>(viewport.y) + (1.0f - p.y) * h / 2.0f,
          viewport.minZ + p.z * (viewport.maxZ - viewport.minZ)};
}

Matrix Identity() { return MatrixIdentity(); }

Matrix Multiply(const Matrix& a, const Matrix& b) { return MatrixMultiply(a, b); }

Matrix Transpose(const Matrix& m) { return MatrixTranspose(m); }

// A result of 0 tells the caller that there is no inverse. The condition is evaluated first, so
// determinant has been filled by the time it is returned.
float Inverse(const Matrix& m, Matrix* out) {
  float determinant = 0.0f;
  return MatrixInverse(out, &determinant, m) ? determinant : 0.0f;
}

namespace {

// The view matrix of the axes and the eye.
Matrix ViewFromAxes(const Vector3& x, const Vector3& y, const Vector3& z, const Vector3& eye) {
  // The axes stand in the columns, so a row vector times m yields its dot product with each axis.
  // The last row subtracts the eye's own products, which puts the eye at the origin.
  Matrix m = Identity();
  m.m[0][0] = x.x, m.m[0][1] = y.x, m.m[0][2] = z.x;
  m.m[1][0] = x.y, m.m[1][1] = y.y, m.m[1][2] = z.y;
  m.m[2][0] = x.z, m.m[2][1] = y.z, m.m[2][2] = z.z;
  m.m[3][0] = -Dot(x, eye), m.m[3][1] = -Dot(y, eye), m.m[3][2] = -Dot(z, eye);
  return m;
}

Vector3 Minus(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Projection with m11, m22, m33, m34 and m43 set, the rest 0.
Matrix Projection(float m11, float m22, float m33, float m34, float m43, float m44) {
  // Just six cells are written; the zeros elsewhere rely on a Matrix starting out zeroed.
  Matrix m;
  m.m[0][0] = m11, m.m[1][1] = m22, m.m[2][2] = m33, m.m[2][3] = m34, m.m[3][2] = m43, m.m[3][3] = m44;
  return m;
}

}  // namespace

// With the eye at (0, 0, -5) looking at the origin and up along y, z is (0, 0, 1) and x is (1, 0,
// 0), and the origin ends up at depth 5. Cross(z, x) needs no normalising, as both are
// perpendicular unit vectors. If up is parallel to the line of sight, the cross product is zero
// and no usable x axis results.
Matrix LookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up) {
  const Vector3 z = Normalize(Minus(at, eye));
  const Vector3 x = Normalize(Cross(up, z));
  return ViewFromAxes(x, Cross(z, x), z, eye);
}

// Here z points from the target back to the eye, so what lies in front has negative z; the
// right-handed projections below count on that.
Matrix LookAtRH(const Vector3& eye, const Vector3& at, const Vector3& up) {
  const Vector3 z = Normalize(Minus(eye, at));
  const Vector3 x = Normalize(Cross(up, z));
  return ViewFromAxes(x, Cross(z, x), z, eye);
}

// For zn = 1 and zf = 5 the depth is 0.25 * z - 0.25, which is 0 at z = 1 and 1 at z = 5. Equal
// planes or a zero width or height divide by zero.
Matrix OrthoLH(float w, float h, float zn, float zf) {
  return Projection(2 / w, 2 / h, 1 / (zf - zn), 0, zn / (zn - zf), 1);
}
Matrix OrthoRH(float w, float h, float zn, float zf) {
  return Projection(2 / w, 2 / h, 1 / (zn - zf), 0, zn / (zn - zf), 1);
}
// w and h are the view's size at the near plane. The 1 in m34 copies z into w for the later
// division: with zn = 1 and zf = 5, z = 5 gives (6.25 - 1.25) / 5 = 1.
Matrix PerspectiveLH(float w, float h, float zn, float zf) {
  return Projection(2 * zn / w, 2 * zn / h, zf / (zf - zn), 1, zn * zf / (zn - zf), 0);
}
// The -1 makes w equal to -z, which is positive for points in front of a right-handed camera.
Matrix PerspectiveRH(float w, float h, float zn, float zf) {
  return Projection(2 * zn / w, 2 * zn / h, zf / (zn - zf), -1, zn * zf / (zn - zf), 0);
}
Matrix PerspectiveFovLH(float fovY, float aspect, float zn, float zf) {
  return MatrixPerspectiveFovLH(fovY, aspect, zn, zf);
}
// fovY is the full vertical angle in radians: at 90 degrees y is 1, and an aspect of 2 halves the
// horizontal scale to 0.5.
Matrix PerspectiveFovRH(float fovY, float aspect, float zn, float zf) {
  const float y = 1.0f / std::tan(fovY / 2.0f);
  return Projection(y / aspect, y, zf / (zn - zf), -1, zn * zf / (zn - zf), 0);
}

Matrix Reflect(float a, float b, float c, float d) {
  const float length = std::sqrt(a * a + b * b + c * c);
  // d is scaled along with the normal so that the plane stays where it was. A zero normal is left
  // alone, and the loop below then subtracts nothing, which leaves the identity.
  if (length != 0.0f) a /= length, b /= length, c /= length, d /= length;
  const float n[4] = {a, b, c, d};
  Matrix m = Identity();
  // Row 3 uses d and so yields the translation. For the plane y = 2, given as (0, 1, 0, -2), y
  // becomes -y + 4, and a point at 5 moves to -1.
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 3; ++col) m.m[row][col] -= 2.0f * n[row] * n[col];
  return m;
}

// The formula holds for unit axes, hence the Normalize; the angle is in radians. A quarter turn
// about z takes (1, 0, 0) to (0, 1, 0).
Matrix RotationAxis(const Vector3& axis, float angle) {
  const Vector3 v = Normalize(axis);
  const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  Matrix m = Identity();
  m.m[0][0] = t * v.x * v.x + c, m.m[0][1] = t * v.x * v.y + s * v.z, m.m[0][2] = t * v.x * v.z - s * v.y;
  m.m[1][0] = t * v.x * v.y - s * v.z, m.m[1][1] = t * v.y * v.y + c, m.m[1][2] = t * v.y * v.z + s * v.x;
  m.m[2][0] = t * v.x * v.z + s * v.y, m.m[2][1] = t * v.y * v.z - s * v.x, m.m[2][2] = t * v.z * v.z + c;
  return m;
}

Matrix RotationX(float angle) { return MatrixRotationX(angle); }

Matrix RotationY(float angle) { return MatrixRotationY(angle); }

Matrix RotationZ(float angle) { return MatrixRotationZ(angle); }

Matrix RotationYawPitchRoll(float yaw, float pitch, float roll) {
  // Rolls about z first, then pitches about x, then yaws about y; matrix products do not commute,
  // so another order gives another orientation.
  return Multiply(Multiply(RotationZ(roll), RotationX(pitch)), RotationY(yaw));
}

Matrix Scaling(float x, float y, float z) { return MatrixScaling(x, y, z); }

Matrix Translation(float x, float y, float z) { return MatrixTranslation(x, y, z); }

}  // namespace platform::gfxutil
