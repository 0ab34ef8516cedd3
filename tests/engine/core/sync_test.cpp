// Sync renders, presents and paces frames: the hooks of the module table run
// in their one fixed order, the frame-rate rule holds against the clock and a
// forced frame skips the limit and the pump hooks.
#include "engine/core/sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/startup.h"
#include "engine/core/window.h"
#include "platform/os/os.h"
#include "platform/window/window.h"
#include "tests/support/entry_recorder.h"

namespace {

using namespace engine;

// This is a reference to the recorder's own list, so what RECORD logs and what the lambdas below
// push fall into one sequence that can be compared as an order.
std::vector<std::string>& g_calls = testsupport::RecordedCalls();

// The camera module's loop entries: camera g_cameras - 1 is the last one.
int32_t g_cameraIndex = -1;
// With 1 camera the first NextCameraPass already answers 1 and ends the loop.
int32_t g_cameras = 1;
// The answer of DrawScreenQuad: nonzero makes the frame go on to the main target and a second quad
// call in mode 1.
int32_t g_screenQuadOn = 0;

// Resets the table before filling it, so no entry of an earlier fill survives. Hooks that take an
// argument log it as a suffix, which lets the expected lists check the argument as well as the
// order.
void RecordFrameHooks(ModuleFunctionTable& t) {
  t = ModuleFunctionTable{};
  RECORD(t.input.Update, "input");
  RECORD(t.music.Update, "music");
  RECORD(t.sound.Update, "sound");
  RECORD(t.animation.Update, "animation");
  RECORD(t.world.ResolveBSPCollision, "resolveCollision");
  RECORD(t.basic3d.ApplyAutomaticCollision, "autoCollision");
  RECORD(t.sprites.SaveSpriteBackground, "saveBackground");
  RECORD(t.sprites.DrawAllSprites, "sprites");
  RECORD(t.sprites.RestoreSpriteBackground, "restoreBackground");
  RECORD(t.setup.EndScene, "endScene");
  RECORD(t.setup.Present, "present");
  RECORD(t.setup.BeginScene, "beginScene");
  t.callLayer3d.DrawScreenQuad = [](int32_t mode) -> int32_t {
    g_calls.push_back("screenQuad" + std::to_string(mode));
    return g_screenQuadOn;
  };
  t.camera.SetMainRenderTarget = [](int32_t mode) { g_calls.push_back("mainTarget" + std::to_string(mode)); };
  // Puts the index at camera 0, which the frame reads back through GetRenderCameraIndex to test
  // the camera mask.
  t.camera.StartCameraPass = [](int32_t flag) {
    g_calls.push_back("startCamera" + std::to_string(flag));
    g_cameraIndex = 0;
  };
  t.camera.GetRenderCameraIndex = []() { return g_cameraIndex; };
  // Steps the index first and then compares: with 3 cameras the calls move it to 1, 2 and 3 and
  // return 0, 0 and 1, where 1 ends the loop.
  t.camera.NextCameraPass = [](int32_t setUp) -> int32_t {
    g_calls.push_back("nextCamera" + std::to_string(setUp));
    return ++g_cameraIndex >= g_cameras ? 1 : 0;
  };
  RECORD(t.basic3d.PrepareObjectsForCamera, "prepare");
  RECORD(t.basic3d.BeginStencilPass, "beginStencil");
  RECORD(t.world.DrawBSP, "level");
  RECORD(t.camera.CameraRenderHook, "cameraHook");
  RECORD(t.matrix.DrawMatrices, "grids");
  RECORD(t.basic3d.DrawObjectsMainPass, "objects");
  RECORD(t.particles.UpdateParticles, "particles");
  RECORD(t.basic3d.DrawObjectsPass3, "objects3");
  RECORD(t.basic3d.EndStencilPass, "endStencil");
  RECORD(t.matrix.DrawTransparentMatrices, "ghostGrids");
  RECORD(t.basic3d.DrawObjectsPass4, "objects4");
  RECORD(t.world.StoreBSPCollisionStart, "storeCollisionStart");
  RECORD(t.basic3d.StoreCollisionPositions, "storeCollision");
}

// The hooks of one pass over one camera, spelled as RecordFrameHooks logs them; a name changed
// there must change here too.
std::vector<std::string> Pass() {
  return {"prepare",   "beginStencil", "level",      "cameraHook", "grids",   "objects",
          "particles", "objects3",     "endStencil", "ghostGrids", "objects4"};
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Every test starts from a fresh module table, sync record and call log. There is no TearDown, so
// whatever a test changes lasts until the next SetUp.
class SyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitialiseCoreData();
    RecordFrameHooks(Modules());
    // A fresh record has no scene begun, so cases that expect endScene and present must set
    // sceneBegun themselves.
    SyncStateRecord() = SyncState{};
    // Without this a frame stops after its input hook.
    SetEngineStarted(true);
    g_cameraIndex = -1;
    g_cameras = 1;
    g_screenQuadOn = 0;
    g_calls.clear();
  }
};

