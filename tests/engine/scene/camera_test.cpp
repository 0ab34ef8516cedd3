// The camera module on the real device: records, matrices as the device gets
// them, and the commands' errors.
#include "engine/scene/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "engine/core/core_data.h"
#include "engine/core/errors.h"
#include "engine/data/vectors.h"
#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"
#include "engine/scene/camera_internal.h"
#include "engine/scene/camera_module.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "tests/support/display_fixture.h"
#include "tests/support/module_start.h"
#include "tests/support/vector_kinds.h"

namespace {

using namespace engine;
namespace gfx = platform::gfx;
namespace cam = engine::camera;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// Used as an absolute bound. Many expected values are 0, and a cosine of 90 degrees computed in
// floats comes out as a tiny non-zero number, so exact checks would fail there.
constexpr float kTolerance = 1e-4f;

// One window, one device and one set of started modules serve every case in the suite. Cases are
// therefore not isolated by construction: SetUp brings the shared state back, and anything it does
// not restore has to be put back by the case that changed it.
class CameraTest : public ::testing::Test {
 public:
  // The display has to be up before the modules start, and a failed window check returns from here
  // before StartModules runs.
  static void SetUpTestSuite() {
    window_ = testsupport::StartDisplayOnOwnWindow(kWidth, kHeight);
    ASSERT_NE(window_, 0);
    testsupport::StartModules({"vectors", "camera"});
  }

  // The camera module goes before the display, and the window goes last because the device was set
  // up on it.
  static void TearDownTestSuite() {
    cam::Destructor();
    display::Destructor();
    platform::window::DestroyWindow(window_);
  }

  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the case body, so the cases can use Device()
    // without checking it again.
    ASSERT_NE(Device(), nullptr);
    // Every case starts from camera 0 alone, freshly reset, and no error.
    for (int32_t n = cam::NextCameraNumber(0); n != -1; n = cam::NextCameraNumber(0)) cam::DeleteCamera(n);
    cam::DeleteCamera(-3);
    // Needed because a case may end with another camera current; the device reset case leaves
    // camera 6.
    cam::SetCurrentCamera(0);
    cam::ResetCamera(0);
    cam::RotateCamera(0, 0, 0, 0);  // the reset keeps the angles
    // The placement case switches this off for the whole module, so it is switched on again here.
    cam::AutomaticCameraPlacementOn();
    // Has to stay last. The calls above can raise errors themselves, as DeleteCamera(-3) does with
    // 7201, and the cases expect to start from 0.
    SetRunTimeError(0);
  }

  static gfx::Device* Device() { return display::GetDirect3DDevice(); }

  // Asks the device itself instead of the camera record, so a matrix that was computed but never
  // sent shows up as a difference.
  static gfx::Matrix DeviceTransform(uint32_t which) {
    gfx::Matrix m;
    Device()->GetTransform(which, &m);
    return m;
  }

  // The reference to a 4 by 4 array lets the compiler reject tables of another size. The checks
  // are non-fatal, so one run reports each wrong element with its row and column.
  static void ExpectMatrix(const gfx::Matrix& actual, const float (&expected)[4][4], const char* what) {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(actual.m[r][c], expected[r][c], kTolerance) << what << " [" << r << "][" << c << "]";
  }

  static platform::window::Handle window_;
};
platform::window::Handle CameraTest::window_ = 0;

