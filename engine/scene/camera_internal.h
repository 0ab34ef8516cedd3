// The camera module's records and state, for the module and its tests.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "engine/core/core_data.h"
#include "platform/gfx/gfx.h"
#include "platform/gfxutil/maths.h"

namespace engine::camera {

namespace gfx = platform::gfx;

inline constexpr float kFreshNear = 1.0f;
inline constexpr float kFreshFar = 3000.0f;
inline constexpr float kDefaultFov = 61.962135f;
inline constexpr uint32_t kMainBackdropColour = 0xff000080u;
inline constexpr uint32_t kCameraBackdropColour = 0xff008000u;

// One camera.
struct CameraData {
  gfx::Matrix projection;
  gfx::Matrix view;
  gfx::Vector3 look{0, 0, 1};
  gfx::Vector3 up{0, 1, 0};
  gfx::Vector3 right{1, 0, 0};
  gfx::Vector3 position;
  gfx::Viewport screenViewport;
  gfx::Viewport viewViewport;
  int32_t targetImage = 0;  // 0 = the back buffer
  gfx::Texture* targetTexture = nullptr;
  gfx::Surface* targetSurface = nullptr;
  gfx::Texture* imageTexture = nullptr;  // set: the camera owns its target texture
  gfx::Surface* imageSurface = nullptr;
  // The image target as it was asked for: a device reset releases the
  // target, and the new device makes it again from this (image 0: none).
  struct ImageTarget {
    int32_t image = 0, width = 0, height = 0, mode = 0;
    gfx::Format format = gfx::D3DFMT_UNKNOWN;
  } askedTarget;
  int32_t stereoMode = 0;
  CameraData* secondEye = nullptr;
  gfx::Texture* stereoTexture = nullptr;
  gfx::Surface* compositionSurfaces[2] = {nullptr, nullptr};
  int32_t backdropOn = 0;
  uint32_t backdropColour = kMainBackdropColour;
  uint8_t freeFlight = 0;
  gfx::Matrix freeFlightMatrix = platform::gfxutil::MatrixIdentity();
  float angleX = 0, angleY = 0, angleZ = 0;
  float aspect = 0;
  float aspectOverride = 0;
  float fov = 0;
  float nearDistance = kFreshNear, farDistance = kFreshFar;
  uint8_t rotationOrder = 1;  // 1: X, then Y, then Z; 0: Z, then Y, then X
  int32_t clipMode = 0;
  platform::gfxutil::Plane clipPlane;
  int32_t number = 0;  // the number the camera is kept under
};

// The camera module's one state record. Cameras are kept in ascending number
// order; the records keep their addresses until they are deleted.
struct CameraState {
  CoreData* core = nullptr;
  gfx::Device* device = nullptr;
  std::map<int32_t, std::unique_ptr<CameraData>> cameras;
  CameraData* working = nullptr;
  int32_t current = 0;
  int32_t renderedIndex = -1;
  gfx::Surface* sharedDepthSurface = nullptr;
  uint32_t sharedDepthWidth = 0, sharedDepthHeight = 0;
  uint8_t imageTargetUsed = 0;
  int32_t appliedClipMode = 0;
  platform::gfxutil::Plane appliedClipPlane;  // the camera's plane last sent with that mode
  uint32_t maxUserClipPlanes = 0;
  uint8_t automaticPlacement = 1;
  uint8_t backdropOnFirstObject = 1;
  // The stereoscopic camera set up in this frame, composed after the last
  // camera, and the second output of the last grey composition.
  CameraData* pendingStereo = nullptr;
  gfx::Texture* finalStereoTexture = nullptr;
  // One assembled composition shader per stereoscopic mode (1..3).
  gfx::PixelShader* stereoShaders[3] = {nullptr, nullptr, nullptr};
  // Images that are faces of an object's cube map, by image number: a
  // camera drawing into such an image draws into the cube face. The image
  // carries the entry's tag and the face as its two user values, so an image
  // made anew under the number is no face until registered again.
  struct CubeFace {
    gfx::CubeTexture* cube = nullptr;  // a reference of its own
    uint32_t face = 0;
    int32_t tag = 0;
  };
  std::map<int32_t, CubeFace> cubeFaces;
  int32_t lastCubeFaceTag = 0;
};

CameraState& State();

// ---- Between the module's files -----------------------------------------------------
template <typename T>
void ReleaseAndClear(T*& resource) {
  if (resource != nullptr) resource->Release();
  resource = nullptr;
}

// The common check of the commands with a camera number: 7201 for numbers
// above the largest or negative, 7203 for a missing camera; a found camera
// becomes the working record.
CameraData* CheckedCamera(int32_t camera, const char* where = __builtin_FUNCTION());

// The render loop's step for a stereoscopic camera after the last camera:
// composes its two eyes into its composition surfaces (a camera without a
// second eye, either eye's image or its surfaces composes nothing).
void ComposeStereoscopicCamera(CameraData& camera);

// Releases the camera's composition surfaces and final texture and ends its
// stereoscopic mode.
void FreeStereoTargets(CameraData& camera);

// Releases the composition shaders.
void FreeStereoShaders();

// After a device reset: every camera that drew into an image draws into it
// again, on targets made on the new device.
void RemakeImageTargets();

// Nothing of the render loop or of the stereoscopic state may keep pointing
// at a camera about to be freed.
void ForgetRenderRecord(const CameraData* record);

}  // namespace engine::camera
