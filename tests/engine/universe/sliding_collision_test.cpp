// The ellipsoid collide-and-slide on its own: a wall, a floor, a ramp and the
// edge cases of the sweep, in the world units of a caller that stores its
// triangles divided by the radii (as the universe does).
#include "engine/universe/sliding_collision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

namespace sl = engine::sliding;
using sl::Vector3;

const Vector3 kRadii{10, 30, 10};

// Triangles given in world units, stored divided by the radii.
struct Triangles {
  std::vector<float> floats;
  std::vector<int32_t> ids;
  void Add(Vector3 a, Vector3 b, Vector3 c, int32_t id) {
    for (const Vector3& p : {a, b, c}) {
      floats.push_back(p.x / kRadii.x);
      floats.push_back(p.y / kRadii.y);
      floats.push_back(p.z / kRadii.z);
    }
    ids.push_back(id);
  }
  // Two triangles of the rectangle a b c d; the face's normal is
  // (b - a) x (c - a).
  void Quad(Vector3 a, Vector3 b, Vector3 c, Vector3 d, int32_t id) {
    Add(a, b, c, id);
    Add(a, c, d, id);
  }
  void Use() const {
    sl::InitSlidingCollision(static_cast<int32_t>(ids.size()), floats.data(), ids.data());
  }
};

Triangles Room() {
  Triangles t;
  // A wall across x = 0 (facing -x) and a floor at y = 0.
  t.Quad({0, -100, -200}, {0, 200, -200}, {0, 200, 200}, {0, -100, 200}, 7);
  t.Quad({-500, 0, -500}, {-500, 0, 500}, {500, 0, 500}, {500, 0, -500}, 8);
  return t;
}

TEST(SlidingCollisionTest, StopsTheEllipsoidItsRadiusBeforeAWallAndSlidesAlongIt) {
  const Triangles t = Room();
  t.Use();
  sl::SlideOutcome out;
  // Head on: stops 10 (the x radius) plus the very close distance before.
  ASSERT_EQ(sl::MoveSlidingCollision({-50, 40, 0}, {-5, 40, 0}, kRadii, 1.0f, &out), 1);
  EXPECT_NEAR(out.finalPosition.x, -10.1f, 0.02f);
  EXPECT_NEAR(out.movement.x, 39.9f, 0.02f);
  EXPECT_TRUE(out.hitIdValid);
  EXPECT_EQ(out.hitId, 7);
  EXPECT_EQ(out.floor, 0);
  // At a slant the motion along the wall is kept.
  ASSERT_EQ(sl::MoveSlidingCollision({-50, 40, 0}, {-5, 40, 30}, kRadii, 1.0f, &out), 1);
  EXPECT_NEAR(out.finalPosition.x, -10.1f, 0.05f);
  EXPECT_NEAR(out.finalPosition.z, 30.0f, 0.1f);
  // Two faces collide: the wall is met from its back as well.
  ASSERT_EQ(sl::MoveSlidingCollision({50, 40, 0}, {5, 40, 0}, kRadii, 1.0f, &out), 1);
  EXPECT_NEAR(out.finalPosition.x, 10.1f, 0.02f);
}

TEST(SlidingCollisionTest, AMoveThatMeetsNothingReportsNoContactAndLeavesTheOutcome) {
  const Triangles t = Room();
  t.Use();
  sl::SlideOutcome out;
  out.finalPosition = {1, 2, 3};
  EXPECT_EQ(sl::MoveSlidingCollision({-200, 100, 0}, {-150, 100, 0}, kRadii, 1.0f, &out), 0);
  EXPECT_EQ(out.finalPosition.x, 1.0f);
}

