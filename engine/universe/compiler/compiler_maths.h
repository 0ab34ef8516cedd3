// The BSP compiler's own value classes: 3- and 4-component vectors, the
// axis-aligned box and the plane, all single precision. Two tolerances
// decide every classification and split the compiler makes: kOnPlane (0.01)
// for points on a plane and near-parallel segments, kNormalise (0.00001) for
// vectors too short to normalise (they are left as they are).
#pragma once

#include <cmath>
#include <cstdint>

namespace engine::compiler {

inline constexpr float kOnPlane = 0.01f;
inline constexpr float kNormalise = 0.00001f;

// Side codes of every classification.
inline constexpr int kFront = 1, kBack = 2, kOn = 3, kSpanning = 4;

struct CompilerPlane;

struct CompilerVector3 {
  float x = 0, y = 0, z = 0;

  CompilerVector3() = default;
  CompilerVector3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

  void Clear() { x = y = z = 0; }
  void Set(float ax, float ay, float az) { x = ax, y = ay, z = az; }
  CompilerVector3& operator+=(const CompilerVector3& v) { return x += v.x, y += v.y, z += v.z, *this; }
  CompilerVector3& operator-=(const CompilerVector3& v) { return x -= v.x, y -= v.y, z -= v.z, *this; }
  CompilerVector3& operator*=(float s) { return x *= s, y *= s, z *= s, *this; }
  // Division multiplies by the float reciprocal; s = 0 is not guarded.
  CompilerVector3& operator/=(float s) { return *this *= 1.0f / s; }
  bool operator==(const CompilerVector3& v) const { return x == v.x && y == v.y && z == v.z; }
  bool operator!=(const CompilerVector3& v) const { return !(*this == v); }
  bool IsZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }
  float SquaredLength() const { return x * x + y * y + z * z; }
  float Length() const { return std::sqrt(SquaredLength()); }
  // Left unchanged when shorter than kNormalise.
  CompilerVector3& Normalise() {
    const float length = Length();
    if (std::fabs(length) < kNormalise) return *this;
    return *this *= 1.0f / length;
  }
};

inline CompilerVector3 operator+(CompilerVector3 a, const CompilerVector3& b) { return a += b; }
inline CompilerVector3 operator-(CompilerVector3 a, const CompilerVector3& b) { return a -= b; }
inline CompilerVector3 operator*(CompilerVector3 a, float s) { return a *= s; }
inline CompilerVector3 operator*(float s, CompilerVector3 a) { return a *= s; }
inline CompilerVector3 operator/(CompilerVector3 a, float s) { return a /= s; }

inline float Dot(const CompilerVector3& a, const CompilerVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline CompilerVector3 Cross(const CompilerVector3& a, const CompilerVector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline CompilerVector3 Normalised(CompilerVector3 v) { return v.Normalise(); }
inline CompilerVector3 Product(const CompilerVector3& a, const CompilerVector3& b) {
  return {a.x * b.x, a.y * b.y, a.z * b.z};
}
// Strictly within tolerance on every axis.
inline bool NearlyEqual(const CompilerVector3& a, const CompilerVector3& b, float tolerance) {
  return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance && std::fabs(a.z - b.z) < tolerance;
}
inline CompilerVector3 Lerp(const CompilerVector3& a, const CompilerVector3& b, float s) { return a + (b - a) * s; }
inline CompilerVector3 Minimum(const CompilerVector3& a, const CompilerVector3& b) {
  return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)};
}
inline CompilerVector3 Maximum(const CompilerVector3& a, const CompilerVector3& b) {
  return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
}
inline CompilerVector3 Barycentric(const CompilerVector3& a, const CompilerVector3& b, const CompilerVector3& c,
                                   float f, float g) {
  return a + (b - a) * f + (c - a) * g;
}
float DistanceToPlane(const CompilerVector3& p, const CompilerPlane& plane);
// For two unit normals of coplanar polygons: every component within 0.1.
bool IsSameFacing(const CompilerVector3& n, const CompilerPlane& plane);
// Distance from p to the segment's line; 99999.0 when p projects within
// 0.01 of either end or beyond.
float DistanceToSegment(const CompilerVector3& p, const CompilerVector3& a, const CompilerVector3& b);

struct CompilerVector4 {
  float x = 0, y = 0, z = 0, w = 0;

  CompilerVector4() = default;
  CompilerVector4(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}

