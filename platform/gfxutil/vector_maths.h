// Vector and matrix maths of the vector commands, in Direct3D's conventions,
// single precision: points are row vectors multiplied on the left of a
// matrix, the translation is in row 4, and angles are in radians. Every
// routine returns its result by value, so a result may replace an operand.
#pragma once

#include "platform/gfx/gfx_types.h"

namespace platform::gfxutil {

using gfx::Matrix;
using gfx::Vector3;
using gfx::Vector4;
using gfx::Viewport;

struct Vector2 {
  float x = 0, y = 0;
};

// ---- Vectors ------------------------------------------------------------------
// a + f (b - a) + g (c - a)
Vector2 BaryCentric(const Vector2& a, const Vector2& b, const Vector2& c, float f, float g);
Vector3 BaryCentric(const Vector3& a, const Vector3& b, const Vector3& c, float f, float g);
Vector4 BaryCentric(const Vector4& a, const Vector4& b, const Vector4& c, float f, float g);
// The Catmull-Rom spline through a, b, c, d at s: b at s = 0, c at s = 1.
Vector2 CatmullRom(const Vector2& a, const Vector2& b, const Vector2& c, const Vector2& d, float s);
Vector3 CatmullRom(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, float s);
Vector4 CatmullRom(const Vector4& a, const Vector4& b, const Vector4& c, const Vector4& d, float s);
// The Hermite spline from position p1 with tangent t1 to p2 with tangent t2.
Vector2 Hermite(const Vector2& p1, const Vector2& t1, const Vector2& p2, const Vector2& t2, float s);
Vector3 Hermite(const Vector3& p1, const Vector3& t1, const Vector3& p2, const Vector3& t2, float s);
Vector4 Hermite(const Vector4& p1, const Vector4& t1, const Vector4& p2, const Vector4& t2, float s);
// v / |v|; a zero vector stays zero.
Vector2 Normalize(const Vector2& v);
Vector3 Normalize(const Vector3& v);
Vector4 Normalize(const Vector4& v);
float Dot(const Vector3& a, const Vector3& b);
Vector3 Cross(const Vector3& a, const Vector3& b);

// (x, y, 0, 1) or (x, y, z, 1) times m, divided by the resulting w.
Vector2 TransformCoord(const Vector2& v, const Matrix& m);
Vector3 TransformCoord(const Vector3& v, const Matrix& m);
// The direction times the upper 3 x 3 of m.
Vector3 TransformNormal(const Vector3& v, const Matrix& m);
Vector4 Transform(const Vector4& v, const Matrix& m);
// The point through world, view and projection to the viewport: x and y in
// pixels (y down), z in the viewport's depth range.
Vector3 Project(const Vector3& v, const Viewport& viewport, const Matrix& projection, const Matrix& view,
                const Matrix& world);

// ---- Matrices -----------------------------------------------------------------
Matrix Identity();
Matrix Multiply(const Matrix& a, const Matrix& b);
Matrix Transpose(const Matrix& m);
// The inverse into out and the determinant; a singular matrix (determinant 0)
// leaves out unchanged.
float Inverse(const Matrix& m, Matrix* out);
Matrix LookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up);
Matrix LookAtRH(const Vector3& eye, const Vector3& at, const Vector3& up);
Matrix OrthoLH(float width, float height, float zNear, float zFar);
Matrix OrthoRH(float width, float height, float zNear, float zFar);
Matrix PerspectiveLH(float width, float height, float zNear, float zFar);
Matrix PerspectiveRH(float width, float height, float zNear, float zFar);
Matrix PerspectiveFovLH(float fovY, float aspect, float zNear, float zFar);
Matrix PerspectiveFovRH(float fovY, float aspect, float zNear, float zFar);
// Reflection in the plane a x + b y + c z + d = 0 (normalised first).
Matrix Reflect(float a, float b, float c, float d);
Matrix RotationAxis(const Vector3& axis, float angle);
Matrix RotationX(float angle);
Matrix RotationY(float angle);
Matrix RotationZ(float angle);
// Roll about z, then pitch about x, then yaw about y.
Matrix RotationYawPitchRoll(float yaw, float pitch, float roll);
Matrix Scaling(float x, float y, float z);
Matrix Translation(float x, float y, float z);

}  // namespace platform::gfxutil
