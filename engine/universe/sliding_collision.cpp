/*
 * Moves an ellipsoid through a triangle list and slides it along what it hits. Dividing by the
 * radii turns the ellipsoid into a unit sphere. SlideMove runs SlideStep, which sweeps the whole
 * list at each level, takes the nearest contact from a shared packet and carries the leftover
 * motion along the contact plane. Settings, packet, depth and record are globals, so two moves
 * must not overlap. The settings and triangles must be in place before a move.
 */
#include "engine/universe/sliding_collision.h"

#include <bit>
#include <cmath>

namespace engine::sliding {

namespace gu = platform::gfxutil;

namespace {

struct Settings {
  uint8_t gravityPass = 0;
  uint8_t backfaceCull = 0;
  uint8_t response = 1;
  float unitsPerMetre = 200.0f;
  Vector3 gravity;
  Vector3 radii{1, 1, 1};
  int32_t triangleCount = 0;
  const float* triangles = nullptr;
  int32_t gap = 0;
  const int32_t* ids = nullptr;
};

Settings g_settings;
SlidingCollisionPacket g_packet;
int32_t g_depth = 0;
// Index of the nearest triangle, -1 for no hit, or -2 for a nearer hit found after a floor in the
// same sweep.
int32_t g_hitIndex = -1;
uint8_t g_floor = 0;
SlideRecord g_record;
int64_t g_sweeps = 0;

Vector3 Divide(const Vector3& a, const Vector3& b) { return {a.x / b.x, a.y / b.y, a.z / b.z}; }
Vector3 Multiply(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float SquaredLength(const Vector3& a) { return Dot(a, a); }
float Length(const Vector3& a) { return std::sqrt(SquaredLength(a)); }
Vector3 Normalised(const Vector3& a) {
  const float length = Length(a);
  // A zero vector stays zero, so no motion and degenerate triangles cause no division by zero.
  return length > 0.0f ? a * (1.0f / length) : Vector3{};
}

}  // namespace

SlidingPlane SlidingPlane::FromPoints(const Vector3& p1, const Vector3& p2, const Vector3& p3) {
  return FromOriginNormal(p1, Normalised(gu::Vec3Cross(p2 - p1, p3 - p1)));
}

SlidingPlane SlidingPlane::FromOriginNormal(const Vector3& origin, const Vector3& normal) {
  SlidingPlane plane;
  plane.origin = origin;
  plane.normal = normal;
  plane.constant = -Dot(normal, origin);
  return plane;
}

float SlidingPlane::SignedDistance(const Vector3& q) const { return Dot(normal, q) + constant; }
bool SlidingPlane::IsFacing(const Vector3& direction) const { return Dot(normal, direction) <= 0.0f; }

void SetSlideGravityPass(uint8_t on) { g_settings.gravityPass = on; }
void SetSlideBackfaceCull(uint8_t on) { g_settings.backfaceCull = on; }
void SetSlideResponse(uint8_t on) { g_settings.response = on; }
void SetSlideUnitsPerMetre(float units) { g_settings.unitsPerMetre = units; }
void SetSlideGravity(const Vector3& gravity) { g_settings.gravity = gravity; }
void SetSlideRadii(const Vector3& radii) { g_settings.radii = radii; }
void SetSlideTriangles(int32_t count, const float* floats, int32_t gap, const int32_t* ids) {
  // A null array gives a count of 0, so the sweep never reads it. Only the pointers are kept: both
  // arrays must outlive the moves that use them.
  g_settings.triangleCount = floats != nullptr && count > 0 ? count : 0;
  g_settings.triangles = floats;
  g_settings.gap = gap;
  g_settings.ids = ids;
}

int64_t TriangleSweepCount() { return g_sweeps; }

// The radii are not reset here and keep their last value.
void InitSlidingCollision(int32_t count, const float* floats, const int32_t* ids) {
  SetSlideGravityPass(0);
  SetSlideBackfaceCull(0);
  SetSlideResponse(1);
  SetSlideUnitsPerMetre(200.0f);
  SetSlideGravity({});
  SetSlideTriangles(count, floats, 0, ids);
}

int32_t MoveSlidingCollision(const Vector3& start, const Vector3& end, const Vector3& radii, float heightFactor,
                             SlideOutcome* outcome) {
  const Vector3 s = Divide(start, radii), e = Divide(end, radii);
  // This replaces any radii set earlier. SlideMove divides by them again, so the y radius is
  // radii.y * heightFactor. The sweep divides the triangles by these values alone, so they must
  // already be stored divided by radii.
  g_settings.radii = {1.0f, heightFactor, 1.0f};
  const SlideRecord record = SlideMove(s, e - s);
  if (!record.contact) return 0;
  if (outcome != nullptr) {
    outcome->finalPosition = Multiply(record.finalPosition, radii);
    outcome->movement = outcome->finalPosition - Multiply(s, radii);
    outcome->hitIdValid = 0;
    // The negative markers -1 and -2 fail this test and leave the id invalid.
    if (record.hitIndex >= 0 && record.hitIndex < g_settings.triangleCount && g_settings.ids != nullptr) {
      outcome->hitId = g_settings.ids[record.hitIndex];
      outcome->hitIdValid = 1;
    }
    outcome->floor = record.floor;
  }
  return 1;
}

SlideRecord SlideMove(const Vector3& position, const Vector3& velocity) {
  g_record = SlideRecord{};
  const Vector3 q = Divide(position, g_settings.radii), w = Divide(velocity, g_settings.radii);
  g_depth = 0;
  Vector3 final = SlideStep(q, w);
  if (g_settings.gravityPass) {
    // Back to level 0, so that gravity gets its full number of levels and a hit in this pass
    // overwrites the recorded contact. Without a hit the first pass's contact stays.
    g_depth = 0;
    final = SlideStep(final, Divide(g_settings.gravity, g_settings.radii));
  }
  g_record.finalPosition = Multiply(final, g_settings.radii);
  return g_record;
}

Vector3 SlideStep(const Vector3& position, const Vector3& velocity) {
  // Iterative form of the recursion: each level slides the remaining motion.
  Vector3 p = position, v = velocity;
  // A gap kept between sphere and surface: 200 units per metre give 2 * 0.005 = 0.01, in sphere
  // space.
  const float veryClose = (g_settings.unitsPerMetre / 100.0f) * 0.005f;
  for (;;) {
    // Levels 0 to 5 sweep, six at most; motion still left after that is dropped.
    if (g_depth > 5) return p;
    SlidingCollisionPacket& k = g_packet;
    k.velocity = v;
    k.normalizedVelocity = Normalised(v);
    k.velocityLength = Length(v);
    k.basePoint = p;
    k.nearestDistance = 10000000.0f;
    k.found = 0;
    g_hitIndex = -1;
    g_floor = 0;
    SweepTriangles();
    if (!k.found) return p + v;
    const Vector3 destination = p + v;
    Vector3 newBase = p;
    // Stop short of the contact: at distance 0.5 with a gap of 0.01 the sphere advances 0.49. The
    // contact point moves back by the same gap, so the sphere still touches it. When already
    // closer than the gap, the sphere stays put.
    if (k.nearestDistance >= veryClose) {
      const Vector3 V = Normalised(v) * (k.nearestDistance - veryClose);
      if (Length(V) != 0.0f) {
        newBase = k.basePoint + V;
        k.intersectionPoint = k.intersectionPoint - Normalised(V) * veryClose;
      }
    }
    if (g_depth == 0) {
      g_record.contact = 1;
      g_record.hitIndex = g_hitIndex;
      g_record.floor = g_floor;
    }
    if (!g_settings.response) return newBase;
    // The sliding plane is tangent to the sphere at the contact, so its normal runs from contact
    // to centre, which also works for edges and corners.
    const SlidingPlane plane =
        SlidingPlane::FromOriginNormal(k.intersectionPoint, Normalised(newBase - k.intersectionPoint));
    // Taking away the signed distance drops the destination onto the plane, leaving only the
    // motion along it.
    const Vector3 newDestination = destination - plane.normal * plane.SignedDistance(destination);
    const Vector3 newVelocity = newDestination - k.intersectionPoint;
    if (Length(newVelocity) < veryClose) return newBase;
    ++g_depth;
    p = newBase;
    v = newVelocity;
  }
}

void SweepTriangles() {
  const Settings& s = g_settings;
  g_sweeps += s.triangleCount > 0 ? s.triangleCount : 0;
  for (int32_t i = 0; i < s.triangleCount; ++i) {
    const float* t = s.triangles + 9 * i;
    const Vector3 p1 = Divide({t[0], t[1], t[2]}, s.radii);
    const float* b = t + s.gap + 3;
    const Vector3 p2 = Divide({b[0], b[1], b[2]}, s.radii);
    const float* c = t + 2 * s.gap + 6;
    const Vector3 p3 = Divide({c[0], c[1], c[2]}, s.radii);
    // The triangle test changes this to -2 only when the triangle becomes the nearest so far.
    g_packet.hitMarker = -1;
    SweepEllipsoidTriangle(&g_packet, p1, p2, p3);
    if (g_packet.hitMarker != -2) continue;
    if (!g_floor) g_hitIndex = i;
    else g_hitIndex = -2;
    // The normal is that of the scaled triangle and depends on the order of its corners.
    if (SlidingPlane::FromPoints(p1, p2, p3).normal.y > 0.5f) g_floor = 1;
  }
}

void SweepEllipsoidTriangle(SlidingCollisionPacket* packet, const Vector3& p1, const Vector3& p2, const Vector3& p3) {
  SlidingCollisionPacket& k = *packet;
  const SlidingPlane plane = SlidingPlane::FromPoints(p1, p2, p3);
  if (g_settings.backfaceCull && !plane.IsFacing(k.normalizedVelocity)) return;
  const float d = plane.SignedDistance(k.basePoint);
  const float nv = Dot(plane.normal, k.velocity);
  bool embedded = false;
  float t0 = 0, t1 = 0;
  // Motion parallel to the plane has no single time of touching, so within one radius only corners
  // and edges are tested. A degenerate triangle has a zero normal and also comes this way.
  if (nv == 0.0f) {
    if (std::fabs(d) >= 1.0f) return;
    embedded = true;
  } else {
    // Times at which the centre is one radius from the plane. With d = 3 and nv = -4 they are 1
    // and 0.5, swapped to 0.5 and 1: first touch halfway through the motion.
    t0 = (-1.0f - d) / nv;
    t1 = (1.0f - d) / nv;
    if (t0 > t1) std::swap(t0, t1);
    if (t0 > 1.0f || t1 < 0.0f) return;
    t0 = t0 < 0.0f ? 0.0f : (t0 > 1.0f ? 1.0f : t0);
  }
  float t = 1.0f;
  bool contact = false;
  Vector3 point;
  if (!embedded) {
    const Vector3 planePoint = k.basePoint - plane.normal + k.velocity * t0;
    if (IsPointInTriangle(planePoint, p1, p2, p3)) {
      contact = true;
      t = t0;
      point = planePoint;
    }
  }
  // A hit inside the face comes no later than one on its border, so corners and edges matter only
  // without it.
  if (!contact) {
    const float a = SquaredLength(k.velocity);
    float root = 0;
    for (const Vector3* p : {&p1, &p2, &p3}) {
      const float b = 2.0f * Dot(k.velocity, k.basePoint - *p);
      const float c = SquaredLength(*p - k.basePoint) - 1.0f;
      // Passing t as the limit means each accepted root must be earlier than the last.
      if (SmallestRootInRange(a, b, c, t, &root)) {
        t = root;
        contact = true;
        point = *p;
      }
    }
    const Vector3* edges[3][2] = {{&p1, &p2}, {&p2, &p3}, {&p3, &p1}};
    for (const auto& e : edges) {
      const Vector3 edge = *e[1] - *e[0];
      const Vector3 g = *e[0] - k.basePoint;
      const float edge2 = SquaredLength(edge), ev = Dot(edge, k.velocity), eg = Dot(edge, g);
      // The quadratic treats the edge as an endless line. An edge of zero length makes A zero,
      // which is refused before the division by edge2.
      const float A = edge2 * -a + ev * ev;
      const float B = edge2 * 2.0f * Dot(k.velocity, g) - 2.0f * ev * eg;
      const float C = edge2 * (1.0f - SquaredLength(g)) + eg * eg;
      if (SmallestRootInRange(A, B, C, t, &root)) {
        // Where along the edge the contact lies, 0 at its first corner and 1 at its second;
        // outside that range the line is hit but not the edge.
        const float f = (ev * root - eg) / edge2;
        if (f >= 0.0f && f <= 1.0f) {
          t = root;
          contact = true;
          point = *e[0] + edge * f;
        }
      }
    }
  }
  if (!contact) return;
  const float distance = t * k.velocityLength;
  // On a tie the earlier triangle stays.
  if (distance < k.nearestDistance) {
    k.nearestDistance = distance;
    k.intersectionPoint = point;
    k.found = 1;
    k.hitMarker = -2;
  }
}

bool SmallestRootInRange(float a, float b, float c, float maximum, float* root) {
  const float determinant = b * b - 4.0f * a * c;
  // A zero a would divide by zero below; on failure root is left untouched.
  if (determinant < 0.0f || a == 0.0f) return false;
  const float sq = std::sqrt(determinant);
  float r1 = (-b - sq) / (2.0f * a), r2 = (-b + sq) / (2.0f * a);
  // A negative a reverses the order of the roots.
  if (r1 > r2) std::swap(r1, r2);
  // Both limits are excluded. Roots 1 and 2 with maximum 1.5 give 1; roots -0.5 and 0.4 give 0.4.
  if (r1 > 0.0f && r1 < maximum) {
    *root = r1;
    return true;
  }
  if (r2 > 0.0f && r2 < maximum) {
    *root = r2;
    return true;
  }
  return false;
}

bool IsPointInTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c) {
  const Vector3 e1 = b - a, e2 = c - a;
  const float A = Dot(e1, e1), B = Dot(e1, e2), C = Dot(e2, e2);
  const Vector3 g = p - a;
  const float d = Dot(g, e1), e = Dot(g, e2);
  // x and y are barycentric weights scaled by A * C - B * B, and z is negative while their sum is
  // below that. For corners (0,0,0), (1,0,0), (0,1,0) and p (0.25,0.25,0), x = y = 0.25 and z =
  // -0.5: inside. Distance from the plane is ignored.
  const float x = d * C - e * B, y = e * A - d * B, z = x + y - (A * C - B * B);
  const uint32_t zb = std::bit_cast<uint32_t>(z), xb = std::bit_cast<uint32_t>(x), yb = std::bit_cast<uint32_t>(y);
  // Tests the sign bits: z must be negative, x and y not. A point exactly on the edge from b to c
  // has z = 0 and counts as outside.
  return ((zb & ~(xb | yb)) & 0x80000000u) != 0;
}

}  // namespace engine::sliding
