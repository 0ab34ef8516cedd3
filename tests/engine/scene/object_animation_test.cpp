// The animation commands on a small animated X model the test writes: how
// play, loop, stop, frame, speed and interpolation drive the frame from one
// drawn frame to the next, the pose the device draws for a frame, and the
// appending of another file's animation.
#include "engine/scene/object_animation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/model/object_manager.h"
#include "engine/scene/object_loading.h"
#include "engine/scene/object_transform.h"
#include "tests/engine/scene/object_scene_fixture.h"

namespace {

using namespace engine;
using namespace objscene;
namespace ob = engine::objects;
using model::ObjectData;

constexpr int32_t kObject = 1;

// A box carried 4 units along x by position keys over 40 frames.
std::string Walker(int32_t frames) {
  return XFile("Frame Body {\n" + Translation(0, 0, 0) + BoxMesh("BodyMesh", -1, -1, -1, 1, 1, 1) + "}\n" +
               PositionAnimation("Walk", "Body", {{0, 0, 0, 0}, {frames, 4, 0, 0}}));
}

ObjectData* Object(int32_t n) { return ob::FindObject(n); }

// The leftmost column that shows the object, or -1.
int LeftEdge(const testsupport::SurfaceImage& image) {
  for (int x = 0; x < image.width; ++x)
    for (int y = 0; y < image.height; ++y)
      if ((image.at(x, y) & 0xFFFFFFu) != kBackground) return x;
  return -1;
}

class ObjectAnimationTest : public ObjectSceneTest {
 protected:
  void SetUp() override {
    ObjectSceneTest::SetUp();
    path_ = folder_.File("walker.x");
    WriteFile(path_, Walker(40));
    ob::LoadObject(path_.c_str(), kObject);
    ASSERT_TRUE(ob::ObjectLoaded(kObject));
    ob::PositionObject(kObject, 0, 0, 12);
  }

  // One synchronisation's worth of animation: the frame the object manager
  // advances before it draws.
  static void Advance(int times = 1) {
    for (int i = 0; i < times; ++i) ob::Manager().AdvanceObjectAnimations();
  }