TEST_F(CameraTest, NewCamerasHaveTheirDefaults) {
  cam::MakeCamera(4);
  ASSERT_EQ(GetRunTimeError(), 0);
  ASSERT_EQ(cam::CameraExist(4), 1);
  const cam::CameraData* made = cam::GetCameraData(4);
  ASSERT_NE(made, nullptr);
  EXPECT_FLOAT_EQ(made->fov, 61.962135f);
  EXPECT_FLOAT_EQ(made->nearDistance, 1.0f);
  EXPECT_FLOAT_EQ(made->farDistance, 3000.0f);
  // The cast comes before the division; 640 / 480 in integers would give 1 instead of 1.3333.
  EXPECT_FLOAT_EQ(made->aspect, static_cast<float>(kWidth) / kHeight);
  EXPECT_EQ(made->backdropOn, 1);
  EXPECT_EQ(made->backdropColour, 0xff008000u);
  EXPECT_EQ(cam::CameraPositionX(4), 0.0f);
  for (const gfx::Viewport* v : {&made->viewViewport, &made->screenViewport}) {
    EXPECT_EQ(v->x, 0u);
    EXPECT_EQ(v->width, static_cast<uint32_t>(kWidth));
    EXPECT_EQ(v->height, static_cast<uint32_t>(kHeight));
  }
  // Camera 0 clears only the depth buffer, so the 2D drawing stays.
  const cam::CameraData* main = cam::GetCameraData(0);
  // SetUp has just put camera 0 through ResetCamera, so these are its values after a reset, where
  // camera 4 above shows the values after MakeCamera.
  EXPECT_EQ(main->backdropOn, 0);
  EXPECT_EQ(main->backdropColour, 0xff000080u);
}

TEST_F(CameraTest, ProjectionIsTheLeftHandedPerspectiveOfFovAspectAndRange) {
  struct Case {
    float fov, aspect, nearDistance, farDistance;
    float xScale, yScale, depthScale, depthOffset;
  };
  // y scale = cot(fov / 2), x scale = that over the aspect; depth far / (far
  // - near), offset -near far / (far - near).
  const Case cases[] = {
      {61.962135f, 4.0f / 3.0f, 1.0f, 3000.0f, 1.2491444f, 1.6655258f, 1.0003334f, -1.0003334f},
      {90.0f, 1.0f, 1.0f, 101.0f, 1.0f, 1.0f, 1.01f, -1.01f},
      {60.0f, 2.0f, 2.0f, 10.0f, 0.8660254f, 1.7320508f, 1.25f, -2.5f},
  };
  // Third case by hand: cot(30) = 1.7320508 is the y scale, halved by the aspect of 2 to
  // 0.8660254; the depth scale is 10 / (10 - 2) = 1.25 and the offset -2 * 10 / 8 = -2.5.
  for (const Case& c : cases) {
    cam::SetCameraAspect(0, c.aspect);
    cam::SetCameraFOV(0, c.fov);
    cam::SetCameraRange(0, c.nearDistance, c.farDistance);
    // Row vectors are multiplied from the left, so the 1 at [2][3] copies the view z into w. In
    // the third case z = 2 gives 2 * 1.25 - 2.5 = 0 and z = 10 gives 10 / 10 = 1 after the divide:
    // near maps to 0 and far to 1.
    const float expected[4][4] = {
        {c.xScale, 0, 0, 0}, {0, c.yScale, 0, 0}, {0, 0, c.depthScale, 1}, {0, 0, c.depthOffset, 0}};
    gfx::Matrix stored;
    cam::GetCameraProjectionMatrix(0, &stored);
    ExpectMatrix(stored, expected, "stored projection");
    // Camera 0 is current: the device has it at once.
    ExpectMatrix(DeviceTransform(gfx::D3DTS_PROJECTION), expected, "device projection");
  }
  // The last case left camera 0 with an aspect of 2. This is a plain write to the record, so it
  // does not rebuild the projection by itself.
  cam::GetCameraData(0)->aspectOverride = 0.0f;
}

TEST_F(CameraTest, ProjectionOfACameraThatIsNotCurrentWaitsForItsViewUpdate) {
  gfx::Matrix before = DeviceTransform(gfx::D3DTS_PROJECTION);
  cam::MakeCamera(2);
  cam::PositionCamera(0, 0, 0, 0);  // camera 0's matrices back on the device
  before = DeviceTransform(gfx::D3DTS_PROJECTION);
  // Only camera 2's record may change here. Had the new projection gone out at once, the device's
  // y scale would now be cot(45) = 1.
  cam::SetCameraFOV(2, 90.0f);
  gfx::Matrix after = DeviceTransform(gfx::D3DTS_PROJECTION);
  EXPECT_FLOAT_EQ(after.m[1][1], before.m[1][1]);
  // Positioning a camera sends its projection along with its view, even though camera 0 is still
  // the current one.
  cam::PositionCamera(2, 0, 0, 0);
  EXPECT_NEAR(DeviceTransform(gfx::D3DTS_PROJECTION).m[1][1], 1.0f, kTolerance);
}