  CompilerVector4& operator+=(const CompilerVector4& v) { return x += v.x, y += v.y, z += v.z, w += v.w, *this; }
  CompilerVector4& operator-=(const CompilerVector4& v) { return x -= v.x, y -= v.y, z -= v.z, w -= v.w, *this; }
  CompilerVector4& operator*=(float s) { return x *= s, y *= s, z *= s, w *= s, *this; }
  CompilerVector4& operator/=(float s) { return *this *= 1.0f / s; }
  bool operator==(const CompilerVector4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
  bool operator!=(const CompilerVector4& v) const { return !(*this == v); }
  bool IsZero() const { return x == 0.0f && y == 0.0f && z == 0.0f && w == 0.0f; }
  float SquaredLength() const { return x * x + y * y + z * z + w * w; }
  float Length() const { return std::sqrt(SquaredLength()); }
  CompilerVector4& Normalise() {
    const float length = Length();
    if (std::fabs(length) < kNormalise) return *this;
    return *this *= 1.0f / length;
  }
  // No component's absolute value above the tolerance.
  bool WithinTolerance(float tolerance) const {
    return std::fabs(x) <= tolerance && std::fabs(y) <= tolerance && std::fabs(z) <= tolerance &&
           std::fabs(w) <= tolerance;
  }
};

inline CompilerVector4 operator+(CompilerVector4 a, const CompilerVector4& b) { return a += b; }
inline CompilerVector4 operator-(CompilerVector4 a, const CompilerVector4& b) { return a -= b; }
inline CompilerVector4 operator*(CompilerVector4 a, float s) { return a *= s; }
inline CompilerVector4 operator*(float s, CompilerVector4 a) { return a *= s; }
inline CompilerVector4 operator/(CompilerVector4 a, float s) { return a /= s; }
inline float Dot(const CompilerVector4& a, const CompilerVector4& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
inline CompilerVector4 Product(const CompilerVector4& a, const CompilerVector4& b) {
  return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
}
inline CompilerVector4 Lerp(const CompilerVector4& a, const CompilerVector4& b, float s) { return a + (b - a) * s; }
inline CompilerVector4 Minimum(const CompilerVector4& a, const CompilerVector4& b) {
  return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z), std::fmin(a.w, b.w)};
}
inline CompilerVector4 Maximum(const CompilerVector4& a, const CompilerVector4& b) {
  return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z), std::fmax(a.w, b.w)};
}
inline CompilerVector4 Barycentric(const CompilerVector4& a, const CompilerVector4& b, const CompilerVector4& c,
                                   float f, float g) {
  return a + (b - a) * f + (c - a) * g;
}
// The vector orthogonal to a, b and c.
CompilerVector4 Cross(const CompilerVector4& a, const CompilerVector4& b, const CompilerVector4& c);

// The published cubic curves, for either vector type.
template <typename V>
V CatmullRom(const V& p0, const V& p1, const V& p2, const V& p3, float s) {
  const float s2 = s * s, s3 = s2 * s;
  return (p0 * (-s3 + 2.0f * s2 - s) + p1 * (3.0f * s3 - 5.0f * s2 + 2.0f) + p2 * (-3.0f * s3 + 4.0f * s2 + s) +
          p3 * (s3 - s2)) *
         0.5f;
}
template <typename V>
V Hermite(const V& p1, const V& t1, const V& p2, const V& t2, float s) {
  const float s2 = s * s, s3 = s2 * s;
  return p1 * (2.0f * s3 - 3.0f * s2 + 1.0f) + t1 * (s3 - 2.0f * s2 + s) + p2 * (-2.0f * s3 + 3.0f * s2) +
         t2 * (s3 - s2);
}

inline constexpr float kEmptyBox = 9999999.0f;

struct CompilerBox {
  CompilerVector3 min, max;

  CompilerBox() { SetEmpty(); }
  CompilerBox(const CompilerVector3& a, const CompilerVector3& b) : min(a), max(b) {}
  CompilerBox(float x0, float y0, float z0, float x1, float y1, float z1) : min(x0, y0, z0), max(x1, y1, z1) {}

  void SetEmpty() {
    min.Set(kEmptyBox, kEmptyBox, kEmptyBox);
    max.Set(-kEmptyBox, -kEmptyBox, -kEmptyBox);
  }
  // Points of x, y, z at the start of every stride bytes; null changes
  // nothing.
  void AddPoints(const void* points, int count, int stride, bool reset);
  void AddPoint(const CompilerVector3& p);
  CompilerVector3 Size() const { return max - min; }
  CompilerVector3 Centre() const { return (min + max) * 0.5f; }
  // Both boxes grown by t on every axis; touching counts.
  bool BoxesOverlap(const CompilerBox& other, const CompilerVector3& t) const;
  bool Overlaps(const CompilerBox& other) const;
  void Translate(const CompilerVector3& v) { min += v, max += v; }
  void OrderCorners();
  bool Contains(const CompilerVector3& p) const { return Contains(p, CompilerVector3()); }
  bool Contains(const CompilerVector3& p, const CompilerVector3& t) const;
};

struct CompilerPlane {
  CompilerVector3 normal;
  float d = 0;

  CompilerPlane() = default;
  static CompilerPlane FromNormalPoint(const CompilerVector3& n, const CompilerVector3& p);
  static CompilerPlane FromNormalDistance(const CompilerVector3& n, float d);
  // The plane of face 0..5 of a box (0 top, 1 bottom, 2 left, 3 right, 4
  // near, 5 far); another number gives the zero plane.
  static CompilerPlane FromBoxFace(const CompilerBox& box, int face);

  CompilerVector3 PointOnPlane() const { return normal * d; }
  float Distance(const CompilerVector3& p) const { return Dot(p, normal) - d; }
  int ClassifyPoint(const CompilerVector3& p, float* distance = nullptr) const;
  // Front, back, on or spanning over n points (x, y, z at the start of every
  // stride bytes); 3 for none.
  int ClassifyPolygon(const void* points, int count, int stride) const;
  int ClassifySegment(const CompilerVector3& a, const CompilerVector3& b) const;
  // False for a segment within 0.01 of parallel or not reaching the plane
  // (outputs untouched).
  bool IntersectSegment(const CompilerVector3& a, const CompilerVector3& b, CompilerVector3* point, float* t) const;
};

}  // namespace engine::compiler
