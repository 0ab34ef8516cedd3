// Camera module: the engine's numbered cameras. Camera 0 always exists and is
// the main view; the commands without a camera number act on the current
// camera. Numbers above 22,000,000 or negative fail with 7201, a missing
// camera with 7203; a failed command changes nothing and value commands give
// 0.0. Angles are in degrees.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"
#include "platform/gfx/gfx_types.h"

namespace engine::camera {

// ---- Lifetime -----------------------------------------------------------------
void MakeCamera(int32_t camera);
void DeleteCamera(int32_t camera);
int32_t CameraExist(int32_t camera);
void SetCurrentCamera(int32_t camera);
void ResetCamera(int32_t camera);
void AutomaticCameraPlacementOn();
void AutomaticCameraPlacementOff();

// ---- Position and orientation ---------------------------------------------------
void PositionCamera(int32_t camera, float x, float y, float z);
void PositionCamera(float x, float y, float z);
void RotateCamera(int32_t camera, float x, float y, float z);
void RotateCamera(float x, float y, float z);
void XRotateCamera(int32_t camera, float angle);
void XRotateCamera(float angle);
void YRotateCamera(int32_t camera, float angle);
void YRotateCamera(float angle);
void ZRotateCamera(int32_t camera, float angle);
void ZRotateCamera(float angle);
void PointCamera(int32_t camera, float x, float y, float z);
void PointCamera(float x, float y, float z);
void MoveCamera(int32_t camera, float distance);
void MoveCamera(float distance);
void MoveCameraUp(int32_t camera, float distance);
void MoveCameraDown(int32_t camera, float distance);
void MoveCameraLeft(int32_t camera, float distance);
void MoveCameraRight(int32_t camera, float distance);
void TurnCameraLeft(int32_t camera, float angle);
void TurnCameraLeft(float angle);
void TurnCameraRight(int32_t camera, float angle);
void TurnCameraRight(float angle);
void PitchCameraUp(int32_t camera, float angle);
void PitchCameraUp(float angle);
void PitchCameraDown(int32_t camera, float angle);
void PitchCameraDown(float angle);
void RollCameraLeft(int32_t camera, float angle);
void RollCameraLeft(float angle);
void RollCameraRight(int32_t camera, float angle);
void RollCameraRight(float angle);
// Rotation order X, then Y, then Z / Z, then Y, then X; the forms without a
// number act on camera 0.
void SetCameraRotationXYZ(int32_t camera);
void SetCameraRotationXYZ();
void SetCameraRotationZYX(int32_t camera);
void SetCameraRotationZYX();
// The camera takes the object's orientation: its look, up and right
// vectors, angles, free-flight switch and (inverted) free-flight matrix, and
// the matching rotation order. 7203 for a missing camera; the object's own
// number errors otherwise.
void SetCameraToObjectOrientation(int32_t camera, int32_t object);
void SetCameraToObjectOrientation(int32_t object);
// Up and Down move along the look vector by the move speed, Left and Right
// turn about y by the turn speed; free flight ends and angles x and z are 0.
void ControlCameraWithArrowKeys(int32_t camera, float moveSpeed, float turnSpeed);
// Moves the camera 1 / smooth of the way towards the point distance behind
// and height above (x, y, z) seen at the given angle, and turns it two thirds
// of the way towards the target. Called once a frame to chase a target.
void SetCameraToFollow(int32_t camera, float x, float y, float z, float angle, float distance, float height,
                       float smooth);
void SetCameraToFollow(float x, float y, float z, float angle, float distance, float height, float smooth);

// ---- Projection and viewport ------------------------------------------------------
void SetCameraFOV(int32_t camera, float fov);
void SetCameraFOV(float fov);
void SetCameraAspect(int32_t camera, float aspect);
void SetCameraAspect(float aspect);
void SetCameraRange(int32_t camera, float nearDistance, float farDistance);
void SetCameraRange(float nearDistance, float farDistance);
void SetCameraView(int32_t camera, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom);
void SetCameraView(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom);
// Clears the camera's view rectangle of the current render target to the
// opaque colour, depth 1.0 and stencil 0.
void ClearCameraView(int32_t camera, int32_t red, int32_t green, int32_t blue);
void ClearCameraView(uint32_t colour, int32_t camera);
void ClearCameraView(uint32_t colour);

// ---- Backdrop -----------------------------------------------------------------
void CameraBackdropOn(int32_t camera);
void CameraBackdropOn();
void CameraBackdropOff(int32_t camera);
void CameraBackdropOff();
void SetCameraBackdropColour(int32_t camera, uint32_t colour);
// The current camera's backdrop colour.
void SetCameraBackdropColour(uint32_t colour);
// Camera 0's backdrop colour.
void SetMainCameraBackdropColour(uint32_t colour);

// ---- Clip plane ---------------------------------------------------------------
// Mode 0 off, 1 world-space plane, 2 world-space plane and mirrored view, 3
// clip-space plane, 4 clip-space plane and mirrored view. On a device without
// user clip planes the mode stays 0.
void SetCameraClipPlane(int32_t camera, int32_t mode, float pointX, float pointY, float pointZ, float normalX,
                        float normalY, float normalZ);

// ---- Render to image ------------------------------------------------------------
// The camera draws into image `image` (1..22,000,000, else 501; an image of
// that number is replaced) of width x height instead of the back buffer,
// with its view set to the whole image. Modes: 0 a render-target image of
// the back buffer's format; 1 a texture of the camera's own (with mipmaps)
// that is copied into a plain image each frame as the camera is set up (the
// image shows the previous frame, opaque black made transparent); 2 a
// render-target image of A8R8G8B8; 3 a render-target image of a format the
// public forms cannot give, so it fails. A camera that already draws into
// an image is left as it is. 7204 when the target or the depth surface the
// image cameras share cannot be made: with no depth format, mode 3 or no
// size, the camera and any image of that number are left untouched; a
// target that fails half-way leaves the camera on the back buffer and no
// image of that number.
void SetCameraToImage(int32_t camera, int32_t image, int32_t width, int32_t height, int32_t mode);
void SetCameraToImage(int32_t camera, int32_t image, int32_t width, int32_t height);
// Makes the camera one eye of a stereoscopic pair whose other eye is
// `secondEye`; after the last camera of each frame the two pictures are
// composed. Both cameras must draw into images of one size (else 7204).
// Mode 1: anaglyph, (A.red, B.green, B.blue, A.alpha) with A the second eye
// and B this camera; mode 2: two outputs, the average of A and B, and the
// share of B in the sum of their colour channels (0.5 where both are black);
// mode 3: the second eye's colour on the left half and its alpha as grey on
// the right half of the second output (its texture is what
// GetStereoscopicFinalTexture gives). Mode 0 (or any other) ends it.
void SetCameraStereoscopic(int32_t camera, int32_t secondEye, int32_t mode);

// ---- Values -------------------------------------------------------------------
float CameraPositionX(int32_t camera);
float CameraPositionY(int32_t camera);
float CameraPositionZ(int32_t camera);
float CameraAngleX(int32_t camera);
float CameraAngleY(int32_t camera);
float CameraAngleZ(int32_t camera);
float CameraLookX(int32_t camera);
float CameraLookY(int32_t camera);
float CameraLookZ(int32_t camera);
float CameraPositionX();
float CameraPositionY();
float CameraPositionZ();
float CameraAngleX();
float CameraAngleY();
float CameraAngleZ();
// The camera's matrices; the identity for a camera that does not exist.
void GetCameraViewMatrix(int32_t camera, platform::gfx::Matrix* matrix);
void GetCameraProjectionMatrix(int32_t camera, platform::gfx::Matrix* matrix);

// ---- Vector exchange (7801 for a missing vector) ----------------------------------
void SetCameraPositionFromVector(int32_t camera, int32_t vector);
void CopyCameraPositionToVector(int32_t vector, int32_t camera);
void SetCameraRotationFromVector(int32_t camera, int32_t vector);
void CopyCameraRotationToVector(int32_t vector, int32_t camera);

}  // namespace engine::camera