TEST_F(CameraTest, ViewMatrixHoldsTheAxesAndTheNegatedPosition) {
  struct Case {
    float position[3];
    float angles[3];
    float view[4][4];
  };
  const Case cases[] = {
      // Not turned: the view only moves the world by -position.
      {{1, 2, 3}, {0, 0, 0}, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-1, -2, -3, 1}}},
      // Turned 90 degrees about y: look +x, right -z.
      {{1, 2, 3}, {0, 90, 0}, {{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {3, -2, -1, 1}}},
      // Turned 90 degrees about x: look -y (down), up +z.
      {{0, 5, 0}, {90, 0, 0}, {{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 5, 1}}},
  };
  // The columns of the upper three rows are right, up and look, and the last row holds minus the
  // position's dot product with each. Turned 90 degrees about y, right is (0, 0, -1), so position
  // (1, 2, 3) gives -(3 * -1) = 3, then -2 for up and -1 for look.
  for (const Case& c : cases) {
    cam::PositionCamera(0, c.position[0], c.position[1], c.position[2]);
    cam::RotateCamera(0, c.angles[0], c.angles[1], c.angles[2]);
    gfx::Matrix stored;
    cam::GetCameraViewMatrix(0, &stored);
    ExpectMatrix(stored, c.view, "stored view");
    ExpectMatrix(DeviceTransform(gfx::D3DTS_VIEW), c.view, "device view");
  }
  // The rotation orders differ once two axes turn: x then y against y then x.
  cam::PositionCamera(0, 0, 0, 0);
  cam::RotateCamera(0, 90, 90, 0);
  // Copied out now, because the second RotateCamera below replaces the look axis.
  const float xyLook[3] = {cam::CameraLookX(0), cam::CameraLookY(0), cam::CameraLookZ(0)};
  // Takes no camera number: the order belongs to the module, not to one camera.
  cam::SetCameraRotationZYX();
  cam::RotateCamera(0, 90, 90, 0);
  EXPECT_NEAR(xyLook[1], -1.0f, kTolerance);           // x first: looks down, then the yaw turns about that axis
  EXPECT_NEAR(cam::CameraLookX(0), 1.0f, kTolerance);  // y first: faces +x, then pitches about x
  // SetUp does not restore the rotation order, so without this line every later case would turn
  // its cameras in the other order.
  cam::SetCameraRotationXYZ();
}

TEST_F(CameraTest, MatrixReadersOfTheVectorModuleSeeTheCurrentCamera) {
  cam::PositionCamera(0, 1, 2, 3);
  cam::RotateCamera(0, 0, 90, 0);
  ASSERT_EQ(vectors::CreateMatrix(60), 1);
  vectors::GetViewMatrix(60);
  gfx::Matrix view;
  cam::GetCameraViewMatrix(0, &view);
  // Taken as a copy, because matrix 60 is used again for the projection just below.
  const gfx::Matrix read = vectors::GetMatrix(60);
  vectors::GetProjectionMatrix(60);
  const gfx::Matrix projection = vectors::GetMatrix(60);
  const gfx::Matrix deviceProjection = DeviceTransform(gfx::D3DTS_PROJECTION);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      // Exact equality is intended: the vector module should hand over the same floats, not a
      // matrix worked out anew.
      EXPECT_EQ(read.m[r][c], view.m[r][c]) << r << "," << c;
      EXPECT_EQ(projection.m[r][c], deviceProjection.m[r][c]) << r << "," << c;
    }
  // The vector module lives as long as the suite, so number 60 is given back for later cases.
  vectors::DeleteMatrix(60);
  cam::PositionCamera(0, 0, 0, 0);
  cam::RotateCamera(0, 0, 0, 0);
}