// Each case renders one unforced frame and compares the whole log, so a missing, extra or swapped
// call fails.
TEST_F(SyncTest, FramesCallEveryHookInTheFixedOrder) {
  const std::vector<std::string> preCamera = {"resolveCollision", "autoCollision", "saveBackground"};
  // The full step for a frame that finds a scene already begun. The first frame has only its
  // beginScene and restoreBackground, without even the quad call.
  const std::vector<std::string> sceneStep = {"screenQuad0", "endScene", "present", "beginScene", "restoreBackground"};
  const std::vector<std::string> postCamera = {"storeCollisionStart", "storeCollision"};

  struct Case {
    const char* what;
    void (*configure)();
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"the first frame begins a scene without ending or presenting one", [] {},
       Join({{"music", "sound", "animation", "input"},
             preCamera,
             {"sprites", "beginScene", "restoreBackground", "startCamera0"},
             Pass(),
             {"nextCamera1"},
             postCamera})},
      {"later frames end and present the scene of the frame before", [] { SyncStateRecord().sceneBegun = 1; },
       Join({{"music", "sound", "animation", "input"},
             preCamera,
             {"sprites"},
             sceneStep,
             {"startCamera0"},
             Pass(),
             {"nextCamera1"},
             postCamera})},
      {"scene first off presents what the frame drew; sprites after the scene step",
       [] {
         // With the scene step moved behind the camera loop, the whole of sceneStep follows
         // mainTarget1 instead of preceding startCamera0.
         SyncStateRecord().sceneBegun = 1;
         SceneFirstOff();
         SpritesAfterSceneOn();
         MainTargetAfterCamerasOn();
       },
       Join({{"music", "sound", "animation", "input"},
             preCamera,
             {"sprites", "startCamera0"},
             Pass(),
             {"nextCamera1", "mainTarget1"},
             sceneStep,
             postCamera})},
      {"camera mask 0 skips the pre- and post-camera work and starts camera 0 without clearing",
       [] {
         // A begun scene would normally be ended and presented, so its absence from the list shows
         // that mask 0 leaves out the scene step too.
         SyncStateRecord().sceneBegun = 1;
         SetCameraMask(0);
       },
       {"music", "sound", "animation", "input", "startCamera1", "nextCamera0"}},
      {"the screen quad is drawn into the main target before the scene ends; two passes per camera",
       [] {
         // The quad hook answers 1 to mode 0, which brings on mainTarget0 and screenQuad1. The
         // second pass repeats the whole hook list before nextCamera is called.
         SyncStateRecord().sceneBegun = 1;
         g_screenQuadOn = 1;
         Core().passesPerCamera = 2;
       },
       Join({{"music", "sound", "animation", "input"},
             preCamera,
             {"sprites", "screenQuad0", "mainTarget0", "screenQuad1", "endScene", "present", "beginScene",
              "restoreBackground", "startCamera0"},
             Pass(),
             Pass(),
             {"nextCamera1"},
             postCamera})},
      {"manual sync ends the scene without presenting it",
       [] {
         SyncStateRecord().sceneBegun = 1;
         EnableManualSync();
       },
       Join({{"music", "sound", "animation", "input"},
             preCamera,
             {"sprites", "screenQuad0", "endScene", "beginScene", "restoreBackground", "startCamera0"},
             Pass(),
             {"nextCamera1"},
             postCamera})},
      {"cameras are drawn by the mask; the next camera is set up only when its bit is set",
       [] {
         // Mask 0b101 draws cameras 0 and 2. The argument of nextCamera is the bit of the camera
         // to come: 0 for camera 1, 1 for camera 2, and 0 for bit 3 as the loop ends.
         g_cameras = 3;
         SetCameraMask(0b101);
       },
       Join({{"music", "sound", "animation", "input"},
             preCamera,
             {"sprites", "beginScene", "restoreBackground", "startCamera0"},
             Pass(),
             {"nextCamera0", "nextCamera1"},
             Pass(),
             {"nextCamera0"},
             postCamera})},
  };
  for (const Case& c : cases) {
    // Called by hand because the framework runs it once per test, not per case; otherwise the
    // switches and calls of one case would leak into the next.
    SetUp();
    c.configure();
    // The 0 means not forced, so music, sound and animation run ahead of input; no rate is set, so
    // nothing waits.
    RenderFrame(0);
    EXPECT_EQ(g_calls, c.expected) << c.what;
  }
}

TEST_F(SyncTest, SyncPumpsThenRunsThePumpHooksAndEnablesPresent) {
  EnableManualSync();
  Sync();
  // Only the last three calls matter here, since the frame logs its own before them. The
  // subtraction needs at least three entries in the log.
  const std::vector<std::string> tail(g_calls.end() - 3, g_calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"music", "sound", "animation"}));
  EXPECT_EQ(SyncStateRecord().presentEnabled, 1);
}

