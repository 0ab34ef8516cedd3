// The vector module's store, operand checks and maths, against values worked
// out by hand from the formulas.
#include "engine/data/vectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/core_data.h"
#include "engine/core/errors.h"
#include "engine/data/vectors_internal.h"
#include "engine/data/vectors_module.h"

namespace {

using namespace engine;
using namespace engine::vectors;

// Drives the vector commands by id and compares what they store, return and report with values
// worked out beforehand. The store is shared module state, so the fixture replaces it before a
// test and then installs its own error record and the core data. A command's outcome shows in
// three places: the value read back by id, the error code in the record, and the last text in the
// module's state. Values are set first, a command runs, and the getters and Error() read the
// outcome.
class VectorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    State() = VectorsState{};
    SetErrorHandler(&record_);
    // Has to follow the state reset. Without it a missing value records no error, and the tests
    // that expect 7801 for one would fail.
    PassCoreData(&Core());
  }
  // Reading also clears, so a check covers the commands since the last read. An error left unread
  // would show up in a later, unrelated expectation.
  int32_t Error() {
    const int32_t e = record_.currentError;
    record_.currentError = 0;
    return e;
  }
  // Expected values are listed row by row: element 12 is m[3][0], the x translation.
  static void ExpectMatrix(int32_t id, const float (&expected)[16], float tolerance = 1e-5f) {
    const Matrix m = GetMatrix(id);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i / 4][i % 4], expected[i], tolerance) << "element " << i;
  }
  // Creation must come first, because setting a missing id fails. It also replaces a value of
  // another kind under that id.
  static void Set3(int32_t id, float x, float y, float z) {
    CreateVector3(id);
    SetVector3(id, x, y, z);
  }
  ErrorHandlerData record_;
};