TEST(SlidingCollisionTest, WalksUpARampAndRestsOnTheFloor) {
  Triangles t;
  // A ramp rising 1 in 2 along +x from (0, 0) to (200, 100).
  t.Quad({0, 0, -100}, {0, 0, 100}, {200, 100, 100}, {200, 100, -100}, 3);
  t.Use();
  sl::SlideOutcome out;
  // Walking +x at the height the ramp reaches: the ellipsoid is pushed up
  // the slope; it touches a floor (normal y above 0.5).
  ASSERT_EQ(sl::MoveSlidingCollision({40, 60, 0}, {140, 60, 0}, kRadii, 1.0f, &out), 1);
  EXPECT_EQ(out.floor, 1);
  EXPECT_EQ(out.hitId, 3);
  // The ellipsoid stays on the outer side of the ramp: its centre at least
  // its radius along the normal (scaled space) above the plane.
  // The plane -x / 2 + y = 0 in sphere space (x = 10 X, y = 30 Y).
  const Vector3 n{-5.0f, 30.0f, 0};
  const float nl = std::sqrt(n.x * n.x + n.y * n.y);
  const Vector3 c{out.finalPosition.x / 10, out.finalPosition.y / 30, 0};
  const float distance = (n.x * c.x + n.y * c.y) / nl;
  EXPECT_GE(distance, 0.99f);
  EXPECT_LT(distance, 1.01f);
  EXPECT_GT(out.finalPosition.x, 40.0f);
  // With a height factor of 2 the ellipsoid is 60 high: resting on a flat
  // floor from above it stops 60 units over it.
  Triangles floor;
  floor.Quad({-500, 0, -500}, {-500, 0, 500}, {500, 0, 500}, {500, 0, -500}, 8);
  floor.Use();
  ASSERT_EQ(sl::MoveSlidingCollision({0, 100, 0}, {0, 20, 0}, kRadii, 2.0f, &out), 1);
  // The very close distance (0.01 in sphere space) is 0.6 units at 60 high.
  EXPECT_NEAR(out.finalPosition.y, 60.6f, 0.05f);
  EXPECT_EQ(out.floor, 1);
}

TEST(SlidingCollisionTest, TheSweepHelpers) {
  float root = 0;
  // x^2 - 3x + 2: roots 1 and 2.
  EXPECT_TRUE(sl::SmallestRootInRange(1, -3, 2, 5, &root));
  EXPECT_FLOAT_EQ(root, 1.0f);
  EXPECT_TRUE(sl::SmallestRootInRange(1, -3, 2, 1.5f, &root));
  EXPECT_FLOAT_EQ(root, 1.0f);
  EXPECT_FALSE(sl::SmallestRootInRange(1, -3, 2, 0.5f, &root));
  EXPECT_FALSE(sl::SmallestRootInRange(1, 0, 1, 5, &root));
  const Vector3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  EXPECT_TRUE(sl::IsPointInTriangle({0.2f, 0.2f, 0}, a, b, c));
  EXPECT_FALSE(sl::IsPointInTriangle({0.8f, 0.8f, 0}, a, b, c));
  EXPECT_FALSE(sl::IsPointInTriangle({-0.1f, 0.2f, 0}, a, b, c));
}

TEST(SlidingCollisionTest, AnEmbeddedSphereMovingAlongThePlaneStillMeetsTheEdges) {
  // A sphere lying in the plane z = 0 (embedded) moving along it toward a
  // triangle's corner: it collides with the corner, not the face.
  Triangles t;
  t.Add({0, 0, 0}, {100, 0, 0}, {0, 300, 0}, 5);
  t.Use();
  sl::SlideOutcome out;
  ASSERT_EQ(sl::MoveSlidingCollision({-50, 0, 0}, {-5, 0, 0}, kRadii, 1.0f, &out), 1);
  EXPECT_NEAR(out.finalPosition.x, -10.1f, 0.05f);
}

TEST(SlidingCollisionTest, SlidingStopsAfterSixLevels) {
  // A wedge of two walls meeting at x = 0: the motion into the corner keeps
  // sliding between them; the recursion ends, and the move ends outside both.
  Triangles t;
  t.Quad({0, -100, 0}, {0, 200, 0}, {-200, 200, -200}, {-200, -100, -200}, 1);
  t.Quad({0, -100, 0}, {0, 200, 0}, {-200, 200, 200}, {-200, -100, 200}, 2);
  t.Use();
  sl::SlideOutcome out;
  ASSERT_EQ(sl::MoveSlidingCollision({-100, 40, 0}, {50, 40, 1}, kRadii, 1.0f, &out), 1);
  EXPECT_LT(out.finalPosition.x, 0.0f);
}

}  // namespace
