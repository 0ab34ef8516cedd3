// The camera module's entries for the core and the other modules: its
// protocol (construct, the error and core records, destroy, device refresh),
// the render hooks and the calls the object, world, terrain, particle and
// vector modules and the render loop make into it. The commands are in the
// module's command header.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"
#include "engine/scene/camera.h"

namespace platform::gfx {
struct Texture;
}

namespace engine::camera {

struct CameraData;

void Constructor(LibraryHandle setup, LibraryHandle image);

void Destructor();

void SetErrorHandler(ErrorHandlerData* record);

void PassCoreData(CoreData* core);

void RefreshD3D(int32_t mode);

void CameraRenderHook();

void StartCameraPass(int32_t flag);

int32_t NextCameraPass(int32_t setUp);

int32_t GetRenderCameraIndex();

// 0: the back buffer with camera 0's screen viewport; 1: camera 0's image
// target, when it has one.
void SetMainRenderTarget(int32_t mode);

// StartCameraPass(0), and no stereoscopic composition for this frame.
void StartCameraPassDropStereo();

// The texture of the second output of the last grey (mode 3) stereoscopic
// composition; null before one ran.
platform::gfx::Texture* GetStereoscopicFinalTexture();

// The camera's record, or null; a found record becomes the working record.
// No error.
CameraData* GetCameraData(int32_t camera);

// The number of the camera that follows the given one in ascending order; -1
// when it is the last one, is not a camera or there is none.
int32_t NextCameraNumber(int32_t camera);

// The current camera's number (the commands without a number act on it).
int32_t CurrentCameraNumber();

// Rebuilds the working record's view and sends its view and projection to
// the device.
void UpdateCameraView();

// Called when an object, terrain grid or emitter is made at (x, y, z) with
// the given size: the first call turns the current camera's backdrop on
// (unless it was turned off by command), and while automatic placement is on
// the current camera is moved back to see the new thing.
void PlaceCameraForObject(float x, float y, float z, float size);

// Releases the camera's render targets and composition surfaces; it draws on
// the back buffer again.
void FreeCameraTargets(CameraData* camera);

// The image becomes the given face (0..5) of the cube texture: a camera that
// draws into the image draws into that face.
void RegisterCubeMapFace(int32_t image, platform::gfx::CubeTexture* cube, uint32_t face);

}  // namespace engine::camera
