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

/// \addtogroup cameras
/// Camera 0 always exists and draws to the screen; cameras 1..22,000,000
/// are made by MakeCamera and drawn after it in number order, each into its
/// view rectangle (or its image). The forms without a camera number act on
/// the current camera (SetCurrentCamera; camera 0 at start). Positions are
/// world units (left-handed: x right, y up, z into the screen), angles
/// degrees: angle y 0 looks along +z and a positive y turns towards +x, a
/// positive x looks down, z rolls; the Euler angles turn about x, then y,
/// then z. A number above 22,000,000 or negative records
/// CameraNumberIllegal (7201), a missing camera CameraNotExist (7203); a
/// failed command changes nothing and a value command gives 0.0.
/// @{

/// Makes a camera: field of view 61.96 degrees, the whole display as its
/// view, range 1..3000, at the origin looking along +z, its backdrop on in
/// green (0xFF008000). Records CameraNumberIllegal (7201) above
/// 22,000,000 or negative, CameraZeroReserved (7205) for camera 0 and
/// CameraExists (7202) when the number is taken; nothing is made then.
/// As ResetCamera does, it makes the new camera the one whose matrices the
/// vector module's GetViewMatrix and GetProjectionMatrix read, while the
/// current camera of the commands here stays.
void MakeCamera(int32_t camera);
/// Deletes a camera (and lets go of its image target). Records 7201, 7203,
/// or CameraZeroReserved (7205) for camera 0.
void DeleteCamera(int32_t camera);
/// 1 when the camera exists, else 0 (camera 0 always does).
int32_t CameraExist(int32_t camera);
/// Makes the camera the one that the commands without a camera number act
/// on (0 is always allowed).
void SetCurrentCamera(int32_t camera);
/// Gives the camera back its field of view, its view of the whole display
/// and its aspect (unless SetCameraAspect set one), puts it at the origin
/// with its rotation order x, y, z and its clip plane off, and for cameras
/// above 0 turns the backdrop on in green. Free flight ends; its angles and
/// range stay. The camera becomes the one whose matrices the vector
/// module's GetViewMatrix and GetProjectionMatrix read (SetCurrentCamera's
/// choice stays for the commands here). A missing camera is ignored, and no
/// number is refused.
void ResetCamera(int32_t camera);
/// Lets each new object, terrain grid or particle emitter move the current
/// camera to look at it (on at start): the camera goes up by half the new
/// thing's size and back (towards -z) by three times it from the thing's
/// centre, z at most -2, and points at the centre.
void AutomaticCameraPlacementOn();
/// Stops new objects, grids and emitters from moving the camera.
void AutomaticCameraPlacementOff();