  testsupport::TempFolder folder_{"objanim"};
  std::string path_;
};

TEST_F(ObjectAnimationTest, PlayLoopAndStopDriveTheFrame) {
  ObjectData* o = Object(kObject);
  EXPECT_EQ(ob::TotalObjectFrames(kObject), 40);
  EXPECT_EQ(o->endFrame, 40.0f);

  ob::PlayObject(kObject);
  EXPECT_EQ(ob::ObjectPlaying(kObject), 1);
  EXPECT_EQ(ob::ObjectLooping(kObject), 0);
  Advance(39);
  EXPECT_EQ(ob::ObjectFrame(kObject), 39.0f);
  EXPECT_EQ(ob::ObjectPlaying(kObject), 1);
  Advance();
  EXPECT_EQ(ob::ObjectPlaying(kObject), 0);  // once, to the end
  Advance();
  EXPECT_EQ(ob::ObjectFrame(kObject), 40.0f);

  // From a start beyond an earlier end: the end becomes the total frames,
  // and the next synchronisation stops.
  ob::PlayObjectRange(kObject, 0, 20);
  EXPECT_EQ(o->endFrame, 20.0f);
  ob::PlayObjectFrom(kObject, 50);
  EXPECT_EQ(ob::ObjectFrame(kObject), 50.0f);
  EXPECT_EQ(o->endFrame, 40.0f);
  Advance();
  EXPECT_EQ(ob::ObjectPlaying(kObject), 0);

  // A loop from a start before the frame keeps the frame, then wraps to it.
  ob::SetObjectFrame(kObject, 30);
  ob::LoopObjectFrom(kObject, 10);
  EXPECT_EQ(ob::ObjectFrame(kObject), 30.0f);
  EXPECT_EQ(ob::ObjectLooping(kObject), 1);
  Advance(10);
  EXPECT_EQ(ob::ObjectFrame(kObject), 10.0f);
  EXPECT_EQ(ob::ObjectPlaying(kObject), 1);

  // A range that does not hold the frame starts it at the range's start.
  ob::SetObjectFrame(kObject, 25);
  ob::LoopObjectRange(kObject, 10, 20);
  EXPECT_EQ(ob::ObjectFrame(kObject), 10.0f);
  Advance(10);
  EXPECT_EQ(ob::ObjectFrame(kObject), 10.0f);

  // Backwards, a loop wraps from its start to its end.
  ob::SetObjectSpeed(kObject, -100);
  ob::LoopObjectRange(kObject, 10, 20);
  Advance();
  EXPECT_EQ(ob::ObjectFrame(kObject), 20.0f);
  Advance(3);
  EXPECT_EQ(ob::ObjectFrame(kObject), 17.0f);

  ob::StopObject(kObject);
  EXPECT_EQ(ob::ObjectPlaying(kObject), 0);
  EXPECT_EQ(ob::ObjectLooping(kObject), 0);
  Advance(5);
  EXPECT_EQ(ob::ObjectFrame(kObject), 17.0f);
  ob::LoopObject(kObject);
  EXPECT_EQ(ob::ObjectFrame(kObject), 0.0f);
  EXPECT_EQ(ob::ObjectLooping(kObject), 1);
}

TEST_F(ObjectAnimationTest, SpeedAndInterpolation) {
  ob::SetObjectSpeed(kObject, 50);
  EXPECT_EQ(ob::ObjectSpeed(kObject), 50.0000038f);  // read back through 100.00001
  EXPECT_EQ(ob::ObjectInterpolation(kObject), 100.0000076f);
  ob::PlayObject(kObject);
  Advance(4);
  EXPECT_EQ(ob::ObjectFrame(kObject), 2.0f);
  ob::StopObject(kObject);

  // With the default step a stopped object jumps at once.
  ob::SetObjectFrame(kObject, 30.0f);
  EXPECT_EQ(ob::ObjectFrame(kObject), 30.0f);
  // A step of 10 percent blends to the target in ten synchronisations.
  ob::SetObjectInterpolation(kObject, 10);
  ob::SetObjectFrame(kObject, 5);
  EXPECT_EQ(ob::ObjectFrame(kObject), 30.0f);
  Advance(9);
  EXPECT_EQ(ob::ObjectFrame(kObject), 30.0f);
  Advance();
  EXPECT_EQ(ob::ObjectFrame(kObject), 5.0f);
  // 100 percent in the middle of a blend ends it where the frame is.
  ob::SetObjectFrame(kObject, 15.0f);
  Advance(3);
  ob::SetObjectInterpolation(kObject, 100);
  Advance(20);
  EXPECT_EQ(ob::ObjectFrame(kObject), 5.0f);
  EXPECT_EQ(Object(kObject)->blending, 0);
  // While playing, a frame change jumps whatever the step.
  ob::SetObjectInterpolation(kObject, 10);
  ob::PlayObject(kObject);
  ob::SetObjectFrame(kObject, 12.0f);
  EXPECT_EQ(ob::ObjectFrame(kObject), 12.0f);
}

TEST_F(ObjectAnimationTest, FrameModesSetTheBoundsAndRootFlags) {
  ObjectData* o = Object(kObject);
  const struct {
    int32_t mode;
    uint8_t perFrameBefore, perFrameAfter, boundsChanged;
    uint32_t rootFlag;
  } cases[] = {
      {0, 1, 1, 0, 0}, {1, 0, 1, 1, 0}, {2, 1, 0, 1, 0}, {2, 0, 0, 0, 0}, {3, 1, 0, 1, 1}, {7, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    o->staticBounds = c.perFrameBefore;
    o->boundsChanged = 0;
    o->animationChanged = 0;
    o->rootFrame->frameFlags = 1;
    ob::SetObjectFrameMode(kObject, 3.0f, c.mode);
    EXPECT_EQ(o->staticBounds, c.perFrameAfter) << c.mode;
    EXPECT_EQ(o->boundsChanged, c.boundsChanged) << c.mode;
    EXPECT_EQ(o->rootFrame->frameFlags & 1u, c.rootFlag) << c.mode;
    EXPECT_EQ(o->animationChanged, 1) << c.mode;
    EXPECT_EQ(ob::ObjectFrame(kObject), 3.0f);
  }
}

TEST_F(ObjectAnimationTest, TheDrawnPoseFollowsTheFrame) {
  ob::SetObjectFrame(kObject, 0);
  const int atStart = LeftEdge(Render());
  ob::SetObjectFrame(kObject, 40);
  const int atEnd = LeftEdge(Render());
  ASSERT_GE(atStart, 0);
  EXPECT_GT(atEnd, atStart + 10);  // 4 units to the right at a distance of 12
  ob::SetObjectFrame(kObject, 20);
  const int halfway = LeftEdge(Render());
  EXPECT_GT(halfway, atStart + 3);
  EXPECT_LT(halfway, atEnd - 3);

  // Played, the frame moves on by one with every drawn frame.
  ob::PlayObject(kObject);
  for (int i = 0; i < 5; ++i) Render();
  EXPECT_EQ(ob::ObjectFrame(kObject), 5.0f);
}

TEST_F(ObjectAnimationTest, AppendingAnotherFilesAnimation) {
  const std::string more = folder_.File("more.x");
  WriteFile(more, Walker(10));
  const ObjectData* o = Object(kObject);
  const struct {
    int32_t frame, error;
  } refused[] = {{39, errors::kAnimationAppendOverlaps}, {42, errors::kAnimationAppendIllegal}};
  for (const auto& c : refused) {
    SetRunTimeError(0);
    ob::AppendObjectAnimationFile(more.c_str(), kObject, c.frame);
    EXPECT_EQ(GetRunTimeError(), c.error) << c.frame;
    EXPECT_EQ(o->animationSets->length, 40);
  }
  SetRunTimeError(0);
  ob::AppendObjectAnimationFile(folder_.File("missing.x").c_str(), kObject, 40);
  EXPECT_NE(GetRunTimeError(), 0);
  SetRunTimeError(0);
  ob::AppendObjectAnimationFile(more.c_str(), kObject, 41);
  EXPECT_EQ(GetRunTimeError(), 0);
  EXPECT_GT(o->endFrame, 41.0f);
  EXPECT_EQ(o->endFrame, static_cast<float>(o->animationSets->length));
  EXPECT_EQ(ob::TotalObjectFrames(kObject), 40);  // the length when it was set up

  // An object without animation sets has nothing to append to.
  WriteFile(folder_.File("still.x"), XFile("Frame Still {\n" + BoxMesh("S", 0, 0, 0, 1, 1, 1) + "}\n"));
  ob::LoadObject(folder_.File("still.x").c_str(), 2);
  SetRunTimeError(0);
  ob::AppendObjectAnimationFile(more.c_str(), 2, 0);
  EXPECT_EQ(GetRunTimeError(), errors::kAnimationAppendIllegal);
}

TEST_F(ObjectAnimationTest, BadNumbersAndInstances) {
  ob::InstanceObject(2, kObject);
  for (int32_t n : {0, 2, 9}) {
    SetRunTimeError(0);
    ob::PlayObject(n);
    ob::SetObjectSpeed(n, 300);
    EXPECT_EQ(ob::TotalObjectFrames(n), 0);
    EXPECT_EQ(ob::ObjectPlaying(n), 0);
    EXPECT_EQ(ob::ObjectLooping(n), 0);
    EXPECT_EQ(ob::ObjectFrame(n), 0.0f);
    EXPECT_EQ(ob::ObjectSpeed(n), 0.0f);
    EXPECT_EQ(ob::ObjectInterpolation(n), 0.0f);
    const int32_t expected = n == 0 ? errors::kObjectNumberIllegal : n == 2 ? 0 : errors::kObjectNotExist;
    EXPECT_EQ(GetRunTimeError(), expected) << n;
  }
  EXPECT_EQ(Object(2)->speed, 1.0f);  // instances are refused silently
}

}  // namespace
