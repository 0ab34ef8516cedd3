// The compiler's value classes: the two tolerances at their edges, the side
// codes, segments against planes, boxes and their overlaps.
#include "engine/universe/compiler/compiler_maths.h"

#include <gtest/gtest.h>

namespace {

using namespace engine::compiler;

// The plane y = 0 facing up, so a point's y is its signed distance.
const CompilerPlane kGround = CompilerPlane::FromNormalDistance({0, 1, 0}, 0);

TEST(CompilerMathsTest, ShortVectorsAreLeftAsTheyAre) {
  // The lengths are 0, 0.000005 and about 0.0000069. Dividing by them would give undefined or
  // meaningless directions, so such vectors come back unchanged.
  for (CompilerVector3 v :
       {CompilerVector3(0, 0, 0), CompilerVector3(0.000005f, 0, 0), CompilerVector3(0.000004f, 0.000004f, 0.000004f)}) {
    // Normalise works in place, so the original must be kept for the comparison.
    const CompilerVector3 before = v;
    EXPECT_EQ(v.Normalise(), before);
    EXPECT_EQ(CompilerPlane::FromNormalPoint(before, {1, 2, 3}).normal, before);
  }
  // Length 5, so the components become 3/5 and 4/5.
  CompilerVector3 v(0, 3, 4);
  v.Normalise();
  EXPECT_FLOAT_EQ(v.y, 0.6f);
  EXPECT_FLOAT_EQ(v.z, 0.8f);
  CompilerVector4 w(0.000001f, 0, 0, 0);
  EXPECT_EQ(w.Normalise(), CompilerVector4(0.000001f, 0, 0, 0));
}

TEST(CompilerMathsTest, PointsWithinOneHundredthOfThePlaneAreOnIt) {
  struct Case {
    float y;
    int side;
  } cases[] = {{0.01f, kOn}, {0.0101f, kFront}, {-0.01f, kOn}, {-0.0101f, kBack}, {0.0f, kOn}, {5.0f, kFront}};
  for (const Case& c : cases) {
    // Starts from a value no case expects, which shows that the distance is written even for
    // points on the plane.
    float distance = 99;
    EXPECT_EQ(kGround.ClassifyPoint({3, c.y, -2}, &distance), c.side) << c.y;
    EXPECT_FLOAT_EQ(distance, c.y);
  }
}

TEST(CompilerMathsTest, PolygonSides) {
  struct Case {
    // Heights of the three vertices. Only those more than 0.01 from the plane count: 0.02 and
    // -0.02 span it, 0.005 and -0.005 lie on it.
    float y[3];
    int count;
    int side;
  } cases[] = {
      {{0.02f, 0, 0}, 3, kFront},  // one vertex in front, two on: front, not spanning
      {{0.02f, -0.02f, 0}, 3, kSpanning},
      {{0, 0.005f, -0.005f}, 3, kOn},
      {{-1, 0, 0}, 3, kBack},
      {{1, 1, 1}, 3, kFront},
      {{0, 0, 0}, 0, kOn},  // no points
  };
  for (const Case& c : cases) {
    const CompilerVector3 points[3] = {{0, c.y[0], 0}, {1, c.y[1], 0}, {0, c.y[2], 1}};
    // The last argument is the stride in bytes from one point to the next.
    EXPECT_EQ(kGround.ClassifyPolygon(points, c.count, sizeof(CompilerVector3)), c.side);
  }
  EXPECT_EQ(kGround.ClassifySegment({0, 1, 0}, {0, -1, 0}), kSpanning);
  // An end on the plane doesn't count, so the other end alone decides the side.
  EXPECT_EQ(kGround.ClassifySegment({0, 0, 0}, {0, -1, 0}), kBack);
}

TEST(CompilerMathsTest, SegmentsCrossingAtASlantBelowOneHundredthNeverIntersect) {
  // Marker values: a miss must leave both outputs untouched.
  CompilerVector3 point(7, 7, 7);
  float t = 42;
  // Crosses the plane, but its run against the normal is only 0.008.
  EXPECT_FALSE(kGround.IntersectSegment({0, -0.004f, 0}, {1, 0.004f, 0}, &point, &t));
  EXPECT_EQ(point, CompilerVector3(7, 7, 7));
  EXPECT_EQ(t, 42);
  // Ends before the plane.
  EXPECT_FALSE(kGround.IntersectSegment({0, 2, 0}, {0, 1, 0}, &point, &t));
  // The height falls from 1 to -3, so the plane is met after 1/4 of the way, where x is 2 * 0.25 =
  // 0.5.
  ASSERT_TRUE(kGround.IntersectSegment({0, 1, 0}, {2, -3, 0}, &point, &t));
  EXPECT_FLOAT_EQ(t, 0.25f);
  EXPECT_FLOAT_EQ(point.x, 0.5f);
  EXPECT_FLOAT_EQ(point.y, 0.0f);
}

TEST(CompilerMathsTest, FacingComparesUnitNormalsWithinATenth) {
  // The last two pairs mark the edge: x differs by 0.05 in one and by exactly 0.1 in the other,
  // which already fails although the directions are only about 6 degrees apart.
  struct Case {
    CompilerVector3 a, b;
    bool same;
  } cases[] = {
      {{1, 0, 0}, {-1, 0, 0}, false},
      {{0.7071f, -0.7071f, 0}, {-0.7071f, 0.7071f, 0}, false},
      {{0, 1, 0}, {0.05f, 0.998f, 0}, true},
      {{0, 1, 0}, {0.1f, 0.995f, 0}, false},  // strict
  };
  for (const Case& c : cases) {
    CompilerPlane plane;
    plane.normal = c.b;
    EXPECT_EQ(IsSameFacing(c.a, plane), c.same);
  }
}

TEST(CompilerMathsTest, BoxesGrowByPointsAndOverlapWithTolerance) {
  const CompilerVector3 p(1, -2, 3);
  CompilerBox reset(-5, -5, -5, 5, 5, 5);
  // The final argument true discards the old box first; without that, the corners would stay at -5
  // and 5. The second box starts empty and needs no reset.
  reset.AddPoints(&p, 1, sizeof p, true);
  CompilerBox empty;
  empty.AddPoints(&p, 1, sizeof p, false);
  for (const CompilerBox& box : {reset, empty}) {
    EXPECT_EQ(box.min, p);
    EXPECT_EQ(box.max, p);
  }
  CompilerBox untouched;
  // Null points add nothing even with a count of 3. The box stays empty, which means inverted: its
  // minimum lies above its maximum, hence the negative size.
  untouched.AddPoints(nullptr, 3, 12, true);
  EXPECT_EQ(untouched.min, CompilerVector3(kEmptyBox, kEmptyBox, kEmptyBox));
  EXPECT_LT(untouched.Size().x, 0);

  // The gaps to a are 0.15 and 0.25. A tolerance of 0.1 on both sides bridges 0.2, so only b is
  // reached.
  const CompilerBox a(0, 0, 0, 1, 1, 1), b(1.15f, 0, 0, 2.15f, 1, 1), far(1.25f, 0, 0, 2.25f, 1, 1);
  const CompilerVector3 t(0.1f, 0.1f, 0.1f);
  EXPECT_TRUE(a.BoxesOverlap(b, t));  // the gap is bridged by twice the tolerance
  EXPECT_FALSE(a.BoxesOverlap(far, t));
  EXPECT_FALSE(a.Overlaps(b));
  EXPECT_TRUE(a.Overlaps(CompilerBox(1, 1, 1, 2, 2, 2)));  // touching counts
  EXPECT_TRUE(a.Contains({1, 0.5f, 0}));
  EXPECT_FALSE(a.Contains({1.05f, 0.5f, 0}));
  EXPECT_TRUE(a.Contains({1.05f, 0.5f, 0}, t));
  // Only x and z are the wrong way round; each axis is ordered by itself.
  CompilerBox swapped(1, 0, 1, 0, 1, 0);
  swapped.OrderCorners();
  EXPECT_EQ(swapped.min, CompilerVector3(0, 0, 0));
  EXPECT_EQ(swapped.max, CompilerVector3(1, 1, 1));
}

TEST(CompilerMathsTest, PlanesOfBoxFaces) {
  // Half sizes of 1, 2 and 3 make d show which axis a face belongs to. Face 6 doesn't exist and
  // gives an all-zero plane.
  const CompilerBox box(-1, -2, -3, 1, 2, 3);
  struct Case {
    int face;
    CompilerVector3 normal;
    float d;
  } cases[] = {{0, {0, 1, 0}, 2},  {1, {0, -1, 0}, 2}, {2, {-1, 0, 0}, 1}, {3, {1, 0, 0}, 1},
               {4, {0, 0, -1}, 3}, {5, {0, 0, 1}, 3},  {6, {0, 0, 0}, 0}};
  for (const Case& c : cases) {
    const CompilerPlane plane = CompilerPlane::FromBoxFace(box, c.face);
    EXPECT_EQ(plane.normal, c.normal) << c.face;
    EXPECT_FLOAT_EQ(plane.d, c.d) << c.face;
  }
}

TEST(CompilerMathsTest, SegmentDistanceAndCurves) {
  EXPECT_FLOAT_EQ(DistanceToSegment({1, 2, 0}, {0, 0, 0}, {4, 0, 0}), 2.0f);
  // The foot of the perpendicular lies only 0.005 from an end of the segment. Such points get
  // 99999 instead of their distance of 2, as does the one near the far end.
  EXPECT_FLOAT_EQ(DistanceToSegment({0.005f, 2, 0}, {0, 0, 0}, {4, 0, 0}), 99999.0f);
  EXPECT_FLOAT_EQ(DistanceToSegment({3.995f, 2, 0}, {0, 0, 0}, {4, 0, 0}), 99999.0f);
  const CompilerVector3 p1(1, 0, 0), p2(2, 0, 0);
  // At parameter 0 or 1 the curves must hit their end points exactly, with no rounding error.
  EXPECT_EQ(CatmullRom(CompilerVector3(), p1, p2, CompilerVector3(3, 0, 0), 0.0f), p1);
  EXPECT_EQ(Hermite(p1, CompilerVector3(), p2, CompilerVector3(), 1.0f), p2);
  const CompilerVector4 a(1, 0, 0, 0), b(0, 1, 0, 0), c(0, 0, 1, 0);
  // The result is perpendicular to all three inputs. These are the x, y and z axes, so only w can
  // be non-zero; its sign isn't tested.
  const CompilerVector4 n = Cross(a, b, c);
  EXPECT_EQ(Dot(n, a), 0);
  EXPECT_EQ(Dot(n, b), 0);
  EXPECT_EQ(Dot(n, c), 0);
  EXPECT_NE(n.w, 0);
}

}  // namespace