/// Puts the camera at (x, y, z).
/// @{
void PositionCamera(int32_t camera, float x, float y, float z);
void PositionCamera(float x, float y, float z);
/// @}
/// Sets the camera's Euler angles about x, y and z in degrees, ending free
/// flight.
/// @{
void RotateCamera(int32_t camera, float x, float y, float z);
void RotateCamera(float x, float y, float z);
/// @}
/// Sets the camera's angle about x (positive looks down), keeping the
/// others; ends free flight.
/// @{
void XRotateCamera(int32_t camera, float angle);
void XRotateCamera(float angle);
/// @}
/// Sets the camera's angle about y (positive turns towards +x), keeping the
/// others; ends free flight.
/// @{
void YRotateCamera(int32_t camera, float angle);
void YRotateCamera(float angle);
/// @}
/// Sets the camera's roll angle about z, keeping the others; ends free
/// flight.
/// @{
void ZRotateCamera(int32_t camera, float angle);
void ZRotateCamera(float angle);
/// @}
/// Turns the camera from its position towards the point (angle z 0); ends
/// free flight.
/// @{
void PointCamera(int32_t camera, float x, float y, float z);
void PointCamera(float x, float y, float z);
/// @}
/// Moves the camera distance along the way it looks; negative moves it
/// back.
/// @{
void MoveCamera(int32_t camera, float distance);
void MoveCamera(float distance);
/// @}
/// Moves the camera distance along its own up vector.
void MoveCameraUp(int32_t camera, float distance);
/// Moves the camera distance against its own up vector.
void MoveCameraDown(int32_t camera, float distance);
/// Moves the camera distance to its own left.
void MoveCameraLeft(int32_t camera, float distance);
/// Moves the camera distance to its own right.
void MoveCameraRight(int32_t camera, float distance);
/// Turns the camera angle degrees to the left about its own up axis. The
/// turn, pitch and roll commands work in free flight: each adds to the
/// current orientation, and the angles are read back from it.
/// @{
void TurnCameraLeft(int32_t camera, float angle);
void TurnCameraLeft(float angle);
/// @}
/// Turns the camera angle degrees to the right about its own up axis.
/// @{
void TurnCameraRight(int32_t camera, float angle);
void TurnCameraRight(float angle);
/// @}
/// Tilts the camera up by angle degrees about its own x axis.
/// @{
void PitchCameraUp(int32_t camera, float angle);
void PitchCameraUp(float angle);
/// @}
/// Tilts the camera down by angle degrees about its own x axis.
/// @{
void PitchCameraDown(int32_t camera, float angle);
void PitchCameraDown(float angle);
/// @}
/// Rolls the camera angle degrees to the left about its own z axis.
/// @{
void RollCameraLeft(int32_t camera, float angle);
void RollCameraLeft(float angle);
/// @}
/// Rolls the camera angle degrees to the right about its own z axis.
/// @{
void RollCameraRight(int32_t camera, float angle);
void RollCameraRight(float angle);
/// @}
/// The camera's Euler angles turn about x, then y, then z (the default).
/// The form without a number acts on camera 0, not the current camera.
/// @{
void SetCameraRotationXYZ(int32_t camera);
void SetCameraRotationXYZ();
/// @}
/// The camera's Euler angles turn about z, then y, then x. The form without
/// a number acts on camera 0, not the current camera.
/// @{
void SetCameraRotationZYX(int32_t camera);
void SetCameraRotationZYX();
/// @}
/// The camera takes the object's orientation: its look, up and right
/// vectors, angles, free flight and the matching rotation order (the
/// position stays). Records CameraNotExist (7203) for any number without a
/// camera (no 7201), and ObjectNumberIllegal (7006) or ObjectNotExist
/// (7008) for the object; an instance changes nothing and records nothing.
/// @{
void SetCameraToObjectOrientation(int32_t camera, int32_t object);
void SetCameraToObjectOrientation(int32_t object);
/// @}
/// Steers the camera with the arrow keys, to be called once a frame: up and
/// down move it moveSpeed along its look vector, left and right turn it by
/// turnSpeed degrees about y; free flight ends and angles x and z become 0.
void ControlCameraWithArrowKeys(int32_t camera, float moveSpeed, float turnSpeed);
/// Chases a target at (x, y, z) facing angle degrees (about y), to be
/// called once a frame: the camera moves 1 / smooth of the way towards the
/// point distance behind and height above it (smooth 1 jumps there), and
/// turns two thirds of the way towards the target.
/// @{
void SetCameraToFollow(int32_t camera, float x, float y, float z, float angle, float distance, float height,
                       float smooth);
void SetCameraToFollow(float x, float y, float z, float angle, float distance, float height, float smooth);
/// @}

/// Sets the camera's vertical field of view in degrees (61.96 at start).
/// @{
void SetCameraFOV(int32_t camera, float fov);
void SetCameraFOV(float fov);
/// @}
/// Sets the camera's aspect, width over height (the display's at start);
/// it stays through ResetCamera.
/// @{
void SetCameraAspect(int32_t camera, float aspect);
void SetCameraAspect(float aspect);
/// @}
/// Sets the distances of the near and far clip planes in world units (1
/// and 3000 at start): nothing nearer or farther is drawn.
/// @{
void SetCameraRange(int32_t camera, float nearDistance, float farDistance);
void SetCameraRange(float nearDistance, float farDistance);
/// @}
/// Sets the rectangle the camera draws into, in pixels of its target (the
/// screen or its image): right and bottom exclusive.
/// @{
void SetCameraView(int32_t camera, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom);
void SetCameraView(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom);
/// @}
/// Clears the camera's view rectangle of the current render target at once
/// to an opaque colour (red, green and blue 0..255, or 0xRRGGBB) and its
/// depth to the farthest.
/// @{
void ClearCameraView(int32_t camera, int32_t red, int32_t green, int32_t blue);
void ClearCameraView(uint32_t colour, int32_t camera);
void ClearCameraView(uint32_t colour);
/// @}

/// Makes the camera clear its view to its backdrop colour each frame before
/// it draws. Camera 0's backdrop is off at start; the first object, terrain
/// grid or particle emitter made turns the current camera's on (camera 0's
/// unless another was made current). Until then camera 0 clears only depth,
/// so a program that draws only a level and 2D sees its 2D pile up frame on
/// frame until it calls CameraBackdropOn(0).
/// @{
void CameraBackdropOn(int32_t camera);
void CameraBackdropOn();
/// @}
/// The camera clears only depth each frame, leaving what is on its target
/// (the 2D drawn before it); after it (on any camera) the first object no
/// longer turns a backdrop on.
/// @{
void CameraBackdropOff(int32_t camera);
void CameraBackdropOff();
/// @}
/// Sets the camera's backdrop colour, 0xAARRGGBB (camera 0 starts dark blue
/// 0xFF000080, the others green 0xFF008000).
void SetCameraBackdropColour(int32_t camera, uint32_t colour);
/// Sets the current camera's backdrop colour.
void SetCameraBackdropColour(uint32_t colour);
/// Sets camera 0's backdrop colour.
void SetMainCameraBackdropColour(uint32_t colour);