TEST_F(SyncTest, WithoutTheEngineStartedAFrameRunsOnlyItsInputHook) {
  SetEngineStarted(false);
  RenderFrame(1);
  EXPECT_EQ(g_calls, std::vector<std::string>{"input"});
}

TEST_F(SyncTest, SuspendedFramesDoNothingUntilResumed) {
  SyncStateRecord().suspended = 1;
  // Even a forced frame is held back by the suspension.
  RenderFrame(1);
  EXPECT_TRUE(g_calls.empty());
  ResumeRendering();
  RenderFrame(1);
  EXPECT_FALSE(g_calls.empty());
}

TEST_F(SyncTest, SyncRateGivesTheMinimumFrameTimeOrTheSkipInterval) {
  struct Case {
    int32_t rate;
    // The minimum is 900 / rate in whole milliseconds: 900 / 60 = 15, while 900 / 901 gives 0 and
    // so no limit. A negative rate sets the skip interval to its absolute value instead, and 0
    // clears both.
    uint32_t minimum, skip;
  } const cases[] = {{60, 15, 0}, {1, 900, 0}, {0, 0, 0}, {1000, 0, 0}, {901, 0, 0}, {-40, 0, 40}};
  for (const Case& c : cases) {
    SetSyncRate(c.rate);
    EXPECT_EQ(SyncStateRecord().minimumFrameTime, c.minimum) << c.rate;
    EXPECT_EQ(SyncStateRecord().skipInterval, c.skip) << c.rate;
  }
}

TEST_F(SyncTest, RateSixtyPacesFramesToFifteenMillisecondsAgainstTheClock) {
  ASSERT_TRUE(platform::window::Initialise());  // the wait rests on the real window queue
  SetSyncRate(60);
  SetEngineStarted(false);  // frames of the input hook alone: the pacing is all that takes time
  // Forced, so it runs at once and leaves the time from which the first paced frame is measured.
  RenderFrame(1);
  constexpr int kFrames = 20;
  const uint32_t start = SyncStateRecord().lastFrameTime;
  uint32_t shortest = UINT32_MAX, previous = start;
  for (int i = 0; i < kFrames; ++i) {
    RenderFrame(0);
    const uint32_t now = SyncStateRecord().lastFrameTime;
    // Checks every interval rather than the average, so one short frame cannot hide among long
    // ones. The unsigned difference stays right if the millisecond clock wraps.
    shortest = std::min(shortest, now - previous);
    previous = now;
  }
  // For 20 frames the minimum is 300 ms and the bound below is 500 ms.
  const uint32_t elapsed = previous - start;
  EXPECT_GE(shortest, 15u);
  // The wait ends on time: late by no more than a loaded machine's wake-up
  // delay, far from a second frame time.
  EXPECT_LT(elapsed, 25u * kFrames);
  // The extra one is the forced frame before the loop.
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "input"), kFrames + 1);
  // A paced frame pumps instead of running the pump hooks.
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "music"), 0);
}

TEST_F(SyncTest, AForcedFrameIgnoresTheLimitsAndRunsNoPumpHooks) {
  // Rate 1 asks for 900 ms between frames and rate -100000 drops frames for 100000 ms, so the
  // second forced frame falls well inside either limit.
  for (int32_t rate : {1, -100000}) {
    SetSyncRate(rate);
    RenderFrame(1);
    g_calls.clear();
    const uint32_t start = platform::os::GetTimeMs();
    RenderFrame(1);
    EXPECT_LT(platform::os::GetTimeMs() - start, 100u) << rate;
    // Exactly one input call shows that the frame ran and was not dropped.
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "input"), 1) << rate;
    for (const char* hook : {"music", "sound", "animation"})
      EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), hook), 0) << rate << " " << hook;
  }
}

TEST_F(SyncTest, ANegativeRateDropsFramesThatComeTooEarly) {
  SetSyncRate(-100000);
  RenderFrame(1);
  g_calls.clear();
  const uint32_t start = platform::os::GetTimeMs();
  // Comes within the 100000 ms interval, so it is dropped whole, input hook included, and returns
  // at once where a positive rate would wait.
  RenderFrame(0);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_LT(platform::os::GetTimeMs() - start, 100u);
}

// Last: the quit latch stays set for the rest of the process.
TEST_F(SyncTest, AQuitSeenWhileWaitingEndsTheFrameBeforeItsInputHook) {
  SetSyncRate(1);  // 900 ms
  RenderFrame(1);
  g_calls.clear();
  // Queued before the frame, so the pump inside the 900 ms wait finds it; returning in under 500
  // ms shows that the wait was cut short.
  platform::window::PostQuitMessage(0);
  const uint32_t start = platform::os::GetTimeMs();
  RenderFrame(0);
  EXPECT_LT(platform::os::GetTimeMs() - start, 500u);
  EXPECT_TRUE(g_calls.empty());
  // The frame has already taken the message from the queue, so this 1 comes from the latch.
  EXPECT_EQ(PumpMessages(), 1);
}

}  // namespace
