// The position family on blocks of its own: the angle wrap against the
// stepping it stands for, pointing, the rebuild of matrix and axes, free
// flight, and the number checks every module's command set shares.
#include "engine/world/position/position.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>

#include "engine/core/errors.h"
#include "platform/gfxutil/maths.h"

namespace {

using namespace engine;
namespace pos = engine::position;
namespace gu = platform::gfxutil;
using gu::operator*;

// The wrap as stated: up to 100 steps of 360, each sum rounded to float.
float SteppedWrap(float value) {
  // The range test comes before the step, so at most 99 steps can lead to an accepted value:
  // 35999.5 is down to 359.5 when the last pass tests it, while 36100 still stands at 460 there
  // and leaves the loop at 100, untested.
  for (int step = 0; step < 100; ++step) {
    if (value >= 0.0f && value < 360.0f) return value;
    if (value < 0.0f) {
      value = value + 360.0f;
    } else if (value >= 360.0f) {
      value = value - 360.0f;
    }
  }
  // This also answers for values the steps cannot bring into range: infinity stays infinite, 1e30
  // is too large for 360 to change it, and NaN fails each comparison.
  return 0.0f;
}

TEST(WrapAngle360Test, MatchesTheHundredSteps) {
  // The values sit on the edges of the stepping. -35640 is exactly 99 steps below 0 and -35640.01
  // just beyond that; -1e-7 plus 360 rounds to 360.0 and needs a second step, down to 0.
  const float cases[] = {0.0f,
                         359.99997f,
                         360.0f,
                         -720.0f,
                         725.0f,
                         36100.0f,
                         -35999.0f,
                         -1e-7f,
                         -1e-30f,
                         -359.9f,
                         35999.5f,
                         35640.0f,
                         36000.0f,
                         -35640.0f,
                         -35640.01f,
                         1e30f,
                         -1e30f,
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::denorm_min(),
                         -std::numeric_limits<float>::denorm_min()};
  for (float v : cases) {
    const float expected = SteppedWrap(v);
    // Comparing bits tells 0 from -0, which float equality would let pass, and shows the value
    // itself on failure through the streamed v.
    EXPECT_EQ(std::bit_cast<uint32_t>(pos::WrapAngle360(v)), std::bit_cast<uint32_t>(expected)) << v;
  }
  EXPECT_EQ(pos::WrapAngle360(-720), 0.0f);
  EXPECT_EQ(pos::WrapAngle360(725), 5.0f);
  EXPECT_EQ(pos::WrapAngle360(36100), 0.0f);   // 100 steps: too many
  EXPECT_EQ(pos::WrapAngle360(-35999), 0.0f);  // likewise

  std::mt19937 random(29);
  // The wide range reaches past 36000 on both sides, so some draws run out of steps; the narrow
  // one stays within two steps of the result.
  std::uniform_real_distribution<float> wide(-40000.0f, 40000.0f), narrow(-400.0f, 400.0f);
  for (int i = 0; i < 20000; ++i) {
    const float v = i % 2 ? wide(random) : narrow(random);
    ASSERT_EQ(std::bit_cast<uint32_t>(pos::WrapAngle360(v)), std::bit_cast<uint32_t>(SteppedWrap(v))) << v;
  }
}

TEST(ComputePointAnglesTest, AheadSidewaysAndAbove) {
  // Each target is an offset from the viewpoint, and x and y are the expected angles in degrees.
  // Angles are expected in wrapped form: straight up is 270, not -90, and half down, (0, -5, 5),
  // is 45.
  const struct {
    pos::Vector3 target;
    float x, y;
  } cases[] = {
      {{0, 0, 5}, 0, 0},    {{5, 0, 0}, 0, 90},   {{0, 5, 0}, 270, 0},
      {{-5, 0, 0}, 0, 270}, {{0, 0, -5}, 0, 180}, {{0, -5, 5}, 45, 0},
  };
  for (const auto& c : cases) {
    // Both points are shifted by (1, 2, 3), so the angles must come from the difference of the two
    // and not from the target alone.
    const pos::Vector3 a = pos::ComputePointAngles({1, 2, 3}, {1 + c.target.x, 2 + c.target.y, 3 + c.target.z});
    EXPECT_NEAR(a.x, c.x, 1e-3f) << c.target.x << " " << c.target.y << " " << c.target.z;
    EXPECT_NEAR(a.y, c.y, 1e-3f) << c.target.x << " " << c.target.y << " " << c.target.z;
    EXPECT_EQ(a.z, 0.0f);
  }
}

// A module of numbered blocks as the family sees one.
std::map<int32_t, pos::PositionData> g_blocks;
// Points into g_blocks. Adding blocks to a std::map leaves it valid, but clearing the map does
// not, so the two are reset together.
pos::PositionData* g_current = nullptr;
// A failed lookup also changes the current block, to null, so a command on a missing number leaves
// none selected.
pos::PositionData* FindBlock(int32_t id) {
  auto found = g_blocks.find(id);
  g_current = found != g_blocks.end() ? &found->second : nullptr;
  return g_current;
}
pos::PositionData* CurrentBlock() { return g_current; }
const pos::PositionFamily kFamily{FindBlock, CurrentBlock};

class PositionFamilyTest : public ::testing::Test {
 protected:
  // Each test starts with block 1 alone, created by the map's operator[], so any other number
  // stands for a missing block.
  void SetUp() override {
    g_blocks.clear();
    g_current = nullptr;
    pos::ClearPositionBlock(g_blocks[1]);
    SetSharedErrorRecord(&record_);
    SetRunTimeError(0);
  }
  // The record is a member of the fixture and dies with it, so the shared pointer must be dropped
  // first.
  void TearDown() override { SetSharedErrorRecord(nullptr); }

