// Sync and the frame: the frame-rate limit, the sync switches and the one
// fixed order in which a frame calls every module's per-frame and per-camera
// hooks through the module table.
#pragma once

#include <cstdint>

namespace engine {

/// \addtogroup core_frame
/// A program calls Sync once a frame. A frame, in order: the frame-rate
/// limit (wait or skip), the music, sound and animation updates, the input
/// update; then (while camera 0 is drawn) collision, the sprites saved and
/// drawn, and the scene step: the full-screen quad, the frame shown
/// (presented), a new frame begun and the sprites' background kept (in the
/// mode the first sprite sets: the whole screen cleared to the backdrop
/// colour while sprites exist); then every camera's 3D passes. What the
/// program draws in 2D between two Syncs therefore lies over the 3D of the
/// last Sync and shows at the next, with the sprites over it.
/// @{

// The switches of the frame (defaults after the field).
struct SyncState {
  uint8_t automaticSync = 1;          // every pump of a waiting command also renders a frame
  uint8_t pumpSleep = 0;              // the pump rests on the window queue after draining it
  uint8_t presentEnabled = 1;         // the scene step presents; cleared by manual sync until the next Sync
  uint8_t sceneFirst = 1;             // the scene step runs before the cameras (present one sync late)
  uint8_t screenQuad = 1;             // the scene step first draws the full-screen quad
  uint8_t sceneBegun = 0;             // a scene was begun once; until then nothing is ended or presented
  uint32_t cameraMask = 0xFFFFFFFFu;  // bit k: camera k (0..31) is drawn; 32 and up always
  uint8_t spritesAfterScene = 0;      // sprites drawn after the scene step instead of before
  uint8_t mainTargetAfterCameras = 0;
  uint8_t suspended = 0;          // a frame does nothing at all
  uint32_t minimumFrameTime = 0;  // ms
  uint32_t skipInterval = 0;      // ms
  uint32_t lastFrameTime = 0;     // clock at the end of the previous frame's input hook
};

/// The sync state record (the switches the commands below set).
SyncState& SyncStateRecord();

/// Renders one frame in the order above; forced 1 ignores the frame-rate
/// limit and runs no music, sound or animation update.
void RenderFrame(int32_t forced);
/// Music, sound and animation updates, each when its module is there.
void RunPumpHooks();

/// Renders one frame (waiting for the rate SetSyncRate set), handles the
/// window's messages (keys, mouse, close) and runs the music, sound and
/// animation updates. Call it once a frame.
void Sync();
/// Renders one frame at once, with no rate limit, no message handling and no
/// media updates.
void FastSync();
/// FastSync, then the music, sound and animation updates when flag is 1.
void FastSyncWithHooks(int32_t flag);
/// Frames come only from Sync: the commands that wait (input, pauses) handle
/// messages without rendering. The next Sync renders without showing its
/// frame; the ones after it show theirs.
void EnableManualSync();
/// Every command that waits also renders a frame while it handles messages
/// (so it is at start-up), and the message pump rests up to 1 ms on the
/// window queue after draining it (off at start-up).
void EnableAutoSync();
/// n > 0: a minimum frame time of 900 / n ms, not 1000 / n (whole ms:
/// 60 gives 15 ms, up to about 66 frames a second; Sync waits, handling
/// messages); n < 0:
/// a frame asked for earlier than -n ms after the last one is skipped (not
/// rendered); 0: no limit (the default).
void SetSyncRate(int32_t rate);
/// Moves the scene step after the cameras, so that each Sync shows what its
/// own cameras drew (2D drawn between Syncs is then drawn over by the 3D).
void SceneFirstOff();
/// Moves the scene step before the cameras again (the default): a Sync shows
/// the 3D the previous Sync drew.
void SceneFirstOn();
/// Puts the main render target back after the cameras are drawn.
void MainTargetAfterCamerasOn();
/// Leaves the render target of the last camera in place (the default).
void MainTargetAfterCamerasOff();
/// Draws the sprites after the scene step, on the new frame, instead of on
/// the frame about to be shown.
void SpritesAfterSceneOn();
/// Draws the sprites before the scene step (the default).
void SpritesAfterSceneOff();
/// The scene step no longer draws the full-screen quad.
void ScreenQuadOff();
/// The scene step draws the full-screen quad first (the default).
void ScreenQuadOn();
/// Draws the full-screen quad now, onto the main render target, when the 3D
/// layer has one to draw.
void DrawScreenQuadNow();
/// Which cameras the frame draws: bit k for camera k (0..31; all bits set by
/// default); cameras 32 and up are always drawn. With bit 0 clear the frame
/// skips collision, the sprites and the scene step (nothing is shown).
void SetCameraMask(uint32_t mask);
/// Lets frames render again after they were suspended (nothing suspends
/// them at present).
void ResumeRendering();

/// @}

}  // namespace engine