/// Clips what the camera draws by the plane through the point with the
/// normal (the side the normal points to is kept). Mode 0 off, 1 a
/// world-space plane, 2 a world-space plane and mirrored view, 3 a
/// clip-space plane, 4 a clip-space plane and mirrored view. On a device
/// without user clip planes the mode stays 0.
void SetCameraClipPlane(int32_t camera, int32_t mode, float pointX, float pointY, float pointZ, float normalX,
                        float normalY, float normalZ);

/// The camera draws into image `image` (1..22,000,000, else
/// ImageNumberIllegal (501); an image of that number is replaced) of width
/// x height pixels instead of the screen, its view set to the whole image.
/// Modes: 0 a render-target image of the back buffer's format; 1 a texture
/// of the camera's own copied into a plain image as the camera is set up
/// each frame (so the image shows the previous frame, opaque black made
/// transparent); 2 a render-target image of 32-bit ARGB; 3 a format these
/// forms cannot give, so it fails; any other mode is taken as 0. A camera
/// that already draws into an image is left as it is. Records CameraTargetFailed (7204) when the
/// target or its depth surface cannot be made (then the camera draws on
/// the screen and no image of that number is left, unless the failure came
/// before anything changed: no size, no depth format or mode 3).
/// @{
void SetCameraToImage(int32_t camera, int32_t image, int32_t width, int32_t height, int32_t mode);
void SetCameraToImage(int32_t camera, int32_t image, int32_t width, int32_t height);
/// @}
/// Makes the camera one eye of a stereoscopic pair whose other eye is
/// secondEye; after the last camera of each frame the two pictures are
/// composed into two outputs of their size, kept by the camera module for
/// the engine's display (no command shows them). Both cameras must draw into
/// images of one size (else CameraTargetFailed, 7204). Mode 1: anaglyph,
/// (A.red, B.green, B.blue, A.alpha) with A the second eye and B this
/// camera; mode 2: the average of A and B, and the share of B in the sum of
/// their colour channels (0.5 where both are black); mode 3: the second
/// eye's colour on the left half and its alpha as grey on the right half of
/// the second output. Mode 0 (or any other) ends it.
void SetCameraStereoscopic(int32_t camera, int32_t secondEye, int32_t mode);

/// The camera's position on one axis.
/// @{
float CameraPositionX(int32_t camera);
float CameraPositionY(int32_t camera);
float CameraPositionZ(int32_t camera);
/// @}
/// The camera's Euler angle about one axis, in degrees.
/// @{
float CameraAngleX(int32_t camera);
float CameraAngleY(int32_t camera);
float CameraAngleZ(int32_t camera);
/// @}
/// One part of the unit vector the camera looks along.
/// @{
float CameraLookX(int32_t camera);
float CameraLookY(int32_t camera);
float CameraLookZ(int32_t camera);
/// @}
/// The current camera's position on one axis.
/// @{
float CameraPositionX();
float CameraPositionY();
float CameraPositionZ();
/// @}
/// The current camera's Euler angle about one axis, in degrees.
/// @{
float CameraAngleX();
float CameraAngleY();
float CameraAngleZ();
/// @}
/// Copies the camera's view matrix into *matrix; the identity for a camera
/// that does not exist (no error). A null pointer is ignored.
void GetCameraViewMatrix(int32_t camera, platform::gfx::Matrix* matrix);
/// Copies the camera's projection matrix into *matrix; the identity for a
/// camera that does not exist (no error). A null pointer is ignored.
void GetCameraProjectionMatrix(int32_t camera, platform::gfx::Matrix* matrix);

/// Puts the camera at the 3D vector's x, y and z (see the vector commands).
/// Records VectorInvalid (7801) when the vector does not exist or is not a 3D
/// vector; the camera is not moved then.
void SetCameraPositionFromVector(int32_t camera, int32_t vector);
/// Writes the camera's position into the 3D vector (7801 when it is missing
/// or not a 3D vector).
void CopyCameraPositionToVector(int32_t vector, int32_t camera);
/// Sets the camera's Euler angles from the 3D vector's x, y and z in degrees
/// and ends free flight (7801 when missing or not a 3D vector; the camera is
/// not turned then).
void SetCameraRotationFromVector(int32_t camera, int32_t vector);
/// Writes the camera's Euler angles into the 3D vector (7801 when it is
/// missing or not a 3D vector).
void CopyCameraRotationToVector(int32_t vector, int32_t camera);

/// @}

}  // namespace engine::camera