TEST_F(VectorsTest, OneValuePerIdOfAnyNumber) {
  Set3(5, 1, 2, 3);
  CreateMatrix(5);  // replaces the vector3
  // Reading the matrix as a vector3 gives zeros and an error instead of reinterpreting its floats.
  EXPECT_EQ(GetVector3(5).x, 0.0f);
  EXPECT_EQ(Error(), 7801);
  // A new matrix is sixteen zeros, not the identity, so later tests must fill one before they
  // transform with it.
  const Matrix zero = GetMatrix(5);
  EXPECT_EQ(Error(), 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(zero.m[i / 4][i % 4], 0.0f);
  EXPECT_EQ(IsIdentityMatrix(5), 0);
  EXPECT_EQ(VectorExist(5), 1);

  // Negative ids and 0 are ordinary keys; neither is reserved.
  Set3(-7, 1, 2, 3);
  EXPECT_EQ(GetVector3(-7).z, 3.0f);
  Set3(0, 4, 5, 6);
  EXPECT_EQ(GetVector3(0).y, 5.0f);

  // Deletion goes by id alone, whatever kind the command names, and gives 1 even when nothing is
  // stored there.
  EXPECT_EQ(DeleteVector2(5), 1);  // deletes the matrix
  EXPECT_EQ(VectorExist(5), 0);
  EXPECT_EQ(DeleteVector4(12345), 1);
  EXPECT_EQ(Error(), 0);

  SetVector3(77, 1, 2, 3);  // never creates
  EXPECT_EQ(Error(), 7801);
  EXPECT_EQ(VectorExist(77), 0);
  EXPECT_EQ(State().lastText, "SetVector3 - vector does not exist");

  // Neither refresh mode nor the destructor empties the store: -7 and 0 keep their vectors
  // throughout.
  RefreshD3D(0);
  RefreshD3D(1);
  EXPECT_EQ(GetVector3(-7).y, 2.0f);
  Destructor();
  EXPECT_EQ(GetVector3(0).x, 4.0f);
}

TEST_F(VectorsTest, BeforeStartAMissingValueSetsNoErrorButPassesItsText) {
  // Drops the core data that SetUp passed and puts back just the error handler, which is the
  // condition under test.
  State() = VectorsState{};
  SetErrorHandler(&record_);
  GetVector2(9);
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(State().lastText, "GetVector2 - vector does not exist");
  CreateVector2(1);
  GetVector3(1);  // a wrong kind is always reported
  EXPECT_EQ(Error(), 7801);
}

TEST_F(VectorsTest, OperandChecksReportKindFirstThenTheFirstMissingOperand) {
  struct Case {
    // A plain function pointer, so the lambdas capture nothing and name their ids as literals.
    void (*command)();
    int32_t error;
    const char* text;  // "" = the text is left as it was
  };
  CreateVector2(1);
  CreateVector3(2);
  CreateMatrix(3);
  // Ids 1, 2 and 3 hold a vector2, a vector3 and a matrix; ids from 20 up are missing. Kinds are
  // checked across the operands before existence: in AddVector3(20, 1, 21) the wrong kind of 1
  // wins over the missing 20. The code follows the command, not the operand: a missing matrix
  // gives 7802 in AddMatrix but 7801 in TransformVectorCoordinates3.
  const Case cases[] = {
      {[] { AddVector2(1, 20, 21); }, 7801, "AddVector2 - vector a does not exist"},
      {[] { CopyVector4(30, 31); }, 7801, "CopyVector4 - source vector does not exist"},
      {[] { CopyMatrix(3, 31); }, 7802, "CopyMatrix - destination matrix does not exist"},
      {[] { AddVector3(20, 1, 21); }, 7801, ""},  // a vector2 among vector3 operands: no text
      {[] { AddMatrix(3, 3, 40); }, 7802, "AddMatrix - matrix b does not exist"},
      {[] { TransformVectorCoordinates3(2, 2, 40); }, 7801, "TransformVectorCoordinates3 - matrix does not exist"},
      {[] { BuildLookAtLHMatrix(3, 2, 41, 2); }, 7801, "BuildLookAtLHMatrix - at vector does not exist"},
      {[] { BuildRotationAxisMatrix(3, 42, 1.0f); }, 7801,
       "BuildRotationAxisMatrix - rotation axis vector does not exist"},
      {[] { GetWorldMatrix(43); }, 7801, "GetWorldMatrix - matrix does not exist"},
      {[] { GetViewMatrix(44); }, 7801, "GetViewMatrix - matrix does not exist"},
      {[] { ProjectVector3(2, 2, 3, 3, 45); }, 7801, "ProjectVector3 - world matrix does not exist"},
      {[] { EXPECT_EQ(GetZVector4(46), 0.0f); }, 7801, "GetZVector4 - vector does not exist"},
      {[] { EXPECT_EQ(IsNotEqualVector2(1, 47), 0); }, 7801, "IsNotEqualVector2 - vector b does not exist"},
      {[] { EXPECT_EQ(InverseMatrix(48, 3), 0.0f); }, 7802, "InverseMatrix - result matrix does not exist"},
  };
  int index = 0;
  for (const Case& c : cases) {
    // Cleared so that an expected "" shows the command left the text alone, not that an earlier
    // case's text was overlooked.
    State().lastText.clear();
    c.command();
    EXPECT_EQ(Error(), c.error) << "case " << index;
    EXPECT_EQ(State().lastText, c.text) << "case " << index;
    ++index;
  }
  // A failed command wrote nothing.
  EXPECT_EQ(GetXVector2(1), 0.0f);
}

TEST_F(VectorsTest, VectorArithmeticMatchesTheFormulas) {
  auto v4 = [](int32_t id, float x, float y, float z, float w) {
    CreateVector4(id);
    SetVector4(id, x, y, z, w);
  };
  auto expect4 = [](int32_t id, float x, float y, float z, float w) {
    const Vector4 v = GetVector4(id);
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
    EXPECT_NEAR(v.w, w, 1e-5f);
  };
  // Vectors 1 and 2 are the operands a and b, 3 takes the results and 4 is a constant 2 in each
  // component.
  v4(1, 1, 2, 3, 4);
  v4(2, 5, -6, 7, 0.5f);
  v4(3, 0, 0, 0, 0);
  v4(4, 2, 2, 2, 2);
  AddVector4(3, 1, 2);
  expect4(3, 6, -4, 10, 4.5f);
  SubtractVector4(3, 1, 2);
  expect4(3, -4, 8, -4, 3.5f);
  // For y this is 2 + 0.25 (-6 - 2) = 0, and for w 4 + 0.25 (0.5 - 4) = 3.125.
  LinearInterpolationVector4(3, 1, 2, 0.25f);  // 1 + 0.25 (2 - 1)
  expect4(3, 2, 0, 4, 3.125f);
  MaximizeVector4(3, 1, 2);
  expect4(3, 5, 2, 7, 4);
  MinimizeVector4(3, 1, 2);
  expect4(3, 1, -6, 3, 0.5f);
  ScaleVector4(3, 1, -2);
  expect4(3, -2, -4, -6, -8);
  // For x: 1 + 0.5 (5 - 1) + 0.25 (2 - 1) = 3.25.
  GetBaryCentricCoordinatesVector4(3, 1, 2, 4, 0.5f, 0.25f);  // a + .5 (b - a) + .25 (c - a)
  expect4(3, 3.25f, -2, 4.75f, 1.75f);
  // Catmull-Rom gives b at 0 and c at 1; Hermite gives a at 0 and c at 1.
  CatmullRomVector4(3, 4, 1, 2, 4, 0.0f);
  expect4(3, 1, 2, 3, 4);
  CatmullRomVector4(3, 4, 1, 2, 4, 1.0f);
  expect4(3, 5, -6, 7, 0.5f);
  // Through 0, 1, 2, 3 on a line at s = 0.5: the middle, 1.5.
  v4(10, 0, 0, 0, 0);
  v4(11, 1, 1, 1, 1);
  v4(12, 2, 2, 2, 2);
  v4(13, 3, 3, 3, 3);
  // The weights at 0.5 are -1/16, 9/16, 9/16 and -1/16, so 0, 1, 2, 3 give (9 + 18 - 3) / 16 =
  // 1.5.
  CatmullRomVector4(3, 10, 11, 12, 13, 0.5f);
  expect4(3, 1.5f, 1.5f, 1.5f, 1.5f);
  // Hermite from 0 (tangent 1) to 1 (tangent 1) at 0.5: a straight line, 0.5.
  HermiteVector4(3, 10, 11, 11, 11, 0.5f);
  // The tangent weights at 0.5 are 0.125 and -0.125, so equal tangents cancel and half of each end
  // point remains.
  expect4(3, 0.5f, 0.5f, 0.5f, 0.5f);
  HermiteVector4(3, 1, 4, 2, 4, 0.0f);
  expect4(3, 1, 2, 3, 4);
  // The second argument is a factor, not an id, and the vector changes in place. The division by 4
  // below likewise ignores vector 4, whose twos would have given 1, 2, 3, 4.
  MultiplyVector4(1, 2);
  expect4(1, 2, 4, 6, 8);
  DivideVector4(1, 4);
  expect4(1, 0.5f, 1, 1.5f, 2);
  EXPECT_NEAR(GetLengthSquaredVector4(1), 0.25f + 1 + 2.25f + 4, 1e-5f);
  EXPECT_NEAR(GetLengthVector4(4), 4.0f, 1e-6f);
  NormalizeVector4(3, 4);
  expect4(3, 0.5f, 0.5f, 0.5f, 0.5f);
  CopyVector4(3, 2);
  expect4(3, 5, -6, 7, 0.5f);
  EXPECT_EQ(GetWVector4(3), 0.5f);

  CreateVector3(20);
  DivideVector3(20, 0);  // zero components over zero: NaN, no error
  EXPECT_TRUE(std::isnan(GetXVector3(20)));
  // Nonzero components over zero follow float division and become infinities with the component's
  // sign.
  Set3(21, 1, -1, 0);
  DivideVector3(21, 0);
  EXPECT_EQ(GetXVector3(21), std::numeric_limits<float>::infinity());
  EXPECT_EQ(GetYVector3(21), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(Error(), 0);

  Set3(30, 1, 0, 0);
  Set3(31, 0, 1, 0);
  CreateVector3(32);
  CrossProductVector3(32, 30, 31);
  EXPECT_EQ(GetZVector3(32), 1.0f);
  // Writing x straight into the operand would turn a.x into 0 before z = a.x b.y - a.y b.x is
  // formed, giving 0 instead of 1.
  CrossProductVector3(30, 30, 31);  // the result may be an operand
  EXPECT_EQ(GetVector3(30).z, 1.0f);
  EXPECT_EQ(GetVector3(30).x, 0.0f);
  Set3(33, 1, 2, 3);
  Set3(34, 4, -5, 6);
  EXPECT_EQ(DotProductVector3(33, 34), 4 - 10 + 18);

  CreateVector2(40);
  CreateVector2(41);
  SetVector2(40, 3, 4);
  SetVector2(41, 1, 2);
  // The z of the 2D cross product, x1 y2 - y1 x2 = 2; swapping the operands flips its sign.
  EXPECT_EQ(GetCCWVector2(40, 41), 3 * 2 - 4 * 1);
  EXPECT_EQ(DotProductVector2(40, 41), 11);
  EXPECT_EQ(GetLengthVector2(40), 5);
  EXPECT_EQ(GetYVector2(40), 4);
  EXPECT_EQ(IsEqualVector2(40, 41), 0);
  EXPECT_EQ(IsNotEqualVector2(40, 41), 1);
  CopyVector2(41, 40);
  EXPECT_EQ(IsEqualVector2(40, 41), 1);
  SetVector2(40, std::numeric_limits<float>::quiet_NaN(), 4);
  SetVector2(41, std::numeric_limits<float>::quiet_NaN(), 4);
  EXPECT_EQ(IsEqualVector2(40, 41), 0);  // a NaN component is unequal
  EXPECT_EQ(IsNotEqualVector2(40, 41), 1);
}

TEST_F(VectorsTest, MatricesMatchTheFormulas) {
  for (int32_t id = 1; id <= 6; ++id) CreateMatrix(id);
  ScaleMatrix(1, 2, 4, 8);
  // The result id comes first, and the return value is the determinant, 2 * 4 * 8 = 64.
  EXPECT_EQ(InverseMatrix(2, 1), 64.0f);
  ExpectMatrix(2, {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, 0, 0, 0, 1});
  // Matrix 4 is still all zeros. The returned 0 is the only sign of failure, since no error is
  // recorded.
  EXPECT_EQ(InverseMatrix(3, 4), 0.0f);  // singular: the result stays as it was
  EXPECT_EQ(Error(), 0);

  TranslateMatrix(3, 1, 2, 3);
  // Row vectors apply the left factor first, so the translation row stays 1, 2, 3. The other order
  // would scale it to 2, 8, 24.
  MultiplyMatrix(1, 1, 3);  // scale, then translate; into an operand
  ExpectMatrix(1, {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 1, 2, 3, 1});
  Set3(10, 1, 1, 1);
  CreateVector3(11);
  // The point counts as having w = 1: z is 1 * 8 + 3 = 11.
  TransformVectorCoordinates3(11, 10, 1);
  EXPECT_EQ(GetXVector3(11), 3);
  EXPECT_EQ(GetYVector3(11), 6);
  EXPECT_EQ(GetZVector3(11), 11);
  TransformVectorNormalCoordinates3(11, 10, 1);  // no translation
  EXPECT_EQ(GetZVector3(11), 8);
  CreateVector4(12);
  CreateVector4(13);
  // With w = 0 the translation row drops out, so y is 4 and not 6.
  SetVector4(12, 1, 1, 1, 0);
  TransformVectorCoordinates4(13, 12, 1);
  EXPECT_EQ(GetVector4(13).y, 4);
  EXPECT_EQ(GetVector4(13).w, 0);
  CreateVector2(14);
  CreateVector2(15);
  SetVector2(14, 1, 1);
  TransformVectorCoordinates2(15, 14, 1);
  EXPECT_EQ(GetYVector2(15), 6);

  TransposeMatrix(4, 1);
  ExpectMatrix(4, {2, 0, 0, 1, 0, 4, 0, 2, 0, 0, 8, 3, 0, 0, 0, 1});
  AddMatrix(5, 1, 4);
  ExpectMatrix(5, {4, 0, 0, 1, 0, 8, 0, 2, 0, 0, 16, 3, 1, 2, 3, 2});
  SubtractMatrix(5, 1, 4);
  ExpectMatrix(5, {0, 0, 0, -1, 0, 0, 0, -2, 0, 0, 0, -3, 1, 2, 3, 0});
  // The float picks the scalar form. Together with the division it halves the matrix: -1 becomes
  // -2, then -0.5.
  MultiplyMatrix(5, 2.0f);
  DivideMatrix(5, 4.0f);
  ExpectMatrix(5, {0, 0, 0, -0.5f, 0, 0, 0, -1, 0, 0, 0, -1.5f, 0.5f, 1, 1.5f, 0});

  SetIdentityMatrix(6);
  EXPECT_EQ(IsIdentityMatrix(6), 1);
  CopyMatrix(6, 5);
  EXPECT_EQ(IsEqualMatrix(5, 6), 1);
  EXPECT_EQ(IsNotEqualMatrix(5, 6), 0);
  CreateMatrix(7);
  CreateMatrix(8);
  MultiplyMatrix(8, -1.0f);  // sixteen -0.0
  // Since -0.0 == 0.0 for floats, this result shows that matrix equality tells the two zeros
  // apart. The vector4 comparison below treats them as equal.
  EXPECT_EQ(IsEqualMatrix(7, 8), 0);
  EXPECT_EQ(IsNotEqualMatrix(7, 8), 1);
  CreateVector4(20);
  CreateVector4(21);
  SetVector4(20, -0.0f, 1, 1, 1);
  SetVector4(21, 0.0f, 1, 1, 1);
  EXPECT_EQ(IsEqualVector4(20, 21), 1);

  GetWorldMatrix(5);
  EXPECT_EQ(IsIdentityMatrix(5), 1);
  ExpectMatrix(4, {2, 0, 0, 1, 0, 4, 0, 2, 0, 0, 8, 3, 0, 0, 0, 1});
  GetViewMatrix(4);  // no camera module: unchanged
  ExpectMatrix(4, {2, 0, 0, 1, 0, 4, 0, 2, 0, 0, 8, 3, 0, 0, 0, 1});
}

TEST_F(VectorsTest, BuildersMatchTheFormulas) {
  CreateMatrix(1);
  // A quarter turn. Row i is where axis i goes: here y goes to z and z to -y. The tolerance
  // absorbs the cosine not being exactly 0.
  RotateXMatrix(1, 1.5707963f);
  ExpectMatrix(1, {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1});
  RotateYMatrix(1, 1.5707963f);
  ExpectMatrix(1, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1});
  RotateZMatrix(1, 1.5707963f);
  ExpectMatrix(1, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  // Yaw alone is a rotation about y; roll alone about z.
  RotateYawPitchRollMatrix(1, 1.5707963f, 0, 0);
  ExpectMatrix(1, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1});
  // Roll, then pitch: x goes to y by roll, then y to z by pitch.
  RotateYawPitchRollMatrix(1, 0, 1.5707963f, 1.5707963f);
  // The other rows follow the same way: y goes to -x by roll and stays there, and z goes to -y by
  // pitch.
  ExpectMatrix(1, {0, 0, 1, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 1});
  Set3(2, 0, 0, 3);  // the axis is normalised first
  BuildRotationAxisMatrix(1, 2, 1.5707963f);
  ExpectMatrix(1, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  // The plane is normalised to (0, 1, 0, -1), so y becomes 2 - y: 3 goes to -1 and 1 stays put.
  BuildReflectionMatrix(1, 0, 2, 0, -2);  // the plane y = 1
  ExpectMatrix(1, {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 2, 0, 1});

  // Width 4, height 2, near 1, far 11: the scales are 2/4, 2/2 and 1/(11 - 1), and depth runs from
  // 0 at z = 1 to 1 at z = 11.
  BuildOrthoLHMatrix(1, 4, 2, 1, 11);
  ExpectMatrix(1, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.1f, 0, 0, 0, -0.1f, 1});
  BuildOrthoRHMatrix(1, 4, 2, 1, 11);
  ExpectMatrix(1, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.1f, 0, 0, 0, -0.1f, 1});
  // The depth scale is 11/10. After the divide by w = z, z = 1 gives 0 and z = 11 gives (12.1 -
  // 1.1) / 11 = 1.
  BuildPerspectiveLHMatrix(1, 4, 2, 1, 11);
  ExpectMatrix(1, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.1f, 1, 0, 0, -1.1f, 0});
  BuildPerspectiveRHMatrix(1, 4, 2, 1, 11);
  ExpectMatrix(1, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.1f, -1, 0, 0, -1.1f, 0});
  // The angle is the vertical one, and aspect 2 halves the x scale, which yields the same matrix
  // as width 4 by height 2 at near 1.
  BuildPerspectiveFovLHMatrix(1, 1.5707963f, 2, 1, 11);  // cot(45 degrees) = 1
  ExpectMatrix(1, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.1f, 1, 0, 0, -1.1f, 0});
  BuildPerspectiveFovRHMatrix(1, 1.5707963f, 2, 1, 11);
  ExpectMatrix(1, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.1f, -1, 0, 0, -1.1f, 0});
  BuildPerspectiveFovLHMatrix(1, 90, 1, 1, 11);  // 90 radians, not degrees
  EXPECT_NEAR(GetMatrix(1).m[1][1], 1.0f / std::tan(45.0f), 1e-4f);

  // Eye at (0, 0, -5) looking at the origin, y up: the identity moved 5 on.
  Set3(10, 0, 0, -5);
  Set3(11, 0, 0, 0);
  Set3(12, 0, 1, 0);
  // The last row is minus the eye's dot product with each axis, so z is 5 and the eye itself lands
  // on the origin.
  BuildLookAtLHMatrix(1, 10, 11, 12);
  ExpectMatrix(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1});
  BuildLookAtRHMatrix(1, 10, 11, 12);  // right-handed: x and z turn round
  ExpectMatrix(1, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, -5, 1});
}