  static void ExpectVector(const float (&v)[3], float x, float y, float z) {
    EXPECT_NEAR(v[0], x, 1e-5f);
    EXPECT_NEAR(v[1], y, 1e-5f);
    EXPECT_NEAR(v[2], z, 1e-5f);
  }

  ErrorHandlerData record_{};
};

// The checks differ by command: 7006 for a number out of range, 7008 for a valid number without a
// block. The error is set back to 0 after each one, or the next expectation could pass on the old
// value.
TEST_F(PositionFamilyTest, NumberChecks) {
  EXPECT_EQ(pos::PositionX(kFamily, 0), 0.0f);
  EXPECT_EQ(GetRunTimeError(), 7006);
  SetRunTimeError(0);
  EXPECT_EQ(pos::PositionY(kFamily, 2), 0.0f);
  EXPECT_EQ(GetRunTimeError(), 7008);
  SetRunTimeError(0);
  EXPECT_EQ(pos::PositionZ(kFamily, 2), 0.0f);  // no check at all
  EXPECT_EQ(pos::PositionZ(kFamily, -5), 0.0f);
  EXPECT_EQ(GetRunTimeError(), 0);
  pos::SetPositionBlockPosition(kFamily, 2, 1, 2, 3);  // missing: nothing, no error
  EXPECT_EQ(GetRunTimeError(), 0);
  pos::Move(kFamily, 22000001, 1);
  EXPECT_EQ(GetRunTimeError(), 7006);
}

TEST_F(PositionFamilyTest, RebuildIsScaleThenRotationThenTranslation) {
  // Scale is in percent: 200, 100, 50 become the factors 2, 1 and 0.5 below.
  pos::SetScale(kFamily, 1, 200, 100, 50);
  pos::Rotate(kFamily, 1, 30, 40, 50);
  pos::SetPositionBlockPosition(kFamily, 1, 7, 8, 9);
  const pos::PositionData& b = g_blocks[1];
  const float r = 0.01745329238474369f;
  // Vectors are rows here, so the leftmost matrix acts first. Translation comes last and stays
  // unscaled and unrotated: 7, 8, 9 land in the fourth row as they are.
  const gu::Matrix expected = gu::MatrixScaling(2, 1, 0.5f) * gu::MatrixRotationX(30 * r) *
                              gu::MatrixRotationY(40 * r) * gu::MatrixRotationZ(50 * r) *
                              gu::MatrixTranslation(7, 8, 9);
  // The block holds its matrix as 16 floats row by row, so world[9] is row 2, column 1.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(b.world[i], expected.m[i / 4][i % 4], 1e-5f) << i;
  EXPECT_EQ(b.positionSet, 1);
  EXPECT_EQ(b.rebuild, 0);
  // Without a z angle the axes are the rotation's rows (the z turn is about
  // the block's own look axis); the up axis turns about y as well.
  pos::ZRotate(kFamily, 1, 0);
  const gu::Matrix rotation = gu::MatrixRotationX(30 * r) * gu::MatrixRotationY(40 * r);
  ExpectVector(b.right, rotation.m[0][0], rotation.m[0][1], rotation.m[0][2]);
  ExpectVector(b.up, rotation.m[1][0], rotation.m[1][1], rotation.m[1][2]);
  ExpectVector(b.look, rotation.m[2][0], rotation.m[2][1], rotation.m[2][2]);
  EXPECT_EQ(pos::AngleVector(kFamily).y, 40.0f);  // block 1 is the current one
  EXPECT_EQ(pos::PositionVector(kFamily).z, 9.0f);
}

// Turns add up in freeFlight, apart from the angles in rotation, and free flight decides the axes
// until Rotate switches it off.
TEST_F(PositionFamilyTest, TurnsFlyFreelyAndAbsoluteRotationEndsIt) {
  pos::TurnLeft(kFamily, 1, 90);
  pos::TurnLeft(kFamily, 1, 90);
  const pos::PositionData& b = g_blocks[1];
  EXPECT_EQ(b.freeFlightOn, 1);
  EXPECT_EQ(b.freeFlight[0], -180.0f);
  ExpectVector(b.look, 0, 0, -1);
  // Moves follow the look axis, now (0, 0, -1), so two moves of 5 end at z = -10.
  pos::Move(kFamily, 1, 5);
  pos::Move(kFamily, 1, 5);
  ExpectVector(b.position, 0, 0, -10);

  pos::Rotate(kFamily, 1, 0, 90, 0);
  EXPECT_EQ(b.freeFlightOn, 0);
  EXPECT_EQ(b.freeFlight[0], -180.0f);  // kept for the next turn
  ExpectVector(b.look, 1, 0, 0);
  EXPECT_NEAR(b.world[2 * 4 + 0], 1.0f, 1e-6f);  // row 3 of Ry(90): (1, 0, 0)
  // The turn goes on from the kept -180 and not from the absolute 90: -180 + 90 = -90, which looks
  // along -x.
  pos::TurnRight(kFamily, 1, 90);
  EXPECT_EQ(b.freeFlight[0], -90.0f);
  ExpectVector(b.look, -1, 0, 0);

  // Pitch and roll: yaw-pitch-roll of the free-flight angles.
  pos::PitchDown(kFamily, 1, 90);  // pitch +90 tips the look axis down
  ExpectVector(b.look, 0, -1, 0);
  pos::RollLeft(kFamily, 1, 30);
  EXPECT_EQ(b.freeFlight[2], 30.0f);
}

TEST_F(PositionFamilyTest, LookHoldsUntilTheAnglesChange) {
  // Only the look axis is replaced. MoveLeft still follows the old right axis, +x, so x is 2 from
  // the move less 1 from the step left, giving 1.
  pos::SetLook(kFamily, 1, 1, 0, 0);
  pos::Move(kFamily, 1, 2);
  pos::MoveUp(kFamily, 1, 3);
  pos::MoveLeft(kFamily, 1, 1);
  const pos::PositionData& b = g_blocks[1];
  ExpectVector(b.position, 1, 3, 0);
  pos::Rotate(kFamily, 1, 0, 0, 0);  // the same angles: the axes stay
  pos::Move(kFamily, 1, 2);
  ExpectVector(b.position, 3, 3, 0);
  // A changed angle rebuilds the axes and discards the look that was set: at 180 about y, the move
  // of 2 goes to z = -2.
  pos::YRotate(kFamily, 1, 180);
  pos::Move(kFamily, 1, 2);
  ExpectVector(b.position, 3, 3, -2);
  // Puts the block at the exact point, so the target below differs in y alone; a rounding
  // remainder in x or z could give it a heading of its own.
  pos::SetPositionBlockPosition(kFamily, 1, 3, 3, -2);
  pos::Point(kFamily, 1, 3, 10, -2);  // straight up from here
  EXPECT_NEAR(b.rotation[0], 270.0f, 1e-3f);
  EXPECT_NEAR(b.rotation[1], 0.0f, 1e-3f);
  ExpectVector(b.look, 0, 1, 0);
}

}  // namespace
