/*
 * Keeps numbered cameras in one shared state and turns their position and orientation into the
 * view and projection matrices the device draws with. A command usually looks its record up by
 * number, changes it, and then rebuilds either the view through the working record or the
 * projection from its lens values. Orientation has two forms, three angles or a free-flight
 * matrix, and a flag in the record says which one the view is built from. A device reset frees
 * what was made on the device but keeps the records, while a stop clears them too. Camera 0 is
 * made by the start itself and can be neither made nor deleted by command.
 */
#include "engine/scene/camera.h"

#include <cmath>
#include <cstdint>

#include "engine/core/caller_numbers.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/maths.h"
#include "engine/core/numbered_table.h"
#include "engine/data/vectors.h"
#include "engine/data/vectors_module.h"
#include "engine/display/display_setup.h"
#include "engine/graphics2d/image.h"
#include "engine/input/input.h"
#include "engine/model/matrices.h"
#include "engine/model/object_data.h"
#include "engine/scene/camera_internal.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/objects_module.h"

namespace engine::camera {

namespace gu = platform::gfxutil;
using gu::operator*;
using gu::operator+;
using gu::operator-;
using gfx::Matrix;
using gfx::Vector3;

namespace {

// Records hold angles and field of view in degrees; the matrix builders and atan2 work in radians,
// so values are converted at each crossing.
constexpr float kRadians = 0.017453292f;
constexpr float kDegrees = 57.295776f;

// The cameras map owns the records. The working pointer and each secondEye only borrow from it, so
// they must be cleared before a record is freed or replaced.
CameraState g_state;

// A default argument is evaluated at the call, so where becomes the name of the calling function.
// The helpers below take and pass on the same argument, which makes an error name the camera
// command and not the helper.
CameraData* Checked(int32_t camera, const char* where = __builtin_FUNCTION()) { return CheckedCamera(camera, where); }

// UpdateCameraView takes no argument and works on the working record, so that has to be set first.
void Update(CameraData* record) {
  g_state.working = record;
  UpdateCameraView();
}

// The projection of a camera that is not current stays in its record and leaves the device alone.
void SendProjectionIfCurrent(const CameraData& record) {
  if (g_state.device != nullptr && record.number == g_state.current)
    g_state.device->SetTransform(gfx::D3DTS_PROJECTION, &record.projection);
}

// To be called after a change of field of view, aspect or range, since the stored matrix does not
// follow those fields by itself. The view is not touched.
void BuildProjection(CameraData& record) {
  record.projection =
      gu::MatrixPerspectiveFovLH(record.fov * kRadians, record.aspect, record.nearDistance, record.farDistance);
  SendProjectionIfCurrent(record);
}

// The angles that turn a view at from towards to (z angle 0), in degrees.
Vector3 PointAtAngles(const Vector3& from, const Vector3& to) {
  constexpr double kTwoPi = 6.283185258507729;
  Vector3 d = operator-(to, from);
  // The heading is measured from +z towards +x: a target straight along +x gives 90 degrees, one
  // along -x gives -90, which the next line lifts to 270.
  double yaw = std::atan2(d.x, d.z);
  if (yaw < 0) yaw += kTwoPi;
  // Turning the direction back by its heading leaves x at 0 and the horizontal distance in z, so
  // the pitch is a plain angle between height and distance.
  Vector3 turned = gu::Vec3TransformNormal(d, gu::MatrixRotationY(static_cast<float>(-yaw)));
  double pitch = std::atan2(turned.y, turned.z);
  Vector3 angles;
  // A positive x angle looks down, hence the minus: a target 45 degrees above the camera gives -45
  // before the wrap.
  angles.x = WrapAngle(static_cast<float>(std::fmod(-pitch, kTwoPi) * kDegrees));
  angles.y = WrapAngle(static_cast<float>(yaw * kDegrees));
  angles.z = 0.0f;
  return angles;
}

// Turn, pitch and roll work on the free-flight matrix; the first of them
// takes it from the view's rotation.
void EnsureFreeFlight(CameraData& record) {
  // A camera already in free flight keeps its matrix, so successive turns add up. Otherwise the
  // start is the current view with its translation row cleared, because UpdateCameraView applies
  // the position separately and would count it twice.
  if (!record.freeFlight) {
    record.freeFlightMatrix = record.view;
    record.freeFlightMatrix.m[3][0] = record.freeFlightMatrix.m[3][1] = record.freeFlightMatrix.m[3][2] = 0.0f;
  }
  Vector3 angles = model::MatrixToEulerAngles(record.freeFlightMatrix);
  record.angleX = angles.x;
  record.angleY = angles.y;
  record.angleZ = angles.z;
  record.freeFlight = 1;
}

void FreeFlightTurn(int32_t camera, const Matrix& rotation, const char* where = __builtin_FUNCTION()) {
  CameraData* record = Checked(camera, where);
  if (record == nullptr) return;
  EnsureFreeFlight(*record);
  // The rotation is multiplied on the right, so it acts after the world has been brought into the
  // camera's frame. That makes each turn go about the camera's own axes and not the world's.
  record->freeFlightMatrix = record->freeFlightMatrix * rotation;
  Update(record);
}

// A null pointer leaves that angle as it is. Setting any angle ends free flight; the angles not
// given are then the ones the last update read from the free-flight matrix.
void SetAngles(int32_t camera, const float* x, const float* y, const float* z,
               const char* where = __builtin_FUNCTION()) {
  CameraData* record = Checked(camera, where);
  if (record == nullptr) return;
  if (x != nullptr) record->angleX = *x;
  if (y != nullptr) record->angleY = *y;
  if (z != nullptr) record->angleZ = *z;
  record->freeFlight = 0;
  Update(record);
}

// The axis is one of the record's look, up or right vectors as the last view update left them.
// Moves down and left use the same vectors with the distance negated.
void MoveAlong(int32_t camera, const Vector3 CameraData::*axis, float distance,
               const char* where = __builtin_FUNCTION()) {
  CameraData* record = Checked(camera, where);
  if (record == nullptr) return;
  record->position = operator+(record->position, (record->*axis) * distance);
  Update(record);
}

// Nothing may keep reading a record that is about to be freed: the working
// record and the other eye of a stereoscopic pair let go of it.
void ForgetRecord(const CameraData* record) {
  // A null record, which MakeCameraRecord passes for a number not used before, leaves the pointers
  // in this state as they were.
  if (g_state.working == record) g_state.working = nullptr;
  // The null test matters during MakeCameraRecord, whose map access has already added an empty
  // slot for the new number when this loop runs.
  for (auto& [number, other] : g_state.cameras)
    if (other != nullptr && other->secondEye == record) other->secondEye = nullptr;
  ForgetRenderRecord(record);
}

// The camera's views cover the display (or, without a core record, the
// reference viewport), its aspect follows them unless the program fixed it,
// and the projection is built again.
void FitViews(CameraData& record, const gfx::Viewport& reference) {
  uint32_t width = reference.width, height = reference.height;
  float minZ = reference.minZ, maxZ = reference.maxZ;
  if (g_state.core != nullptr) {
    width = static_cast<uint32_t>(g_state.core->displayWidth);
    height = static_cast<uint32_t>(g_state.core->displayHeight);
    minZ = 0.0f;
    maxZ = 1.0f;
  }
  // Only the screen viewport takes over the reference depth range; the view viewport is given 0 to
  // 1 in either case.
  record.screenViewport = {0, 0, width, height, minZ, maxZ};
  record.viewViewport = {0, 0, width, height, 0.0f, 1.0f};
  // A display of 1920 by 1080 gives about 1.78. A height of 0 gives 1, which avoids the division;
  // an override of 0 means the program has fixed nothing.
  record.aspect = height != 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
  if (record.aspectOverride != 0.0f) record.aspect = record.aspectOverride;
  BuildProjection(record);
}

// Camera 0 after a device reset: its views fitted to the new display, the
// rest as the program left it.
void FitCameraToDisplay(CameraData& record) {
  gfx::Viewport reference;
  if (g_state.device != nullptr) g_state.device->GetViewport(&reference);
  FitViews(record, reference);
  Update(&record);
}

// The old record, if there is one, must be forgotten before the assignment destroys it.
// ResetCamera comes last because it finds the new record through the map.
void MakeCameraRecord(int32_t camera) {
  auto record = std::make_unique<CameraData>();
  record->number = camera;
  std::unique_ptr<CameraData>& slot = g_state.cameras[camera];
  ForgetRecord(slot.get());
  slot = std::move(record);
  ResetCamera(camera);
}

// Starts the cameras on the device. A start makes camera 0 afresh; a device
// reset (a display mode change) keeps every camera as the program left it,
// position, angles, range and view, and fits camera 0's view to the new
// display, which it always covers.
void SetupCameras(bool reset) {
  g_state.working = nullptr;
  g_state.device = display::GetDirect3DDevice();
  if (g_state.device == nullptr) ReportTextError("Failed to access D3D for camera DLL");
  // Arms a single switch-on: the first PlaceCameraForObject after this turns the current camera's
  // backdrop on, unless CameraBackdropOff clears the flag before then.
  g_state.backdropOnFirstObject = 1;
  auto old = g_state.cameras.find(0);
  // A reset that finds no camera 0 falls through and makes one as a start does.
  if (reset && old != g_state.cameras.end()) {
    FitCameraToDisplay(*old->second);
    // The current number may name a camera that does not exist; it falls back to 0 before the core
    // record is told.
    if (g_state.cameras.find(g_state.current) == g_state.cameras.end()) g_state.current = 0;
    if (g_state.core != nullptr) g_state.core->currentCamera = g_state.current;
    return;
  }
  g_state.current = 0;
  if (old != g_state.cameras.end()) FreeCameraTargets(old->second.get());
  MakeCameraRecord(0);
  if (g_state.core != nullptr) g_state.core->currentCamera = 0;
}

// Each entry holds the reference that RegisterCubeMapFace added, so it is given back before the
// map is emptied.
void FreeCubeFaces() {
  for (auto& [image, entry] : g_state.cubeFaces) ReleaseAndClear(entry.cube);
  g_state.cubeFaces.clear();
}

// Runs before a device reset and again in a stop. It needs the records still in the map, as their
// targets are reached through them.
void FreeCameraResources() {
  FreeCubeFaces();
  // The targets go with the device; what was asked for stays, to be made
  // again on the new one.
  for (auto& [number, record] : g_state.cameras) {
    // FreeCameraTargets also wipes the request, so it is carried across the call by hand.
    const CameraData::ImageTarget asked = record->askedTarget;
    FreeCameraTargets(record.get());
    record->askedTarget = asked;
  }
  if (g_state.sharedDepthSurface != nullptr) g_state.sharedDepthSurface->Release();
  g_state.sharedDepthSurface = nullptr;
  g_state.sharedDepthWidth = g_state.sharedDepthHeight = 0;
  FreeStereoShaders();
  g_state.pendingStereo = nullptr;
  g_state.finalStereoTexture = nullptr;
  g_state.imageTargetUsed = 0;
  g_state.appliedClipMode = 0;  // a reset device starts with its clip planes off
  // With no device the commands go on changing the records and skip the device calls, until
  // SetupCameras fetches a device again.
  g_state.device = nullptr;
}

}  // namespace

CameraState& State() { return g_state; }

// The unsigned comparison rejects both ends at once: -1 becomes 4294967295 and fails like a number
// above the maximum. A number in range without a camera raises a different error. A successful
// check also makes the camera the working record, as it goes through GetCameraData.
CameraData* CheckedCamera(int32_t camera, const char* where) {
  if (static_cast<uint32_t>(camera) > static_cast<uint32_t>(kMaxResourceNumber)) {
    SetRunTimeError(errors::kCameraNumberIllegal, where);
    return nullptr;
  }
  CameraData* record = GetCameraData(camera);
  if (record == nullptr) SetRunTimeError(errors::kCameraNotExist, where);
  return record;
}

// ---- Module entries ----------------------------------------------------------------
namespace {

// What the vector module's view and projection readers see of a camera.
bool CameraMatrices(int32_t camera, Matrix* view, Matrix* projection) {
  // Searches the map directly, so a read by the vector module neither changes the working record
  // nor raises an error. On false both outputs are left untouched.
  auto found = g_state.cameras.find(camera);
  if (found == g_state.cameras.end()) return false;
  *view = found->second->view;
  *projection = found->second->projection;
  return true;
}

}  // namespace

void Constructor(LibraryHandle, LibraryHandle) {
  // A start begins empty: what was made while the engine was stopped goes.
  Destructor();
  SetupCameras(false);
  vectors::BindCameraLookup(CameraMatrices);
}
// The vector module's lookup is unbound first, so it cannot reach cameras that are going away.
// Device resources are released next, while the records that hold them still exist, and only then
// is the map cleared.
void Destructor() {
  vectors::BindCameraLookup(nullptr);
  FreeCameraResources();
  // The cameras go with the stop (a reset keeps them): the next start
  // begins with camera 0 alone.
  g_state.cameras.clear();
  g_state.current = 0;
  g_state.working = nullptr;
  g_state.device = nullptr;
}
void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
// Without a core record the display size comes from a viewport and the current camera number is
// kept in this module only.
void PassCoreData(CoreData* core) { g_state.core = core; }
// Mode 0 comes before the device reset and mode 1 after it. In mode 1 the device must be fetched
// before the image targets can be made again on it.
void RefreshD3D(int32_t mode) {
  if (mode == 0) FreeCameraResources();
  if (mode == 1) {
    SetupCameras(true);
    PassCoreData(g_state.core);
    RemakeImageTargets();
  }
}

// ---- Calls of the other modules ------------------------------------------------------
void RegisterCubeMapFace(int32_t image, gfx::CubeTexture* cube, uint32_t face) {
  // A cube map has six faces, numbered 0 to 5. A missing cube, a face out of range or an absent
  // image is ignored without an error.
  if (cube == nullptr || face > 5 || !image::IsImagePresent(image)) return;
  CameraState::CubeFace& entry = g_state.cubeFaces[image];
  // The new reference is taken before the old one is released. When the same cube is registered
  // again, the other order could drop its last reference and destroy it.
  cube->AddRef();
  ReleaseAndClear(entry.cube);
  entry.cube = cube;
  entry.face = face;
  // Tags run from 1 to INT32_MAX and then start again at 1, which avoids signed overflow and never
  // gives out 0. The entry and the image receive the same tag, so the two can be compared.
  if (g_state.lastCubeFaceTag == INT32_MAX) g_state.lastCubeFaceTag = 0;
  entry.tag = ++g_state.lastCubeFaceTag;
  image::SetImageUserData(image, entry.tag, static_cast<int32_t>(face));
}

// A lookup is not a plain read: it makes the camera the working record, the one UpdateCameraView
// acts on. An unknown number gives null and leaves the earlier working record in place. The
// pointer holds until that camera is deleted or made again.
CameraData* GetCameraData(int32_t camera) {
  auto found = g_state.cameras.find(camera);
  if (found == g_state.cameras.end()) return nullptr;
  g_state.working = found->second.get();
  return g_state.working;
}

// Passing each result back in walks the cameras in the map's order until -1. A number that is not
// in the map also gives -1, so deleting a camera during the walk requires fetching its successor
// first.
int32_t NextCameraNumber(int32_t camera) {
  auto found = g_state.cameras.find(camera);
  if (found == g_state.cameras.end() || ++found == g_state.cameras.end()) return -1;
  return found->first;
}

int32_t CurrentCameraNumber() { return g_state.current; }

void UpdateCameraView() {
  CameraData* record = g_state.working;
  if (record == nullptr) return;
  if (record->freeFlight) {
    // The free-flight matrix takes world directions into the camera's frame. Its inverse goes the
    // other way, so the unit axes sent through it come out as the camera's look, up and right in
    // the world, and the angles are read from it for the same reason.
    Matrix inverse = gu::MatrixIdentity();
    gu::MatrixInverse(&inverse, nullptr, record->freeFlightMatrix);
    record->look = gu::Vec3TransformNormal({0, 0, 1}, inverse);
    record->up = gu::Vec3TransformNormal({0, 1, 0}, inverse);
    record->right = gu::Vec3TransformNormal({1, 0, 0}, inverse);
    Vector3 angles = model::MatrixToEulerAngles(inverse);
    record->angleX = angles.x;
    record->angleY = angles.y;
    record->angleZ = angles.z;
    const Vector3& p = record->position;
    // The world is first shifted so that the camera is at the origin and then turned; swapping the
    // factors would turn the offset as well.
    record->view = gu::MatrixTranslation(-p.x, -p.y, -p.z) * record->freeFlightMatrix;
  } else {
    Matrix rx = gu::MatrixRotationX(record->angleX * kRadians);
    Matrix ry = gu::MatrixRotationY(record->angleY * kRadians);
    Matrix rz = gu::MatrixRotationZ(record->angleZ * kRadians);
    // Factors apply from left to right, so order 1 turns about x, then y, then z, and any other
    // value does the reverse.
    Matrix rotation = record->rotationOrder == 1 ? rx * ry * rz : rz * ry * rx;
    record->look = gu::Vec3TransformNormal({0, 0, 1}, rotation);
    record->up = gu::Vec3TransformNormal({0, 1, 0}, rotation);
    record->right = gu::Vec3TransformNormal({1, 0, 0}, rotation);
    // The axes go into the columns, which transposes the rotation and so inverts it. The last row
    // moves the camera to the origin: at (0, 0, -10) with all angles 0 the dot product with look
    // is -10, so the entry is 10 and the world's origin lies 10 ahead.
    const Vector3* axes[3] = {&record->right, &record->up, &record->look};
    Matrix& view = record->view;
    view = gu::MatrixIdentity();
    for (int column = 0; column < 3; ++column) {
      view.m[0][column] = axes[column]->x;
      view.m[1][column] = axes[column]->y;
      view.m[2][column] = axes[column]->z;
      view.m[3][column] = -gu::Vec3Dot(*axes[column], record->position);
    }
  }
  if (g_state.device != nullptr) {
    g_state.device->SetTransform(gfx::D3DTS_VIEW, &record->view);
    g_state.device->SetTransform(gfx::D3DTS_PROJECTION, &record->projection);
  }
}

void PlaceCameraForObject(float x, float y, float z, float size) {
  // The switch-on happens once and does not depend on automatic placement, which is tested only
  // afterwards.
  if (g_state.backdropOnFirstObject == 1) {
    g_state.backdropOnFirstObject = 0;
    if (CameraData* record = GetCameraData(g_state.current)) record->backdropOn = 1;
  }
  if (g_state.automaticPlacement != 1) return;
  CameraData* record = GetCameraData(g_state.current);
  if (record == nullptr) return;
  // Half the size above and three sizes in front: an object of size 10 at the origin puts the
  // camera at (0, 5, -30), looking down by about 9.5 degrees.
  record->position = {x, y + size * 0.5f, z - size * 3.0f};
  // The camera is held at z -2 or further back. An object of size 10 at z 100 would give 70, which
  // becomes -2.
  if (record->position.z > -2.0f) record->position.z = -2.0f;
  Vector3 angles = PointAtAngles(record->position, {x, y, z});
  record->angleX = angles.x;
  record->angleY = angles.y;
  record->angleZ = angles.z;
  Update(record);
}

void FreeCameraTargets(CameraData* camera) {
  if (camera == nullptr) return;
  ReleaseAndClear(camera->targetSurface);
  // The target texture counts as a reference of the record's own only when there is an image
  // texture beside it. Without one the pointer is dropped below and not released.
  if (camera->imageTexture != nullptr) {
    ReleaseAndClear(camera->targetTexture);
    ReleaseAndClear(camera->imageSurface);
    ReleaseAndClear(camera->imageTexture);
  }
  camera->targetTexture = nullptr;
  // Without its image the camera draws on the back buffer again, and a pair
  // without its surfaces is no longer composed.
  camera->targetImage = 0;
  camera->askedTarget = {};
  FreeStereoTargets(*camera);
}

// The renderer lets go of the record before its surfaces are released. Only this camera's link to
// a second eye is cut; links from other cameras to this one are cut by ForgetRecord.
void FreeStereoTargets(CameraData& camera) {
  ForgetRenderRecord(&camera);
  ReleaseAndClear(camera.compositionSurfaces[0]);
  ReleaseAndClear(camera.compositionSurfaces[1]);
  ReleaseAndClear(camera.stereoTexture);
  camera.stereoMode = 0;
  camera.secondEye = nullptr;
}

// ---- Lifetime -----------------------------------------------------------------
void MakeCamera(int32_t camera) {
  // A number the other camera commands refuse would make a camera that can
  // never be reached or deleted.
  if (static_cast<uint32_t>(camera) > static_cast<uint32_t>(kMaxResourceNumber))
    return SetRunTimeError(errors::kCameraNumberIllegal);
  if (camera == 0) return SetRunTimeError(errors::kCameraZeroReserved);
  if (g_state.cameras.contains(camera)) return SetRunTimeError(errors::kCameraExists);
  MakeCameraRecord(camera);
}

void DeleteCamera(int32_t camera) {
  if (static_cast<uint32_t>(camera) > static_cast<uint32_t>(kMaxResourceNumber))
    return SetRunTimeError(errors::kCameraNumberIllegal);
  auto found = g_state.cameras.find(camera);
  if (found == g_state.cameras.end()) return SetRunTimeError(errors::kCameraNotExist);
  if (camera == 0) return SetRunTimeError(errors::kCameraZeroReserved);
  CameraData* record = found->second.get();
  // The order matters: the targets are reached through the record, the borrowed pointers are
  // cleared while it is still alive, and the erase then frees it.
  FreeCameraTargets(record);
  ForgetRecord(record);
  g_state.cameras.erase(found);
}

int32_t CameraExist(int32_t camera) { return g_state.cameras.contains(camera) ? 1 : 0; }

void SetCurrentCamera(int32_t camera) {
  if (static_cast<uint32_t>(camera) > static_cast<uint32_t>(kMaxResourceNumber))
    return SetRunTimeError(errors::kCameraNumberIllegal);
  // Number 0 passes without a lookup. The call changes the current number and its copy in the core
  // record, and sends no matrices itself.
  if (camera > 0 && !g_state.cameras.contains(camera)) return SetRunTimeError(errors::kCameraNotExist);
  g_state.current = camera;
  if (g_state.core != nullptr) g_state.core->currentCamera = camera;
}

void ResetCamera(int32_t camera) {
  CameraData* record = GetCameraData(camera);
  if (record == nullptr) return;
  gfx::Viewport reference;
  // The reference viewport counts only when there is no core record. Camera 0 then takes the
  // device's viewport and the other cameras take camera 0's view.
  if (camera == 0) {
    if (g_state.device != nullptr) g_state.device->GetViewport(&reference);
  } else if (auto main = g_state.cameras.find(0); main != g_state.cameras.end()) {
    reference = main->second->viewViewport;
  }
  // Set before FitViews, which builds the projection from it. The angles, the range and a fixed
  // aspect are not reset here.
  record->fov = kDefaultFov;
  FitViews(*record, reference);
  record->position = {0, 0, 0};
  Update(record);
  record->freeFlight = 0;
  record->rotationOrder = 1;
  // Camera 0 gets no backdrop here; its backdrop waits for the first object placed or for a
  // command.
  if (camera > 0) {
    record->backdropOn = 1;
    record->backdropColour = kCameraBackdropColour;
  }
  if (g_state.core != nullptr) g_state.core->currentCamera = camera;
  record->clipMode = 0;
  record->clipPlane = {};
}

// Read by PlaceCameraForObject, so it affects objects placed later and leaves the camera where it
// is now.
void AutomaticCameraPlacementOn() { g_state.automaticPlacement = 1; }
void AutomaticCameraPlacementOff() { g_state.automaticPlacement = 0; }

// ---- Position and orientation ---------------------------------------------------
void PositionCamera(int32_t camera, float x, float y, float z) {
  CameraData* record = Checked(camera);
  if (record == nullptr) return;
  record->position = {x, y, z};
  Update(record);
}
void PositionCamera(float x, float y, float z) { PositionCamera(g_state.current, x, y, z); }

void RotateCamera(int32_t camera, float x, float y, float z) { SetAngles(camera, &x, &y, &z); }
void RotateCamera(float x, float y, float z) { RotateCamera(g_state.current, x, y, z); }
void XRotateCamera(int32_t camera, float angle) { SetAngles(camera, &angle, nullptr, nullptr); }
void XRotateCamera(float angle) { XRotateCamera(g_state.current, angle); }
void YRotateCamera(int32_t camera, float angle) { SetAngles(camera, nullptr, &angle, nullptr); }
void YRotateCamera(float angle) { YRotateCamera(g_state.current, angle); }
void ZRotateCamera(int32_t camera, float angle) { SetAngles(camera, nullptr, nullptr, &angle); }
void ZRotateCamera(float angle) { ZRotateCamera(g_state.current, angle); }

// The angles hold for the camera's present position, so a later move does not keep it aimed at the
// point. Going through SetAngles also ends free flight and levels the roll.
void PointCamera(int32_t camera, float x, float y, float z) {
  CameraData* record = Checked(camera);
  if (record == nullptr) return;
  Vector3 angles = PointAtAngles(record->position, {x, y, z});
  SetAngles(camera, &angles.x, &angles.y, &angles.z);
}
void PointCamera(float x, float y, float z) { PointCamera(g_state.current, x, y, z); }

void MoveCamera(int32_t camera, float distance) { MoveAlong(camera, &CameraData::look, distance); }
void MoveCamera(float distance) { MoveCamera(g_state.current, distance); }
void MoveCameraUp(int32_t camera, float distance) { MoveAlong(camera, &CameraData::up, distance); }
void MoveCameraDown(int32_t camera, float distance) { MoveAlong(camera, &CameraData::up, -distance); }
void MoveCameraLeft(int32_t camera, float distance) { MoveAlong(camera, &CameraData::right, -distance); }
void MoveCameraRight(int32_t camera, float distance) { MoveAlong(camera, &CameraData::right, distance); }

// The matrix turns the world and not the camera, so a left turn uses a positive y rotation. From a
// camera looking along +z, 90 degrees left gives a look of (-1, 0, 0).
void TurnCameraLeft(int32_t camera, float angle) { FreeFlightTurn(camera, gu::MatrixRotationY(angle * kRadians)); }
void TurnCameraLeft(float angle) { TurnCameraLeft(g_state.current, angle); }
void TurnCameraRight(int32_t camera, float angle) { FreeFlightTurn(camera, gu::MatrixRotationY(-angle * kRadians)); }
void TurnCameraRight(float angle) { TurnCameraRight(g_state.current, angle); }
void PitchCameraUp(int32_t camera, float angle) { FreeFlightTurn(camera, gu::MatrixRotationX(angle * kRadians)); }
void PitchCameraUp(float angle) { PitchCameraUp(g_state.current, angle); }
void PitchCameraDown(int32_t camera, float angle) { FreeFlightTurn(camera, gu::MatrixRotationX(-angle * kRadians)); }
void PitchCameraDown(float angle) { PitchCameraDown(g_state.current, angle); }
// The sign is the opposite of the left turn's: the world rolls by the negative angle, and the
// camera's up vector leans towards its left.
void RollCameraLeft(int32_t camera, float angle) { FreeFlightTurn(camera, gu::MatrixRotationZ(-angle * kRadians)); }
void RollCameraLeft(float angle) { RollCameraLeft(g_state.current, angle); }
void RollCameraRight(int32_t camera, float angle) { FreeFlightTurn(camera, gu::MatrixRotationZ(angle * kRadians)); }
void RollCameraRight(float angle) { RollCameraRight(g_state.current, angle); }

// Only the order is stored; the view takes it up at the next update, and free flight does not use
// it.
void SetCameraRotationXYZ(int32_t camera) {
  if (CameraData* record = Checked(camera)) record->rotationOrder = 1;
}
void SetCameraRotationXYZ() { SetCameraRotationXYZ(0); }
void SetCameraRotationZYX(int32_t camera) {
  if (CameraData* record = Checked(camera)) record->rotationOrder = 0;
}
void SetCameraRotationZYX() { SetCameraRotationZYX(0); }

void SetCameraToObjectOrientation(int32_t camera, int32_t object) {
  // The plain lookup is used here, so an illegal number and a missing camera give the same error.
  CameraData* record = GetCameraData(camera);
  if (record == nullptr) return SetRunTimeError(errors::kCameraNotExist);
  const model::ObjectData* found = objects::GetObjectData(object);
  if (found == nullptr) return;
  const model::ObjectTransformData& t = found->transform;
  // The view is not rebuilt in this call and the position is not copied. The copied vectors do
  // count at once for moves, so MoveCamera goes along the object's look direction.
  record->look = t.lookVector;
  record->up = t.upVector;
  record->right = t.rightVector;
  record->angleX = t.angles.x;
  record->angleY = t.angles.y;
  record->angleZ = t.angles.z;
  record->freeFlight = t.freeRotation;
  // The object's matrix turns the object; the camera's turns the world
  // the other way.
  record->freeFlightMatrix = gu::MatrixIdentity();
  gu::MatrixInverse(&record->freeFlightMatrix, nullptr, t.freeRotationMatrix);
  // The two flags run opposite ways: 0 on the object becomes 1 on the camera, and anything else
  // becomes 0.
  record->rotationOrder = t.rotationOrder == 0 ? 1 : 0;
}
void SetCameraToObjectOrientation(int32_t object) { SetCameraToObjectOrientation(g_state.current, object); }

void ControlCameraWithArrowKeys(int32_t camera, float moveSpeed, float turnSpeed) {
  CameraData* record = Checked(camera);
  if (record == nullptr) return;
  // The move uses the look vector of the last update, so a turn made in the same call steers only
  // the next move. Up and down held together cancel out.
  if (input::IsUpKeyPressed()) record->position = operator+(record->position, record->look* moveSpeed);
  if (input::IsDownKeyPressed()) record->position = operator-(record->position, record->look* moveSpeed);
  if (input::IsLeftKeyPressed()) record->angleY -= turnSpeed;
  if (input::IsRightKeyPressed()) record->angleY += turnSpeed;
  // Each call levels the camera, keeping only its y angle and ending free flight.
  record->freeFlight = 0;
  record->angleX = record->angleZ = 0.0f;
  Update(record);
}

void SetCameraToFollow(int32_t camera, float x, float y, float z, float angle, float distance, float height,
                       float smooth) {
  CameraData* record = Checked(camera);
  if (record == nullptr) return;
  float a = angle * kRadians;
  // The wanted place lies behind the followed point along its angle: for a point at the origin,
  // angle 0, distance 100 and height 20 it is (0, 20, -100).
  Vector3 target{x - std::sin(a) * distance, y + height, z - std::cos(a) * distance};
  Vector3& p = record->position;
  float dx = target.x - p.x, dz = target.z - p.z;
  float heading = std::atan2(dx, dz);
  // Each call covers one part in smooth of the way left, so 4 covers a quarter and 1 arrives at
  // once. It is a divisor here and for the height, so it must not be 0.
  float d = std::sqrt(std::fabs(dz * dz) + std::fabs(dx * dx)) / smooth;
  float nx = p.x + std::sin(heading) * d;
  float nz = p.z + std::cos(heading) * d;
  float ny = p.y + (target.y - p.y) / smooth;
  // The yaw is aimed from the new place and not the old one, so the turn fits where the camera
  // will stand.
  float wanted = std::atan2(x - nx, z - nz) * kDegrees;
  float currentYaw = record->angleY;
  float h = wanted - currentYaw;
  // Takes the short way round the circle: from 350 to a wanted 10 the difference is -340, which
  // becomes 20. The camera then turns by two thirds of that, about 13.3 degrees.
  if (h < -180.0f) h = wanted + 360.0f - currentYaw;
  if (h > 180.0f) h = wanted - (currentYaw + 360.0f);
  record->angleY = WrapAngle(currentYaw + h / 1.5f);
  p = {nx, ny, nz};
  Update(record);
}
void SetCameraToFollow(float x, float y, float z, float angle, float distance, float height, float smooth) {
  SetCameraToFollow(g_state.current, x, y, z, angle, distance, height, smooth);
}

// ---- Projection and viewport ------------------------------------------------------
void SetCameraFOV(int32_t camera, float fov) {
  CameraData* record = Checked(camera);
  if (record == nullptr) return;
  record->fov = fov;
  BuildProjection(*record);
}
void SetCameraFOV(float fov) { SetCameraFOV(g_state.current, fov); }

void SetCameraAspect(int32_t camera, float aspect) {
  CameraData* record = Checked(camera);
  if (record == nullptr) return;
  // The override makes the value last: FitViews would otherwise go back to width over height at
  // the next reset.
  record->aspect = record->aspectOverride = aspect;
  BuildProjection(*record);
}
void SetCameraAspect(float aspect) { SetCameraAspect(g_state.current, aspect); }

void SetCameraRange(int32_t camera, float nearDistance, float farDistance) {
  CameraData* record = Checked(camera);
  if (record == nullptr) return;
  record->nearDistance = nearDistance;
  record->farDistance = farDistance;
  BuildProjection(*record);
}
void SetCameraRange(float nearDistance, float farDistance) {
  SetCameraRange(g_state.current, nearDistance, farDistance);
}

void SetCameraView(int32_t camera, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
  CameraData* record = Checked(camera);
  if (record == nullptr) return;
  // The corners become a position and a size, so left 100 and right 420 give a width of 320. The
  // values are unsigned, so right must not be below left, nor bottom above top, or the size wraps
  // to a huge number. The aspect and projection stay as they were.
  record->viewViewport = {left, top, right - left, bottom - top, 0.0f, 1.0f};
  if (record->viewViewport.width > record->screenViewport.width)
    record->screenViewport.width = record->viewViewport.width;
}
void SetCameraView(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
  SetCameraView(g_state.current, left, top, right, bottom);
}

void ClearCameraView(uint32_t colour, int32_t camera) {
  CameraData* record = Checked(camera);
  if (record == nullptr || g_state.device == nullptr) return;
  const gfx::Viewport& v = record->viewViewport;
  // The viewport stores a size, but the clear rectangle wants its right and bottom edges.
  gfx::Rect rect{static_cast<int32_t>(v.x), static_cast<int32_t>(v.y), static_cast<int32_t>(v.x + v.width),
                 static_cast<int32_t>(v.y + v.height)};
  // The top byte is replaced by full alpha, so 0x12FF8040 clears to 0xFFFF8040. Depth is cleared
  // to 1, the far end of the range.
  g_state.device->Clear(1, &rect, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, 0xFF000000u | (colour & 0xFFFFFFu),
                        1.0f, 0);
}
void ClearCameraView(int32_t camera, int32_t red, int32_t green, int32_t blue) {
  ClearCameraView(PackRgb(red, green, blue), camera);
}
void ClearCameraView(uint32_t colour) { ClearCameraView(colour, g_state.current); }

// ---- Backdrop -----------------------------------------------------------------
void CameraBackdropOn(int32_t camera) {
  if (CameraData* record = Checked(camera)) record->backdropOn = 1;
}
void CameraBackdropOn() { CameraBackdropOn(g_state.current); }
void CameraBackdropOff(int32_t camera) {
  CameraData* record = Checked(camera);
  if (record == nullptr) return;
  record->backdropOn = 0;
  // Also disarms the pending switch-on, so that the first object placed does not bring the
  // backdrop back.
  g_state.backdropOnFirstObject = 0;
}
void CameraBackdropOff() { CameraBackdropOff(g_state.current); }
void SetCameraBackdropColour(int32_t camera, uint32_t colour) {
  CameraData* record = Checked(camera);
  if (record == nullptr) return;
  record->backdropColour = colour;
  // The core record holds a single backdrop colour, which follows camera 0 alone.
  if (camera == 0 && g_state.core != nullptr) g_state.core->backdropColour = colour;
}
void SetCameraBackdropColour(uint32_t colour) { SetCameraBackdropColour(g_state.current, colour); }
void SetMainCameraBackdropColour(uint32_t colour) { SetCameraBackdropColour(0, colour); }

// ---- Clip plane ---------------------------------------------------------------
void SetCameraClipPlane(int32_t camera, int32_t mode, float pointX, float pointY, float pointZ, float normalX,
                        float normalY, float normalZ) {
  CameraData* record = Checked(camera);
  if (record == nullptr) return;
  gfx::Caps caps;
  // No device, or a failed query, counts as no clip planes, and the camera's clipping is then
  // switched off whatever mode was asked for.
  if (g_state.device == nullptr || gfx::Failed(g_state.device->GetDeviceCaps(&caps))) caps.maxUserClipPlanes = 0;
  g_state.maxUserClipPlanes = caps.maxUserClipPlanes;
  if (g_state.maxUserClipPlanes == 0) {
    record->clipMode = 0;
    return;
  }
  record->clipMode = mode;
  // Mode 0 leaves the old plane in the record. The plane is only stored here and not sent to the
  // device.
  if (mode != 0) record->clipPlane = gu::PlaneFromPointNormal({pointX, pointY, pointZ}, {normalX, normalY, normalZ});
}

// ---- Values -------------------------------------------------------------------
namespace {
// The getters pass lambdas without captures, which convert to a plain function pointer. An unknown
// camera raises the error and reads as 0.
float Value(int32_t camera, float (*read)(const CameraData&), const char* where = __builtin_FUNCTION()) {
  const CameraData* record = Checked(camera, where);
  return record != nullptr ? read(*record) : 0.0f;
}
// Unlike Value this raises no error: an unknown camera gives the identity matrix, and a null
// destination is ignored.
void CopyMatrix(int32_t camera, Matrix* matrix, const Matrix CameraData::*which) {
  if (matrix == nullptr) return;
  auto found = g_state.cameras.find(camera);
  *matrix = found != g_state.cameras.end() ? found->second.get()->*which : gu::MatrixIdentity();
}
}  // namespace

float CameraPositionX(int32_t camera) {
  return Value(camera, [](const CameraData& c) { return c.position.x; });
}
float CameraPositionY(int32_t camera) {
  return Value(camera, [](const CameraData& c) { return c.position.y; });
}
float CameraPositionZ(int32_t camera) {
  return Value(camera, [](const CameraData& c) { return c.position.z; });
}
float CameraAngleX(int32_t camera) {
  return Value(camera, [](const CameraData& c) { return c.angleX; });
}
float CameraAngleY(int32_t camera) {
  return Value(camera, [](const CameraData& c) { return c.angleY; });
}
float CameraAngleZ(int32_t camera) {
  return Value(camera, [](const CameraData& c) { return c.angleZ; });
}
float CameraLookX(int32_t camera) {
  return Value(camera, [](const CameraData& c) { return c.look.x; });
}
float CameraLookY(int32_t camera) {
  return Value(camera, [](const CameraData& c) { return c.look.y; });
}
float CameraLookZ(int32_t camera) {
  return Value(camera, [](const CameraData& c) { return c.look.z; });
}
float CameraPositionX() { return CameraPositionX(g_state.current); }
float CameraPositionY() { return CameraPositionY(g_state.current); }
float CameraPositionZ() { return CameraPositionZ(g_state.current); }
float CameraAngleX() { return CameraAngleX(g_state.current); }
float CameraAngleY() { return CameraAngleY(g_state.current); }
float CameraAngleZ() { return CameraAngleZ(g_state.current); }

void GetCameraViewMatrix(int32_t camera, Matrix* matrix) { CopyMatrix(camera, matrix, &CameraData::view); }
void GetCameraProjectionMatrix(int32_t camera, Matrix* matrix) { CopyMatrix(camera, matrix, &CameraData::projection); }

// ---- Vector exchange ----------------------------------------------------------------
void SetCameraPositionFromVector(int32_t camera, int32_t vector) {
  Vector3 v;
  // The camera is checked first, so with a bad camera number the vector is not read at all.
  if (Checked(camera) == nullptr || !vectors::ReadVector3(vector, &v)) return;
  PositionCamera(camera, v.x, v.y, v.z);
}
// The destination vector comes first and the camera second, the reverse of the functions that read
// from a vector.
void CopyCameraPositionToVector(int32_t vector, int32_t camera) {
  CameraData* record = Checked(camera);
  if (record == nullptr || !vectors::CheckVectorExists(vector)) return;
  vectors::SetVector3(vector, record->position.x, record->position.y, record->position.z);
}
void SetCameraRotationFromVector(int32_t camera, int32_t vector) {
  Vector3 v;
  if (Checked(camera) == nullptr || !vectors::ReadVector3(vector, &v)) return;
  RotateCamera(camera, v.x, v.y, v.z);
}
void CopyCameraRotationToVector(int32_t vector, int32_t camera) {
  CameraData* record = Checked(camera);
  if (record == nullptr || !vectors::CheckVectorExists(vector)) return;
  // In free flight these are the angles the last update derived from the matrix. Writing them back
  // through SetCameraRotationFromVector ends free flight.
  vectors::SetVector3(vector, record->angleX, record->angleY, record->angleZ);
}

}  // namespace engine::camera
