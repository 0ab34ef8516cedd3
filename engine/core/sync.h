// Sync and the frame: the frame-rate limit, the sync switches and the one
// fixed order in which a frame calls every module's per-frame and per-camera
// hooks through the module table.
#pragma once

#include <cstdint>

namespace engine {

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

// The sync state record.
SyncState& SyncStateRecord();

// Renders one frame; forced 1 ignores the frame-rate limit and runs no pump
// hooks.
void RenderFrame(int32_t forced);
// Music, sound and animation updates, each when its entry is set.
void RunPumpHooks();

void Sync();
void FastSync();
void FastSyncWithHooks(int32_t flag);
void EnableManualSync();
void EnableAutoSync();
// n > 0: a minimum frame time of 900 / n ms; n < 0: frames earlier than -n
// ms after the last one are skipped; 0: no limit.
void SetSyncRate(int32_t rate);
void SceneFirstOff();
void SceneFirstOn();
void MainTargetAfterCamerasOn();
void MainTargetAfterCamerasOff();
void SpritesAfterSceneOn();
void SpritesAfterSceneOff();
void ScreenQuadOff();
void ScreenQuadOn();
void DrawScreenQuadNow();
void SetCameraMask(uint32_t mask);
void ResumeRendering();

}  // namespace engine