TEST_F(CameraTest, MovesFollowTheAxes) {
  cam::RotateCamera(0, 0, 90, 0);  // look +x, right -z, up +y
  // With this heading forward adds to x, up adds to y and right subtracts from z, so the three
  // moves end at (2, 3, -1). A move along the world axes would have changed z first.
  cam::MoveCamera(0, 2.0f);
  cam::MoveCameraUp(0, 3.0f);
  cam::MoveCameraRight(0, 1.0f);
  EXPECT_NEAR(cam::CameraPositionX(0), 2.0f, kTolerance);
  EXPECT_NEAR(cam::CameraPositionY(0), 3.0f, kTolerance);
  EXPECT_NEAR(cam::CameraPositionZ(0), -1.0f, kTolerance);
  // Down and left undo up and right exactly; x keeps its 2.
  cam::MoveCameraDown(0, 3.0f);
  cam::MoveCameraLeft(0, 1.0f);
  EXPECT_NEAR(cam::CameraPositionY(0), 0.0f, kTolerance);
  EXPECT_NEAR(cam::CameraPositionZ(0), 0.0f, kTolerance);
}

TEST_F(CameraTest, FreeFlightTurnsFromTheCurrentView) {
  // Turns are relative to the present axes, where RotateCamera sets absolute angles. From +z, 90
  // degrees left faces -x, the right turn below returns to +z, and the pitch then looks straight
  // down.
  cam::TurnCameraLeft(0, 90.0f);
  EXPECT_EQ(cam::GetCameraData(0)->freeFlight, 1);
  EXPECT_NEAR(cam::CameraLookX(0), -1.0f, kTolerance);
  EXPECT_NEAR(cam::CameraLookZ(0), 0.0f, kTolerance);
  cam::TurnCameraRight(0, 90.0f);
  EXPECT_NEAR(cam::CameraLookZ(0), 1.0f, kTolerance);
  cam::PitchCameraDown(0, 90.0f);
  EXPECT_NEAR(cam::CameraLookY(0), -1.0f, kTolerance);
  // Rotating by angles ends free flight.
  cam::RotateCamera(0, 0, 0, 0);
  EXPECT_EQ(cam::GetCameraData(0)->freeFlight, 0);
  EXPECT_NEAR(cam::CameraLookZ(0), 1.0f, kTolerance);
}

TEST_F(CameraTest, PointCameraLooksAtThePoint) {
  cam::PositionCamera(0, 0, 0, 0);
  cam::PointCamera(0, 10, 10, 0);  // up and to the right, 45 degrees
  // The direction (10, 10, 0) scaled to length 1: 10 / sqrt(200) = 0.7071 on both axes.
  const float h = std::sqrt(0.5f);
  EXPECT_NEAR(cam::CameraLookX(0), h, kTolerance);
  EXPECT_NEAR(cam::CameraLookY(0), h, kTolerance);
  EXPECT_NEAR(cam::CameraLookZ(0), 0.0f, kTolerance);
  // Pointing at a target adds no roll.
  EXPECT_EQ(cam::CameraAngleZ(0), 0.0f);
}

