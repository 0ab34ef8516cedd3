/*
 * Turns a screen point into a world-space ray and tests objects against it, projects objects back
 * onto the screen, and reads sizes, limb data and texture names out of the object records. Most
 * getters are thin: file-local helpers check the numbers, find the record or frame, refresh its
 * world data where the value depends on it, and give null or zeros on failure. PickObject and
 * PickScreen leave their result in g_pick, which PickDistance and PickVectorX to PickVectorZ read
 * back, so a pick has to come first. The collision commands at the end only forward to the
 * collision functions.
 */
#include "engine/scene/object_picking.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/file_services.h"
#include "engine/model/frames.h"
#include "engine/model/matrices.h"
#include "engine/scene/box_collision.h"
#include "engine/scene/camera_internal.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/object_collision.h"
#include "engine/scene/objects_internal.h"
#include "engine/scene/objects_module.h"

namespace engine::objects {

namespace gu = platform::gfxutil;
using gu::operator+;
using gu::operator-;
using gu::operator*;
using model::FrameData;
using model::MeshData;
using model::ObjectData;
using platform::gfx::Matrix;
using platform::gfx::Vector3;

namespace {

// The last pick: object (0 after PickScreen), distance, and the hit point
// relative to the camera.
struct PickResult {
  int32_t object = 0;
  float distance = 0;
  Vector3 vector;
};
// One result shared by both kinds of pick. It starts as zeros and is replaced as a whole, so the
// distance and the vector belong to the same pick.
PickResult g_pick;

// The segment that starts at the camera and runs through a screen point.
struct PickRay {
  // The end lies far beyond the visible range. It is a point to aim at, not a limit of the view.
  Vector3 start, end;
};

// Casts the ray under screen point (x, y) of the current camera; false
// without a camera. Locked: from the origin without the camera's view, as
// screen-locked objects are drawn.
bool MakePickRay(int32_t x, int32_t y, bool locked, PickRay* ray) {
  const camera::CameraData* cam = camera::GetCameraData(camera::CurrentCameraNumber());
  if (cam == nullptr) return false;
  // With the identity as view and the origin as start, the ray stays in camera space, where
  // screen-locked objects have their coordinates. The projection and viewport are still the
  // current camera's.
  const Matrix view = locked ? gu::MatrixIdentity() : cam->view;
  const Vector3 position = locked ? Vector3{0, 0, 0} : cam->position;
  Matrix inverseProjection, inverseView;
  // A matrix that cannot be inverted ends the cast with false, the same answer as having no
  // camera.
  if (!gu::MatrixInverse(&inverseProjection, nullptr, cam->projection)) return false;
  if (!gu::MatrixInverse(&inverseView, nullptr, view)) return false;
  const platform::gfx::Viewport& port = cam->viewViewport;
  // Half the viewport size in whole pixels: a width of 641 gives 320.
  const float w2 = static_cast<float>(port.width >> 1), h2 = static_cast<float>(port.height >> 1);
  const float px = static_cast<float>(x) - static_cast<float>(port.x);
  const float py = static_cast<float>(y) - static_cast<float>(port.y);
  // Maps the pixel to -1..1 around the viewport's centre, with y turned over because screen y
  // grows downwards. In a 640 by 480 viewport at (0, 0), the point (480, 120) gives (480 - 320) /
  // 320 = 0.5 and (240 - 120) / 240 = 0.5.
  const float nx = std::trunc(px - w2) / w2, ny = std::trunc(h2 - py) / h2;
  // Undoes the projection first and the view second, the reverse of the order in which drawing
  // applies them. Depth 1 picks the far end of the depth range.
  const Vector3 far = gu::Vec3TransformCoord(gu::Vec3TransformCoord({nx, ny, 1}, inverseProjection), inverseView);
  ray->start = position;
  // Stretches the segment to 3000 times the distance to the unprojected point, so the direction
  // stays the same while the segment reaches well past it.
  ray->end = position + (far - position) * 3000.0f;
  return true;
}

// The record of an object that passed its check.
ObjectData* Record(int32_t object) { return FindObject(object); }

// The record whose frames and bounds an instance shows: its source.
ObjectData* Shown(ObjectData* record) { return record->instanceSource ? record->instanceSource : record; }

// The frame of a limb that passed the limb check without instances.
FrameData* CheckedFrame(int32_t object, int32_t limb, const char* where = __builtin_FUNCTION()) {
  // The default argument takes the name of the calling function, and each helper hands it on, so
  // the check receives the name of the outer query and not that of a helper.
  if (!CheckLimbNumber(object, limb, false, where)) return nullptr;
  return Record(object)->frameList[limb];
}

// The frame after its world data is brought up to date.
FrameData* UpdatedFrame(int32_t object, int32_t limb, const char* where = __builtin_FUNCTION()) {
  FrameData* frame = CheckedFrame(object, limb, where);
  // Refreshing needs the owning record as well as the frame, because the world values depend on
  // where the object stands.
  if (frame != nullptr) model::UpdateFrameWorldData(Record(object), frame);
  return frame;
}

// The limb's frame with its world data as the object (or instance) places
// it; an instance's limb must lie within its source's limbs.
FrameData* PlacedFrame(int32_t object, int32_t limb, const char* where = __builtin_FUNCTION()) {
  if (!CheckLimbNumber(object, limb, true, where)) return nullptr;
  ObjectData* record = Record(object);
  ObjectData* shown = Shown(record);
  // The limb is tested against the source here because the frames are read from the source's list,
  // not from the instance's record. A limb past its end, or an empty slot, gives null.
  if (shown->frameList == nullptr || limb >= shown->frameCount || shown->frameList[limb] == nullptr) return nullptr;
  FrameData* frame = shown->frameList[limb];
  if (record == shown) {
    model::UpdateFrameWorldData(record, frame);
    return frame;
  }
  // The source's frame is recomputed for the instance, and marked stale
  // again so that the source's own next read recomputes it for the source.
  frame->worldUpdated = 0;
  // The instance's record is passed with the source's frame, so the result follows the instance's
  // placement. The frame is shared, so a caller must read its values before anything updates that
  // frame again.
  model::UpdateFrameWorldData(record, frame);
  frame->worldUpdated = 0;
  return frame;
}

// The limb's main mesh (limb check without instances), or null.
MeshData* LimbMesh(int32_t object, int32_t limb, const char* where = __builtin_FUNCTION()) {
  FrameData* frame = CheckedFrame(object, limb, where);
  return frame != nullptr ? frame->mesh : nullptr;
}

// text through the engine's string allocator; previous is freed first.
char* HandOutText(char* previous, std::string_view text) {
  CoreData* core = State().core;
  auto allocate = core != nullptr && core->allocateString != nullptr ? core->allocateString : AllocateEngineString;
  // A request for size 0 is how this allocator frees. It happens before the new text is copied, so
  // text must not point into previous, and the caller must replace its old pointer with the
  // returned one.
  if (previous != nullptr) allocate(&previous, 0);
  char* result = nullptr;
  // The size includes one byte for the terminating zero: "abc" asks for 4 bytes and an empty text
  // for 1, so even a failed query hands out a string of its own.
  allocate(&result, static_cast<uint32_t>(text.size() + 1));
  if (result != nullptr && !text.empty()) std::memcpy(result, text.data(), text.size());
  return result;
}

// One axis of the object's extent: 0 x, 1 y, 2 z.
float ObjectExtent(int32_t object, int32_t scaled, int axis, const char* where = __builtin_FUNCTION()) {
  if (!CheckObjectNumber(object, true, where)) return 0;
  // Bounds come from the source when the object is an instance, and so do the pivot and the scale
  // used below.
  const ObjectData* record = Shown(Record(object));
  const Vector3 lo = record->bounds.boundsMin, hi = record->bounds.boundsMax;
  Vector3 extent = hi - lo;
  if (record->transform.pivotOn) extent = gu::Vec3TransformCoord(extent, record->transform.pivotMatrix);
  const float e[3] = {extent.x, extent.y, extent.z};
  const Vector3 scale = record->transform.scale;
  const float s[3] = {scale.x, scale.y, scale.z};
  // A pivot turn can make a component negative, and the sign has no meaning for a size. An extent
  // of (2, 4, 6) turned 90 degrees about y becomes (6, 4, -2), so the z size is 2.
  const float size = std::fabs(e[axis]);
  // The scale is applied after the pivot turn, along the turned axis. Any value of scaled other
  // than 1 gives the unscaled size.
  return scaled == 1 ? size * s[axis] : size;
}

// Where the object appears through the current camera: screen x and y and
// whether it is in view.
struct ScreenPlace {
  int32_t x = 0, y = 0, inScreen = 0;
};
// Projects the object's position and tests its bounding sphere against the view. A failed check,
// no camera or a display without size gives all zeros; otherwise x and y are filled in even when
// the object is out of view.
ScreenPlace ProjectObjectToScreen(int32_t object, const char* where = __builtin_FUNCTION()) {
  ScreenPlace place;
  if (!CheckObjectNumber(object, true, where)) return place;
  const ObjectData* record = Record(object);
  const camera::CameraData* cam = camera::GetCameraData(camera::CurrentCameraNumber());
  const CoreData* core = State().core;
  // The display size is divided by further down, so it has to be positive.
  if (cam == nullptr || core == nullptr || core->displayWidth <= 0 || core->displayHeight <= 0) return place;
  const float r = record->bounds.boundingRadius;  // what ObjectBoundsRadius answers
  const Vector3 v = gu::Vec3TransformCoord(record->transform.position, cam->view);
  const float d = v.z;
  const Vector3 n = gu::Vec3TransformCoord(v, cam->projection);
  // Projects a point 2.5 radii to the side at the object's depth, which gives the half-width of a
  // generous circle around it on the projected screen. The same h serves for x and y.
  const float h = gu::Vec3TransformCoord({2.5f * r, 0, d}, cam->projection).x;
  int off = 0;
  // Counts the screen edges the circle lies wholly beyond. With n.x = 1.3 and h = 0.2, n.x - h is
  // 1.1, so it is past the right edge. Behind the camera the projected signs flip, so these tests
  // are skipped for a negative depth.
  if (d >= 0) off = (h + n.x < -1) + (n.x - h > 1) + (h + n.y < -1) + (n.y - h > 1);
  // The sum is compared with 0 as a whole: one edge passed, a sphere wholly behind the camera or
  // one wholly beyond the far distance is enough to be out of view. For a positive radius the last
  // test is already covered by r + d < 0; at radius 0 it also rules out a depth of exactly 0.
  place.inScreen = (off + (r + d < 0) + (cam->farDistance < d - r) > 0 || d <= -2.5f * r) ? 0 : 1;
  const float width = static_cast<float>(core->displayWidth), height = static_cast<float>(core->displayHeight);
  // From -1..1 to display pixels, with y turned over again because screen y grows downwards.
  const float sx = std::trunc(width * 0.5f * (n.x + 1)), sy = std::trunc(height * 0.5f * (1 - n.y));
  const platform::gfx::Viewport& port = cam->viewViewport;
  // Squeezes the display position into the camera's viewport. On an 800 wide display with a
  // viewport 400 wide at x = 100, the centre gives 400 / 800 * 400 + 100 = 300.
  place.x = static_cast<int32_t>(std::trunc(static_cast<float>(port.width) / width * sx + static_cast<float>(port.x)));
  place.y =
      static_cast<int32_t>(std::trunc(static_cast<float>(port.y) + static_cast<float>(port.height) / height * sy));
  return place;
}

}  // namespace

// ---- Picking ------------------------------------------------------------------------------

int32_t PickObject(int32_t x, int32_t y, int32_t first, int32_t last, int32_t mode) {
  PickRay ray;
  // Only mode 1 selects the locked ray; any other value casts through the camera's view.
  if (!MakePickRay(x, y, mode == 1, &ray)) return 0;
  ObjectsState& s = State();
  // Also the reach of a pick: a hit at this distance or farther is ignored.
  float best = 999999.875f;
  int32_t picked = 0;
  for (int32_t i = 0; i < s.inUseCount; ++i) {
    const int32_t number = s.inUse[i];
    if (number < first || number > last) continue;
    ObjectData* record = FindObject(number);
    if (record == nullptr || !record->visible) continue;
    // The intersection test works with the object's world matrix, so it is brought up to date
    // before the test and not left to the next drawing.
    model::UpdateObjectWorldMatrix(record);
    const float distance =
        IntersectObject(record, ray.start.x, ray.start.y, ray.start.z, ray.end.x, ray.end.y, ray.end.z);
    // A distance of 0 or less counts as no hit. The strict comparison means that of two objects
    // hit at the same distance the one earlier in the in-use list wins.
    if (distance > 0 && distance < best) {
      best = distance;
      picked = number;
    }
  }
  // Leaves before g_pick is touched, which is what keeps the previous pick readable after a miss.
  if (picked == 0) return 0;
  g_pick.object = picked;
  g_pick.distance = best;
  // A unit direction times the distance gives the offset from the ray's start: the camera, or the
  // origin in mode 1.
  g_pick.vector = gu::Vec3Normalize(ray.end - ray.start) * best;
  return picked;
}

int32_t PickObjectNormal(int32_t x, int32_t y, int32_t first, int32_t last) { return PickObject(x, y, first, last, 0); }

void PickScreen(int32_t x, int32_t y, float distance) {
  PickRay ray;
  // Without a camera the previous pick stays as it was.
  if (!MakePickRay(x, y, false, &ray)) return;
  g_pick.object = 0;
  g_pick.distance = distance;
  g_pick.vector = gu::Vec3Normalize(ray.end - ray.start) * distance;
}

float PickDistance() { return g_pick.distance; }
float PickVectorX() { return g_pick.vector.x; }
float PickVectorY() { return g_pick.vector.y; }
float PickVectorZ() { return g_pick.vector.z; }

// ---- Objects -----------------------------------------------------------------------------

int32_t ObjectExist(int32_t object) {
  // The range is tested directly and not through CheckObjectNumber, because a free number is a
  // normal answer here and not an error.
  if (object < 1 || object > kMaxObjectNumber) return SetRunTimeError(errors::kObjectNumberIllegal), 0;
  return ObjectLoaded(object) ? 1 : 0;
}

int32_t ObjectVisible(int32_t object) {
  return CheckObjectNumber(object, true) && Record(object)->visible == 1 ? 1 : 0;
}

float ObjectSize(int32_t object, int32_t scaled) {
  if (!CheckObjectNumber(object, true)) return 0;
  const ObjectData* record = Record(object);
  // Reads the object's own record even for an instance, unlike ObjectExtent, which goes to the
  // source.
  const float radius = record->bounds.collisionRadius;
  if (scaled != 1) return radius;
  const Vector3 s = record->transform.scale;
  // A radius of 10 with scales (1, 2, 3) gives 10 * (6 / 3) = 20.
  return radius * ((s.x + s.y + s.z) / 3.0f);
}

float ObjectSizeX(int32_t object, int32_t scaled) { return ObjectExtent(object, scaled, 0); }
float ObjectSizeY(int32_t object, int32_t scaled) { return ObjectExtent(object, scaled, 1); }
float ObjectSizeZ(int32_t object, int32_t scaled) { return ObjectExtent(object, scaled, 2); }

// Each of these three getters runs the whole projection again, so reading x, y and visibility
// costs three projections.
int32_t ObjectScreenX(int32_t object) { return ProjectObjectToScreen(object).x; }
int32_t ObjectScreenY(int32_t object) { return ProjectObjectToScreen(object).y; }
int32_t ObjectInScreen(int32_t object) { return ProjectObjectToScreen(object).inScreen; }

int32_t ObjectLimbCount(int32_t object) { return CheckObjectNumber(object, false) ? Record(object)->frameCount : 0; }

// ---- Limbs ---------------------------------------------------------------------------------

int32_t LimbExist(int32_t object, int32_t limb) {
  if (!CheckObjectNumber(object, true)) return 0;
  // The unsigned comparison refuses negative limbs and too large ones in one test: -1 becomes
  // 4294967295.
  if (static_cast<uint32_t>(limb) > static_cast<uint32_t>(kMaxObjectNumber))
    return SetRunTimeError(errors::kLimbNumberIllegal), 0;
  return limb < Shown(Record(object))->frameCount ? 1 : 0;
}

int32_t LimbCheck(int32_t object, int32_t limb) { return CheckLimbNumber(object, limb, false) ? 1 : 0; }

// Offsets, like the world directions further down, are read after the frame's update; the limb
// check behind them refuses instances.
float LimbOffsetX(int32_t object, int32_t limb) {
  const FrameData* f = UpdatedFrame(object, limb);
  return f ? f->offset.x : 0;
}
float LimbOffsetY(int32_t object, int32_t limb) {
  const FrameData* f = UpdatedFrame(object, limb);
  return f ? f->offset.y : 0;
}
float LimbOffsetZ(int32_t object, int32_t limb) {
  const FrameData* f = UpdatedFrame(object, limb);
  return f ? f->offset.z : 0;
}

// Angles and scales are stored values that the queries return without updating world data.
float LimbAngleX(int32_t object, int32_t limb) {
  const FrameData* f = CheckedFrame(object, limb);
  return f ? f->limbAngles.x : 0;
}
float LimbAngleY(int32_t object, int32_t limb) {
  const FrameData* f = CheckedFrame(object, limb);
  return f ? f->limbAngles.y : 0;
}
float LimbAngleZ(int32_t object, int32_t limb) {
  const FrameData* f = CheckedFrame(object, limb);
  return f ? f->limbAngles.z : 0;
}

// Goes through PlacedFrame, so that an instance's limb is reported where the instance puts it.
float LimbPositionX(int32_t object, int32_t limb) {
  const FrameData* f = PlacedFrame(object, limb);
  return f ? f->worldPosition.x : 0;
}
float LimbPositionY(int32_t object, int32_t limb) {
  const FrameData* f = PlacedFrame(object, limb);
  return f ? f->worldPosition.y : 0;
}
float LimbPositionZ(int32_t object, int32_t limb) {
  const FrameData* f = PlacedFrame(object, limb);
  return f ? f->worldPosition.z : 0;
}

float LimbDirectionX(int32_t object, int32_t limb) {
  const FrameData* f = UpdatedFrame(object, limb);
  return f ? f->worldAngles.x : 0;
}
float LimbDirectionY(int32_t object, int32_t limb) {
  const FrameData* f = UpdatedFrame(object, limb);
  return f ? f->worldAngles.y : 0;
}
float LimbDirectionZ(int32_t object, int32_t limb) {
  const FrameData* f = UpdatedFrame(object, limb);
  return f ? f->worldAngles.z : 0;
}

// Scale is stored as a factor and reported in percent: 1.5 gives 150.
float LimbScaleX(int32_t object, int32_t limb) {
  const FrameData* f = CheckedFrame(object, limb);
  return f ? f->limbScale.x * 100.0f : 0;
}
float LimbScaleY(int32_t object, int32_t limb) {
  const FrameData* f = CheckedFrame(object, limb);
  return f ? f->limbScale.y * 100.0f : 0;
}
float LimbScaleZ(int32_t object, int32_t limb) {
  const FrameData* f = CheckedFrame(object, limb);
  return f ? f->limbScale.z * 100.0f : 0;
}

int32_t LimbTextureStage(int32_t object, int32_t limb, int32_t stage) {
  const MeshData* mesh = LimbMesh(object, limb);
  if (mesh == nullptr || mesh->stages == nullptr || stage < 0 || stage >= mesh->stageCount) return 0;
  return mesh->stages[stage].imageNumber;
}

int32_t LimbTexture(int32_t object, int32_t limb) { return LimbTextureStage(object, limb, 0); }

char* LimbTextureName(char* previous, int32_t object, int32_t limb, int32_t stage) {
  const MeshData* mesh = LimbMesh(object, limb);
  std::string_view name;
  if (mesh != nullptr && stage >= 0) {
    // Material groups take precedence, and a mesh that has them never falls back to its stages:
    // with 3 groups, stage 3 gives an empty name even if the mesh has texture stages.
    if (mesh->materialGroups != nullptr && mesh->materialGroupCount > 0) {
      if (stage < mesh->materialGroupCount) name = mesh->materialGroups[stage].groupName;
    } else if (mesh->stages != nullptr && stage < mesh->stageCount) {
      name = mesh->stages[stage].fileName;
    }
  }
  // Reached on failure too, so previous is freed and a new string handed out whatever the outcome.
  return HandOutText(previous, name);
}

char* LimbTextureName(char* previous, int32_t object, int32_t limb) {
  return LimbTextureName(previous, object, limb, 0);
}
char* LimbTextureName(int32_t object, int32_t limb) { return LimbTextureName(nullptr, object, limb, 0); }

char* LimbName(char* previous, int32_t object, int32_t limb) {
  const FrameData* frame = CheckedFrame(object, limb);
  return HandOutText(previous, frame != nullptr ? std::string_view(frame->name) : std::string_view());
}

char* LimbName(int32_t object, int32_t limb) { return LimbName(nullptr, object, limb); }

int32_t LimbVisible(int32_t object, int32_t limb) {
  if (!CheckLimbNumber(object, limb, true)) return 0;
  const ObjectData* record = Record(object);
  if (const ObjectData* source = record->instanceSource) {
    // The limb is held to the source's count because the visibility table below is indexed by the
    // source's limbs.
    if (limb < 0 || limb >= source->frameCount) return 0;
    // Without a table every limb of the instance shows.
    return record->instanceLimbVisible != nullptr ? record->instanceLimbVisible[limb] : 1;
  }
  const FrameData* frame = record->frameList[limb];
  // For an ordinary object visibility is stored on the mesh, not on the frame.
  return frame->mesh != nullptr ? frame->mesh->visible : 0;
}

// ---- Collision queries ---------------------------------------------------------------------

float ObjectBoundsRadiusCommand(int32_t object) {
  // Refuses instances, while the three collision centre queries below accept them.
  return CheckObjectNumber(object, false) ? ObjectBoundsRadius(Record(object)) : 0;
}
float CollisionCentreOffsetXCommand(int32_t object) {
  return CheckObjectNumber(object, true) ? CollisionCentreOffsetX(Record(object)) : 0;
}
float CollisionCentreOffsetYCommand(int32_t object) {
  return CheckObjectNumber(object, true) ? CollisionCentreOffsetY(Record(object)) : 0;
}
float CollisionCentreOffsetZCommand(int32_t object) {
  return CheckObjectNumber(object, true) ? CollisionCentreOffsetZ(Record(object)) : 0;
}

int32_t StaticBoxCollisionCommand(float oldMinX, float oldMinY, float oldMinZ, float oldMaxX, float oldMaxY,
                                  float oldMaxZ, float minX, float minY, float minZ, float maxX, float maxY,
                                  float maxZ) {
  return CheckBoxAgainstStaticBoxes(oldMinX, oldMinY, oldMinZ, oldMaxX, oldMaxY, oldMaxZ, minX, minY, minZ, maxX, maxY,
                                    maxZ);
}
int32_t StaticLineCollisionCommand(float x1, float y1, float z1, float x2, float y2, float z2, float radius,
                                   float step) {
  return CheckLineAgainstStaticBoxes(x1, y1, z1, x2, y2, z2, radius, step);
}
// This and the getters below only read what earlier collision calls left behind, so the matching
// query must run first.
float StaticLineHitXCommand() { return GetStaticLineHitX(); }
float StaticLineHitYCommand() { return GetStaticLineHitY(); }
float StaticLineHitZCommand() { return GetStaticLineHitZ(); }
float CollisionPushXCommand() { return GetCollisionPushX(); }
float CollisionPushYCommand() { return GetCollisionPushY(); }
float CollisionPushZCommand() { return GetCollisionPushZ(); }
float CollisionResultXCommand() { return GetCollisionResultX(); }
float CollisionResultYCommand() { return GetCollisionResultY(); }
float CollisionResultZCommand() { return GetCollisionResultZ(); }

}  // namespace engine::objects
