// Ellipsoid collide-and-slide: an ellipsoid moves from a start point toward an
// end point through a set of triangles and slides along whatever it touches,
// the way a walking character slides along walls and over floors. Positions,
// motion and triangles are scaled so that the ellipsoid becomes a unit
// sphere; the sphere is swept against each triangle's plane, corners and
// edges, stopped a very close distance before the nearest contact, and the
// rest of the motion is projected onto the sliding plane, at most six levels
// deep.
//
// The settings and the working packet are one set for the program: one move
// at a time.
#pragma once

#include <cstdint>

#include "platform/gfxutil/maths.h"

namespace engine::sliding {

using platform::gfx::Vector3;
using platform::gfxutil::operator+;
using platform::gfxutil::operator-;
using platform::gfxutil::operator*;

// A plane through a point: signed distance of q = normal . q + constant.
struct SlidingPlane {
  Vector3 normal;
  float constant = 0;
  Vector3 origin;

  static SlidingPlane FromPoints(const Vector3& p1, const Vector3& p2, const Vector3& p3);
  static SlidingPlane FromOriginNormal(const Vector3& origin, const Vector3& normal);
  float SignedDistance(const Vector3& q) const;
  bool IsFacing(const Vector3& direction) const;
};

// The working state of one move, in the sphere's space.
struct SlidingCollisionPacket {
  Vector3 radii{1, 1, 1};
  Vector3 basePoint;
  Vector3 velocity;
  Vector3 normalizedVelocity;
  float velocityLength = 0;
  uint8_t found = 0;
  float nearestDistance = 0;
  Vector3 intersectionPoint;
  int32_t hitMarker = -1;
};

// What SlideMove gives back: the final position in the caller's space.
struct SlideRecord {
  uint8_t contact = 0;
  Vector3 finalPosition;
  int32_t hitIndex = -1;
  uint8_t floor = 0;
};

// The outcome of MoveSlidingCollision with a contact, in world units.
struct SlideOutcome {
  Vector3 finalPosition;
  Vector3 movement;     // final position - start
  int32_t hitId = 0;    // the id of the hit triangle when one was named
  uint8_t hitIdValid = 0;
  uint8_t floor = 0;
};

// ---- Settings --------------------------------------------------------------------
void SetSlideGravityPass(uint8_t on);
void SetSlideBackfaceCull(uint8_t on);
void SetSlideResponse(uint8_t on);
void SetSlideUnitsPerMetre(float units);
void SetSlideGravity(const Vector3& gravity);
void SetSlideRadii(const Vector3& radii);
// Triangle i has its corners at floats 9i, 9i + gap + 3 and 9i + 2 gap + 6;
// ids (may be null) give the id of each triangle.
void SetSlideTriangles(int32_t count, const float* floats, int32_t gap, const int32_t* ids);

// The settings a static-world slide uses: no gravity pass, both faces
// collide, sliding response, 200 units per metre, no gravity, the triangles.
void InitSlidingCollision(int32_t count, const float* floats, const int32_t* ids);

// How many triangles the sweeps have tested since the program started (one
// per triangle of the set at each step of a move).
int64_t TriangleSweepCount();

// ---- Moves --------------------------------------------------------------------------
// Moves the ellipsoid of radii (rx, ry * heightFactor, rz) from start to end
// through the triangle set (already divided by the radii); 1 on contact with
// *outcome filled, 0 otherwise (*outcome untouched).
int32_t MoveSlidingCollision(const Vector3& start, const Vector3& end, const Vector3& radii, float heightFactor,
                             SlideOutcome* outcome);
SlideRecord SlideMove(const Vector3& position, const Vector3& velocity);
Vector3 SlideStep(const Vector3& position, const Vector3& velocity);
void SweepTriangles();
void SweepEllipsoidTriangle(SlidingCollisionPacket* packet, const Vector3& p1, const Vector3& p2, const Vector3& p3);
bool SmallestRootInRange(float a, float b, float c, float maximum, float* root);
bool IsPointInTriangle(const Vector3& point, const Vector3& p1, const Vector3& p2, const Vector3& p3);

}  // namespace engine::sliding