TEST_F(CameraTest, PlacementForAnObjectMovesTheCurrentCameraBack) {
  cam::GetCameraData(0)->backdropOn = 0;
  // State() gives the module's own state, so this arms the switch that turns the backdrop on with
  // the first object.
  cam::State().backdropOnFirstObject = 1;
  // A size of 10 puts the camera half the size up, at 5, and three sizes back, at -30. It looks at
  // the object's position, hence the direction (0, -5, 30) over its length.
  cam::PlaceCameraForObject(0, 0, 0, 10);
  EXPECT_EQ(cam::GetCameraData(0)->backdropOn, 1);
  EXPECT_NEAR(cam::CameraPositionX(), 0.0f, kTolerance);
  EXPECT_NEAR(cam::CameraPositionY(), 5.0f, kTolerance);
  EXPECT_NEAR(cam::CameraPositionZ(), -30.0f, kTolerance);
  const float length = std::sqrt(5.0f * 5.0f + 30.0f * 30.0f);
  EXPECT_NEAR(cam::CameraLookY(0), -5.0f / length, kTolerance);
  EXPECT_NEAR(cam::CameraLookZ(0), 30.0f / length, kTolerance);

  // Three times a size of 0 would put the camera inside the object; it is held 2 away instead.
  cam::PlaceCameraForObject(0, 0, 0, 0);
  EXPECT_NEAR(cam::CameraPositionZ(), -2.0f, kTolerance);

  // With placement off, the same size of 10 has to leave z at -2 rather than move it to -30.
  cam::AutomaticCameraPlacementOff();
  cam::PlaceCameraForObject(0, 0, 0, 10);
  EXPECT_NEAR(cam::CameraPositionZ(), -2.0f, kTolerance);

  // After the backdrop-off command the first object leaves the backdrop off.
  cam::CameraBackdropOff(0);
  cam::State().backdropOnFirstObject = 1;
  // The flag was raised again just before, so this covers a backdrop-off command that arrives
  // while the first-object switch is still pending.
  cam::CameraBackdropOff(0);
  cam::PlaceCameraForObject(0, 0, 0, 10);
  EXPECT_EQ(cam::GetCameraData(0)->backdropOn, 0);
}

TEST_F(CameraTest, ViewportsAndBackdropColours) {
  cam::MakeCamera(1);
  // A value that SetCameraView has to overwrite, which shows that it sets the screen viewport as
  // well as the view viewport.
  cam::GetCameraData(1)->screenViewport.width = 80;
  // The arguments are edges, not sizes: left, top, right, bottom. Width is 110 - 10 = 100 and
  // height 220 - 20 = 200.
  cam::SetCameraView(1, 10, 20, 110, 220);
  const cam::CameraData* c = cam::GetCameraData(1);
  EXPECT_EQ(c->viewViewport.x, 10u);
  EXPECT_EQ(c->viewViewport.y, 20u);
  EXPECT_EQ(c->viewViewport.width, 100u);
  EXPECT_EQ(c->viewViewport.height, 200u);
  EXPECT_EQ(c->screenViewport.width, 100u);

  cam::SetCameraBackdropColour(1, 0xff102030u);
  EXPECT_EQ(c->backdropColour, 0xff102030u);
  // The main colour is kept twice, in camera 0's record and in the core data, and both must agree.
  cam::SetMainCameraBackdropColour(0xff405060u);
  EXPECT_EQ(cam::GetCameraData(0)->backdropColour, 0xff405060u);
  EXPECT_EQ(Core().backdropColour, 0xff405060u);
}

