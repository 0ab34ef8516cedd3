/*
 * Renders frames by calling the hooks in the module table in one fixed order, steered by the
 * switches in g_sync. RenderFrame applies the rate limit, then runs collision, sprites, the scene
 * step and the camera loop; Sync and the FastSync calls wrap it. The other commands mostly just
 * set switches, which take effect when a later frame reads them.
 */
#include "engine/core/sync.h"

#include "engine/core/core_data.h"
#include "engine/core/startup.h"
#include "engine/core/window.h"
#include "platform/os/os.h"
#include "platform/window/window.h"

namespace engine {

namespace {

SyncState g_sync;

// Masking with 31 keeps the shift within the 32-bit word; a shift by 32 or more is undefined.
bool CameraBit(uint32_t mask, uint32_t bit) { return (mask >> (bit & 31u)) & 1u; }

// End the scene drawn so far (after the screen quad), present it while
// presenting is on, and begin the next one.
void SceneStep() {
  ModuleFunctionTable& t = Modules();
  if (g_sync.sceneBegun) {
    if (g_sync.screenQuad == 1) DrawScreenQuadNow();
    t.setup.EndScene();
    if (g_sync.presentEnabled == 1) t.setup.Present();
  }
  g_sync.sceneBegun = 1;
  t.setup.BeginScene();
  if (t.sprites.RestoreSpriteBackground) t.sprites.RestoreSpriteBackground();
}

template <typename Fn>
void Call(Fn* entry) {
  // An entry may be null, as updatePlugin.Update is when no such plug-in library is set.
  if (entry) entry();
}

// One pass of one camera: every per-camera hook in its fixed place.
void CameraPass(const ModuleFunctionTable& t) {
  Call(t.basic3d.PrepareObjectsForCamera);
  Call(t.basic3d.BeginStencilPass);
  Call(t.world.DrawBSP);
  Call(t.camera.CameraRenderHook);
  Call(t.updatePlugin.Update);
  Call(t.matrix.DrawMatrices);
  Call(t.basic3d.DrawObjectsMainPass);
  Call(t.particles.UpdateParticles);
  Call(t.basic3d.DrawObjectsPass3);
  Call(t.basic3d.EndStencilPass);
  Call(t.matrix.DrawTransparentMatrices);
  Call(t.basic3d.DrawObjectsPass4);
}

void CameraLoop(bool cameraZeroOff) {
  ModuleFunctionTable& t = Modules();
  CoreData& core = Core();
  if (t.camera.StartCameraPass == nullptr) return;
  core.frameStatistics[0] = 0;
  core.frameStatistics[1] = 0;
  t.camera.StartCameraPass(cameraZeroOff ? 1 : 0);
  const uint32_t mask = g_sync.cameraMask;
  for (;;) {
    int32_t nextSetUp = 1;
    // One more than the camera index, so that 0 can mean "draw nothing". Index 4 gives c = 5: bit
    // 4 decides whether it is drawn and, if so, bit 5 decides nextSetUp. Index 32 gives 33, which
    // bypasses the mask.
    int64_t c = static_cast<int64_t>(t.camera.GetRenderCameraIndex()) + 1;
    if (c <= 32) {
      if (!CameraBit(mask, c <= 1 ? 0u : static_cast<uint32_t>(c - 1))) c = 0;
      if (!CameraBit(mask, static_cast<uint32_t>(c % 32))) nextSetUp = 0;
    }
    if (c > 0) {
      for (core.passIndex = 0; core.passIndex < core.passesPerCamera; ++core.passIndex) CameraPass(t);
    }
    // Runs for skipped cameras too, since this call moves the loop on and its non-zero result is
    // the only way out.
    if (t.camera.NextCameraPass(nextSetUp) != 0) break;
  }
  if (g_sync.mainTargetAfterCameras == 1) t.camera.SetMainRenderTarget(1);
}

// Waits on the window queue until the minimum frame time since the last
// frame has passed, pumping every message as it comes. False when the quit
// message came. The window's clock and ours round milliseconds apart: the
// wait is a millisecond longer than the time left, so that one wait (not a
// second one of a millisecond) ends the frame.
bool WaitForFrameTime() {
  for (;;) {
    // Unsigned subtraction stays right when the clock wraps: from 4294967290 to 4 is 10 ms.
    const uint32_t elapsed = platform::os::GetTimeMs() - g_sync.lastFrameTime;
    if (elapsed >= g_sync.minimumFrameTime) return true;
    if (PumpMessages() == 1) return false;
    // Pumping takes time, so the clock is read again; the test below also keeps the subtraction
    // from wrapping. With a minimum of 15 and now at 6, the wait is 10 ms.
    const uint32_t now = platform::os::GetTimeMs() - g_sync.lastFrameTime;
    if (now >= g_sync.minimumFrameTime) return true;
    platform::window::WaitMessageTimeout(g_sync.minimumFrameTime - now + 1);
  }
}

}  // namespace

SyncState& SyncStateRecord() { return g_sync; }

void RunPumpHooks() {
  const ModuleFunctionTable& t = Modules();
  Call(t.music.Update);
  Call(t.sound.Update);
  Call(t.animation.Update);
}

void RenderFrame(int32_t forced) {
  if (g_sync.suspended) return;
  if (forced == 0) {
    // A skipped frame leaves lastFrameTime alone, so the interval still counts from the last frame
    // that ran. With 20 ms, a call after 12 ms returns and one after 20 ms renders.
    if (g_sync.skipInterval != 0 && platform::os::GetTimeMs() - g_sync.lastFrameTime < g_sync.skipInterval) return;
    if (g_sync.minimumFrameTime != 0) {
      if (!WaitForFrameTime()) return;
    } else {
      RunPumpHooks();
    }
  }
  ModuleFunctionTable& t = Modules();
  Call(t.input.Update);
  g_sync.lastFrameTime = platform::os::GetTimeMs();
  // SceneStep calls the set-up module's entries without null checks, so nothing below may run
  // until the engine has started.
  if (!EngineStarted()) return;

  const bool cameraZeroOff = !CameraBit(g_sync.cameraMask, 0);
  if (!cameraZeroOff) {
    Call(t.world.ResolveBSPCollision);
    Call(t.basic3d.ApplyAutomaticCollision);
    Call(t.sprites.SaveSpriteBackground);
    if (g_sync.spritesAfterScene == 0) Call(t.sprites.DrawAllSprites);
    if (g_sync.sceneFirst == 1) SceneStep();
    // With sceneFirst 0 no scene step lies between the two sprite calls, so either setting draws
    // the sprites before the cameras.
    if (g_sync.spritesAfterScene == 1) Call(t.sprites.DrawAllSprites);
  }
  CameraLoop(cameraZeroOff);
  if (cameraZeroOff) return;
  if (g_sync.sceneFirst == 0) SceneStep();
  Call(t.world.StoreBSPCollisionStart);
  Call(t.basic3d.StoreCollisionPositions);
}

void Sync() {
  RenderFrame(0);
  PumpMessages();
  RunPumpHooks();
  // Set after the frame, so a cleared flag holds back one Sync only, even if that Sync skipped its
  // frame.
  g_sync.presentEnabled = 1;
}

void FastSync() {
  RenderFrame(1);
  g_sync.presentEnabled = 1;
}

void FastSyncWithHooks(int32_t flag) {
  RenderFrame(1);
  if (flag == 1) RunPumpHooks();
  g_sync.presentEnabled = 1;
}

void EnableManualSync() {
  g_sync.automaticSync = 0;
  g_sync.pumpSleep = 0;
  g_sync.presentEnabled = 0;
}

void EnableAutoSync() {
  g_sync.automaticSync = 1;
  g_sync.pumpSleep = 1;
  g_sync.presentEnabled = 1;
}

void SetSyncRate(int32_t rate) {
  if (rate > 0) {
    // Whole-number division: rates above 900 give 0, which means no limit.
    g_sync.minimumFrameTime = static_cast<uint32_t>(900 / rate);
    g_sync.skipInterval = 0;
  } else if (rate == 0) {
    g_sync.minimumFrameTime = 0;
    g_sync.skipInterval = 0;
  } else {
    g_sync.minimumFrameTime = 0;
    // Widened before negating, because the lowest int32_t has no positive counterpart in 32 bits.
    g_sync.skipInterval = static_cast<uint32_t>(-static_cast<int64_t>(rate));
  }
}

void SceneFirstOff() { g_sync.sceneFirst = 0; }
void SceneFirstOn() { g_sync.sceneFirst = 1; }
void MainTargetAfterCamerasOn() { g_sync.mainTargetAfterCameras = 1; }
void MainTargetAfterCamerasOff() { g_sync.mainTargetAfterCameras = 0; }
void SpritesAfterSceneOn() { g_sync.spritesAfterScene = 1; }
void SpritesAfterSceneOff() { g_sync.spritesAfterScene = 0; }
void ScreenQuadOff() { g_sync.screenQuad = 0; }
void ScreenQuadOn() { g_sync.screenQuad = 1; }

void DrawScreenQuadNow() {
  ModuleFunctionTable& t = Modules();
  // The call with 0 comes first, and unless it answers 1 the render target stays untouched.
  if (t.callLayer3d.DrawScreenQuad && t.callLayer3d.DrawScreenQuad(0) == 1) {
    t.camera.SetMainRenderTarget(0);
    t.callLayer3d.DrawScreenQuad(1);
  }
}

void SetCameraMask(uint32_t mask) { g_sync.cameraMask = mask; }
void ResumeRendering() { g_sync.suspended = 0; }

}  // namespace engine