TEST_F(VectorsTest, ProjectionGoesThroughTheViewportWithYDown) {
  const platform::gfx::Viewport viewport{10, 20, 200, 100, 0.0f, 1.0f};
  const Matrix identity = platform::gfxutil::Identity();
  const Vector3 p = platform::gfxutil::Project({0.5f, 0.5f, 0.25f}, viewport, identity, identity, identity);
  // Clip x from -1 to 1 spans the width: 10 + 1.5 * 100 = 160. For y the sign flips: 20 + (1 -
  // 0.5) * 50 = 45.
  EXPECT_FLOAT_EQ(p.x, 10 + 1.5f * 100);
  EXPECT_FLOAT_EQ(p.y, 20 + 0.5f * 50);
  EXPECT_FLOAT_EQ(p.z, 0.25f);
  // Without a device the command still runs its operand checks and writes.
  for (int32_t id = 1; id <= 3; ++id) CreateMatrix(id);
  Set3(4, 1, 2, 3);
  // Starting from 9s proves that the command wrote its result.
  Set3(5, 9, 9, 9);
  // New matrices are zero and would wipe out the point; identities let z = 3 through.
  for (int32_t id = 1; id <= 3; ++id) SetIdentityMatrix(id);
  ProjectVector3(5, 4, 1, 2, 3);
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(GetZVector3(5), 3.0f);
}

}  // namespace