TEST_F(CameraTest, ClearCameraViewClearsOnlyItsRectangle) {
  // No rectangle means the whole target, so every pixel is black before the camera's own clear.
  Device()->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  cam::MakeCamera(1);
  cam::SetCameraView(1, 10, 20, 30, 40);
  cam::ClearCameraView(1, 255, 0, 0);
  testsupport::SurfaceImage image = testsupport::ReadSurface(Core().backBufferSurface);
  ASSERT_EQ(image.width, kWidth);
  // The mask drops the top byte, so only red, green and blue are compared. Right and bottom edges
  // are exclusive: (29, 39) is the last pixel inside, and column 30 stays black, as does column 9.
  EXPECT_EQ(image.at(10, 20) & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(image.at(29, 39) & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(image.at(30, 39) & 0xFFFFFFu, 0u);
  EXPECT_EQ(image.at(9, 20) & 0xFFFFFFu, 0u);

  // Components of any int are taken as their low bytes.
  const struct {
    int32_t red, green, blue;
    uint32_t colour;
  } cases[] = {{INT32_MAX, -1, 256, 0xFFFF00u}, {INT32_MIN, 300, INT32_MAX, 0x002CFFu}};
  // Low bytes by hand: INT32_MAX gives FF, -1 gives FF and 256 gives 00. In the second row
  // INT32_MIN gives 00 and 300, which is 0x12C, gives 2C.
  for (const auto& c : cases) {
    cam::ClearCameraView(1, c.red, c.green, c.blue);
    EXPECT_EQ(testsupport::ReadSurface(Core().backBufferSurface).at(15, 25) & 0xFFFFFFu, c.colour)
        << c.red << "," << c.green << "," << c.blue;
  }
}

TEST_F(CameraTest, FollowingCoversOneSmoothPartOfTheWay) {
  // The point 10 behind and 2 above a target at the origin facing +z is (0, 2, -10).
  cam::SetCameraToFollow(0, 0, 0, 0, 0, 10, 2, 1);
  EXPECT_NEAR(cam::CameraPositionX(), 0.0f, kTolerance);
  EXPECT_NEAR(cam::CameraPositionY(), 2.0f, kTolerance);
  EXPECT_NEAR(cam::CameraPositionZ(), -10.0f, kTolerance);
  EXPECT_NEAR(cam::CameraAngleY(), 0.0f, kTolerance);

  // Back to the origin, so the next step is measured from a known start.
  cam::PositionCamera(0, 0, 0, 0);
  // A smoothing of 4 covers a quarter of the way. The goal is (0, 4, -8), so from the origin the
  // camera lands on (0, 1, -2); the value 1 above went the whole way.
  cam::SetCameraToFollow(0, 0, 0, 0, 0, 8, 4, 4);
  EXPECT_NEAR(cam::CameraPositionY(), 1.0f, kTolerance);
  EXPECT_NEAR(cam::CameraPositionZ(), -2.0f, kTolerance);
}

TEST_F(CameraTest, ClipPlaneFollowsTheDevicesUserPlanes) {
  gfx::Caps caps;
  ASSERT_TRUE(gfx::Succeeded(Device()->GetDeviceCaps(&caps)));
  // After the camera and the mode come a point, (0, 2, 0), and a normal, (0, 1, 0). The plane's d
  // is minus their dot product, so -2.
  cam::SetCameraClipPlane(0, 1, 0, 2, 0, 0, 1, 0);
  const cam::CameraData* c = cam::GetCameraData(0);
  EXPECT_EQ(cam::State().maxUserClipPlanes, caps.maxUserClipPlanes);
  // User clip planes are optional in the device, so both outcomes are accepted: without any, the
  // mode stays 0.
  if (caps.maxUserClipPlanes == 0) {
    EXPECT_EQ(c->clipMode, 0);
  } else {
    EXPECT_EQ(c->clipMode, 1);
    EXPECT_FLOAT_EQ(c->clipPlane.b, 1.0f);
    EXPECT_FLOAT_EQ(c->clipPlane.d, -2.0f);
  }
}

TEST_F(CameraTest, VectorExchange) {
  vectors::CreateVector3(50);
  vectors::SetVector3(50, 1, 2, 3);
  cam::SetCameraPositionFromVector(0, 50);
  cam::SetCameraRotationFromVector(0, 50);
  EXPECT_EQ(cam::CameraPositionZ(0), 3.0f);
  EXPECT_EQ(cam::CameraAngleY(0), 2.0f);
  // A position unlike the vector's 1, 2, 3, so that the copy back cannot pass on old contents.
  cam::PositionCamera(0, 7, 8, 9);
  cam::CopyCameraPositionToVector(50, 0);
  EXPECT_EQ(vectors::GetVector3(50).y, 8.0f);
  cam::CopyCameraRotationToVector(50, 0);
  // The vector held the position 7, 8, 9 a moment ago, so 1 can only come from the camera's
  // angles.
  EXPECT_EQ(vectors::GetVector3(50).x, 1.0f);
  vectors::DeleteVector3(50);

  // Vector 51 was never made: the command raises 7801 and the camera stays at x = 7.
  cam::SetCameraPositionFromVector(0, 51);
  EXPECT_EQ(GetRunTimeError(), 7801);
  EXPECT_EQ(cam::CameraPositionX(0), 7.0f);
}

TEST_F(CameraTest, AVectorOfAnotherKindLeavesTheCameraWhereItWas) {
  for (const testsupport::OtherVectorKind& c : testsupport::kNotA3DVector) {
    c.make(52);
    cam::PositionCamera(0, 7, 8, 9);
    cam::RotateCamera(0, 10, 20, 30);
    // Clears whatever making the vector or placing the camera may have raised, so the 7801 below
    // belongs to the vector commands.
    SetRunTimeError(0);
    cam::SetCameraPositionFromVector(0, 52);
    EXPECT_EQ(GetRunTimeError(), 7801) << c.what;
    cam::SetCameraRotationFromVector(0, 52);
    EXPECT_EQ(GetRunTimeError(), 7801) << c.what;
    EXPECT_EQ(cam::CameraPositionY(0), 8.0f) << c.what;
    EXPECT_EQ(cam::CameraAngleZ(0), 30.0f) << c.what;
    vectors::DeleteVector2(52);
  }
  SetRunTimeError(0);
}

TEST_F(CameraTest, CommandsRefuseBadAndMissingNumbers) {
  // A camera is made only under a number the other commands take
  // (0..22,000,000): one under another number could never be deleted.
  cam::MakeCamera(-3);
  EXPECT_EQ(GetRunTimeError(), 7201);
  EXPECT_EQ(cam::CameraExist(-3), 0);
  SetRunTimeError(0);
  struct Case {
    int32_t camera;
    int32_t error;
  };
  // Two kinds of refusal: 7201 for a number outside the range, 7203 for a number inside it that
  // has no camera. 22,000,000 is the last number in range, so it gets 7203 and the next one 7201.
  const Case cases[] = {{-3, 7201}, {-1, 7201}, {22000001, 7201}, {7, 7203}, {22000000, 7203}};
  for (const Case& c : cases) {
    // Clears the error after each check; otherwise a command that raised nothing would pass on its
    // predecessor's error.
    auto expect = [&](const char* what) {
      EXPECT_EQ(GetRunTimeError(), c.error) << what << " " << c.camera;
      SetRunTimeError(0);
    };
    cam::PositionCamera(c.camera, 1, 1, 1);
    expect("PositionCamera");
    cam::RotateCamera(c.camera, 1, 1, 1);
    expect("RotateCamera");
    cam::SetCameraFOV(c.camera, 10);
    expect("SetCameraFOV");
    cam::SetCameraView(c.camera, 0, 0, 1, 1);
    expect("SetCameraView");
    cam::TurnCameraLeft(c.camera, 1);
    expect("TurnCameraLeft");
    cam::CameraBackdropOn(c.camera);
    expect("CameraBackdropOn");
    // A reader still has to return something for a refused number: it gives 0 along with the
    // error.
    EXPECT_EQ(cam::CameraPositionX(c.camera), 0.0f);
    expect("CameraPositionX");
    cam::DeleteCamera(c.camera);
    expect("DeleteCamera");
    cam::SetCurrentCamera(c.camera);
    expect("SetCurrentCamera");
  }
  // The refused SetCurrentCamera calls must not have moved the current number.
  EXPECT_EQ(cam::CurrentCameraNumber(), 0);

  // Camera 0 always exists, so both making and deleting it are refused, with 7205.
  const struct {
    void (*command)(int32_t);
    int32_t camera, error;
  } lifetime[] = {{cam::MakeCamera, 0, 7205}, {cam::DeleteCamera, 0, 7205}, {cam::MakeCamera, -3, 7201}};
  for (const auto& c : lifetime) {
    c.command(c.camera);
    EXPECT_EQ(GetRunTimeError(), c.error) << c.camera;
    SetRunTimeError(0);
  }
  EXPECT_EQ(cam::CameraExist(0), 1);

  // A missing camera's matrices read as the identity, without an error.
  gfx::Matrix m;
  // Dirtied on purpose: if the reader left the matrix untouched, the 5 would still be there.
  m.m[0][1] = 5;
  cam::GetCameraViewMatrix(7, &m);
  EXPECT_EQ(m.m[0][1], 0.0f);
  EXPECT_EQ(m.m[2][2], 1.0f);
  EXPECT_EQ(GetRunTimeError(), 0);
}

TEST_F(CameraTest, CamerasKeepAscendingOrder) {
  // Made out of order, so the ascending walk below cannot come from the order of creation.
  for (int32_t n : {5, 2, 9}) cam::MakeCamera(n);
  int32_t order[4] = {};
  int32_t n = 0;
  // The number is stored before the step, so the walk records 0 first and then follows 2, 5 and 9.
  for (int i = 0; i < 4; ++i, n = cam::NextCameraNumber(n)) order[i] = n;
  EXPECT_EQ(order[0], 0);
  EXPECT_EQ(order[1], 2);
  EXPECT_EQ(order[2], 5);
  EXPECT_EQ(order[3], 9);
  EXPECT_EQ(cam::NextCameraNumber(9), -1);
  // Number 4 has no camera, and the answer is -1 rather than the next higher number, 5. A loop
  // that deletes cameras must therefore restart from 0, as SetUp does, and not continue from the
  // number just deleted.
  EXPECT_EQ(cam::NextCameraNumber(4), -1);
}

TEST_F(CameraTest, CurrentCameraSwitches) {
  cam::SetCurrentCamera(7);
  EXPECT_EQ(GetRunTimeError(), 7203);
  EXPECT_EQ(cam::CurrentCameraNumber(), 0);
  cam::MakeCamera(7);
  cam::SetCurrentCamera(7);
  EXPECT_EQ(cam::CurrentCameraNumber(), 7);
  // The current number is also kept in the core data and has to change with the module's own.
  EXPECT_EQ(Core().currentCamera, 7);
  // The form without a camera number acts on the current camera, so 7 moves and 0 stays.
  cam::PositionCamera(1, 2, 3);
  EXPECT_EQ(cam::CameraPositionZ(7), 3.0f);
  EXPECT_EQ(cam::CameraPositionZ(0), 0.0f);
  cam::SetCurrentCamera(0);
}

TEST_F(CameraTest, ADeletedCameraIsNeverReadAgain) {
  cam::MakeCamera(3);
  cam::MakeCamera(4);
  cam::CameraData* three = cam::GetCameraData(3);  // the working record now
  // Gives camera 4 a pointer to camera 3's record, which the deletion has to clear.
  cam::GetCameraData(4)->secondEye = three;
  // Fetching a record also makes it the working one, so camera 3 is deleted while it is both the
  // working record and another camera's second eye. The pointer three must not be used after that.
  cam::GetCameraData(3);
  cam::DeleteCamera(3);
  EXPECT_EQ(cam::GetCameraData(3), nullptr);
  EXPECT_EQ(cam::GetCameraData(4)->secondEye, nullptr);
  EXPECT_EQ(cam::State().working, cam::GetCameraData(4));
  // Makes sure camera 4 is the working record when it is deleted.
  cam::GetCameraData(4);
  cam::DeleteCamera(4);
  // The view update of the working record finds none (and reads no freed
  // memory: the sanitizer build would stop here).
  EXPECT_EQ(cam::State().working, nullptr);
  cam::UpdateCameraView();
}

TEST_F(CameraTest, DeviceResetKeepsEveryCamera) {
  cam::MakeCamera(6);
  // The two cameras get different positions, so records that were swapped or reset would show up.
  cam::PositionCamera(6, 1, 2, 3);
  cam::PositionCamera(0, 4, 5, 6);
  // A current camera other than 0, so falling back to the main camera would be noticed.
  cam::SetCurrentCamera(6);
  cam::RefreshD3D(0);
  cam::RefreshD3D(1);
  EXPECT_EQ(cam::CameraPositionZ(6), 3.0f);
  EXPECT_EQ(cam::CameraPositionZ(0), 6.0f);
  EXPECT_EQ(cam::CurrentCameraNumber(), 6);
}

}  // namespace
