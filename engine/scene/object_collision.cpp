/*
 * Answers whether objects, or single limbs of them, touch, and where a segment meets an object's
 * triangles. A query by number checks its objects, then hands their records to a pair test or to a
 * loop over the objects in use, and the two collision modes choose spheres, boxes or polygons. The
 * polygon test reuses the segment test, which works in each mesh's own space. Results beyond the
 * return value go into one shared collision state, so a caller must read the push-out vector or
 * ray results before the next test replaces them. A ray hit is also copied into the checklist.
 */
#include "engine/scene/object_collision.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "engine/core/checklist.h"
#include "engine/core/core_data.h"
#include "engine/model/matrices.h"
#include "engine/model/mesh_data.h"
#include "engine/model/object_manager.h"
#include "engine/scene/box_collision.h"
#include "engine/scene/object_collision_internal.h"
#include "engine/scene/objects_internal.h"
#include "engine/scene/objects_module.h"
#include "engine/system/system.h"
#include "platform/gfxutil/maths.h"

namespace engine::objects {

using model::FrameData;
using model::Matrix;
using model::MeshData;
namespace gu = platform::gfxutil;
using gu::operator+;
using gu::operator-;
using gu::operator*;

namespace {

CollisionState g_collision;

// The frames and meshes of an instance are read from its source, while its transform and limb
// visibility come from the instance's own record. Callers therefore keep both pointers.
ObjectData* SourceOf(ObjectData* o) { return o->instanceSource ? o->instanceSource : o; }

// The sphere test: the scaled collision spheres about the turned centres.
int32_t SphereTest(int32_t numberB, ObjectData* a, ObjectData* b) {
  // The centres must be current before they are read below. They are offsets turned and scaled
  // with the object, so the position is added to get world coordinates.
  UpdateObjectCollisionCentre(a);
  UpdateObjectCollisionCentre(b);
  const Vector3 centreA = a->bounds.collisionCentre + a->transform.position;
  const Vector3 centreB = b->bounds.collisionCentre + b->transform.position;
  const auto radius = [](const ObjectData* o) {
    const Vector3& s = o->transform.scale;
    // The three scales are averaged, so an unevenly scaled object still has a round sphere: scale
    // (1, 2, 3) with radius 5 gives 10.
    return (s.x + s.y + s.z) / 3.0f * o->bounds.collisionRadius;
  };
  const float depth = radius(a) + radius(b) - gu::Vec3Length(centreB - centreA);
  // Spheres that just meet, with depth 0, do not count as contact. The push and its flag are then
  // left as the caller set them.
  if (!(depth > 0.0f)) return 0;
  CollisionState& s = Collision();
  // The push points from a to b and is as long as the overlap: radii 3 and 4 with centres 5 apart
  // give a length of 2.
  s.push = gu::Vec3Normalize(centreB - centreA) * depth;
  s.pushValid = 1;
  return numberB;
}

// The polygon test: the boxes first, then five probe segments through b's
// position (three along the axes, two along diagonals) against a's
// triangles.
int32_t PolygonTest(int32_t numberB, ObjectData* a, ObjectData* b) {
  Collision().push = {};
  if (CheckObjectCollision(a, b) == 0) return 0;
  const float r = b->bounds.collisionRadius;
  // Each diagonal probe starts and ends 0.6 r from the centre on every axis. For r = 10 the
  // corners lie at 6, about 10.4 from the centre, so the diagonals reach about as far as the axis
  // probes.
  const float c = 0.6f * r;
  const Vector3& p = b->transform.position;
  const struct {
    Vector3 from, to;
    float limit;
  } probes[5] = {
      {{0, -r, 0}, {0, r, 0}, 2 * r},   {{0, 0, -r}, {0, 0, r}, 2 * r},   {{-r, 0, 0}, {r, 0, 0}, 2 * r},
      {{-c, -c, -c}, {c, c, c}, 2 * c}, {{-c, -c, c}, {c, c, -c}, 2 * c},
  };
  for (const auto& probe : probes) {
    float distance = 0;
    // IntersectObject does not compare its distance with the segment's length, so the limit is
    // applied here. A hit in it also overwrites the ray results and the checklist, even when the
    // limit then rejects that hit.
    if (IntersectObject(a, p + probe.from, p + probe.to, &distance) && distance <= probe.limit) return numberB;
  }
  return 0;
}

// The pair test by the two objects' modes; the value on contact is always
// numberB, also when the polygon object b takes the first role.
int32_t CollisionModeTest(ObjectData* a, int32_t numberB, ObjectData* b) {
  const int32_t modeA = a->bounds.collisionMode, modeB = b->bounds.collisionMode;
  int32_t mode = modeA;
  // Polygons outrank boxes, and boxes outrank the rest: modes 1 and 2 give a box test, 1 and 3 a
  // polygon test. When neither object has mode 2 or 3, a's mode alone decides, and mode 0 finds no
  // contact.
  if (modeA == 3 || modeB == 3) {
    mode = 3;
  } else if (modeA == 2 || modeB == 2) {
    mode = 2;
  }
  // PolygonTest reads triangles from its first object and only position and radius from its
  // second, so the polygon object must come first. If both have mode 3, a keeps the first role.
  if (mode == 3 && modeA != 3) std::swap(a, b);
  CollisionState& s = Collision();
  switch (mode) {
    case 1: return SphereTest(numberB, a, b);
    case 2:
      s.pushValid = 1;
      s.push = {};
      return CheckObjectCollision(a, b) ? numberB : 0;
    case 3: return PolygonTest(numberB, a, b);
    default: return 0;
  }
}

bool TakesPart(const ObjectData* o) { return o && o->bounds.collisionOn && !o->excluded; }

// The default argument is evaluated at the call, so the number check receives the name of the
// query that called this helper.
ObjectData* CheckedObject(int32_t number, bool allowInstance, const char* where = __builtin_FUNCTION()) {
  return CheckObjectNumber(number, allowInstance, where) ? FindObject(number) : nullptr;
}

// Text of one checklist row, printed in the C locale.
void AppendNumber(std::string* text, double value) {
  // The longest float in fixed form takes 47 characters: a sign, 39 digits, the point and 6
  // decimals. A double too long for the buffer adds no text.
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  text->append(buffer, r.ec == std::errc() ? r.ptr : buffer);
}
void AppendNumber(std::string* text, int32_t value) { text->append(std::to_string(value)); }

// T is deduced from the row: int32_t rows fill valueA to valueC, double rows valueE to valueG, and
// the other group keeps its old contents. A row without a text buffer is skipped silently, so
// capacity has to be ensured beforehand.
template <typename T>
void WriteRow(int32_t index, const T (&values)[3], int count) {
  ChecklistItem* row = ChecklistRow(index);
  if (row == nullptr || row->text == nullptr) return;
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i) text += ',';
    AppendNumber(&text, values[i]);
  }
  const size_t n = std::min(text.size(), static_cast<size_t>(row->textSize));
  std::memcpy(row->text, text.data(), n);
  row->text[n] = '\0';
  if constexpr (std::is_same_v<T, int32_t>) {
    row->valueA = values[0];
    row->valueB = count > 1 ? values[1] : 0;
    row->valueC = count > 2 ? values[2] : 0;
  } else {
    row->valueE = static_cast<float>(values[0]);
    row->valueF = static_cast<float>(values[1]);
    row->valueG = static_cast<float>(values[2]);
  }
}

}  // namespace

CollisionState& Collision() { return g_collision; }

// Without an object array the size is given as 0, so a loop that checks each number against
// arraySize never reads through the null pointer.
ObjectTable InUseObjects() {
  const ObjectsState& s = State();
  return {s.objects, s.objects ? s.objectTableSize : 0, s.inUse, s.inUseCount};
}

// The assignment also destroys the camera's collision record and the static boxes, so pointers to
// them must not be kept across this call.
void ResetCollisionState() { g_collision = CollisionState{}; }

// ---- Settings -------------------------------------------------------------------------
void SetObjectCollisionOn(ObjectData* object) { object->bounds.collisionOn = 1; }

// Turning collision on again does not bring the automatic response back; it has to be set anew.
void SetObjectCollisionOff(ObjectData* object) {
  object->bounds.collisionOn = 0;
  AutomaticResponse(object) = 0;
}

// The box collider flag makes ObjectCollision go straight to the box test when this object is the
// first of the pair. As the second object it is still tested by the collision modes.
void MakeObjectCollisionBox(ObjectData* object, float minX, float minY, float minZ, float maxX, float maxY, float maxZ,
                            int32_t rotated) {
  BoxCollider(object) = 1;
  SetObjectCollisionBox(object, minX, minY, minZ, maxX, maxY, maxZ, rotated);
}

void DeleteObjectCollisionBox(ObjectData* object) { BoxCollider(object) = 0; }

void SetObjectCollisionToSpheres(ObjectData* object) {
  object->bounds.collisionMode = 1;
  AxisAligned(object) = 1;
}

// Mode and alignment flag change together. Clearing the flag here also ends the unrotated state
// that an earlier spheres mode or box had set.
void SetObjectCollisionToBoxes(ObjectData* object) {
  object->bounds.collisionMode = 2;
  AxisAligned(object) = 0;
}

void SetObjectCollisionToPolygons(ObjectData* object) {
  object->bounds.collisionMode = 3;
  AxisAligned(object) = 0;
}

void SetObjectRadius(ObjectData* object, float radius) {
  model::CollisionData& b = object->bounds;
  b.collisionRadius = radius;
  // Radius 5 gives bounds from -5 to 5 on each axis and a centre at the origin. Otherwise the
  // value goes to the culling radius.
  if (radius > 0.0f) {
    b.boundsMin = {-radius, -radius, -radius};
    b.boundsMax = {radius, radius, radius};
    b.boundsCentre = b.boundsMin + (b.boundsMax - b.boundsMin) * 0.5f;
  } else {
    b.cullingRadius = radius;
  }
}

void EnableCollisionSystem() { Collision().systemOn = true; }
void DisableCollisionSystem() { Collision().systemOn = false; }

// ---- Pair and against-all tests -------------------------------------------------------
int32_t ObjectCollision(int32_t numberA, ObjectData* a, int32_t numberB, ObjectData* b) {
  if (!TakesPart(a)) return 0;
  CollisionState& s = Collision();
  if (b) {
    if (!TakesPart(b)) return 0;
    // For an object without its own box this starts the flag at 0, and the sphere and box branches
    // of CollisionModeTest raise it when they have a push to offer.
    s.pushValid = BoxCollider(a);
    int32_t result;
    if (BoxCollider(a)) {
      s.push = {};
      result = CheckObjectCollision(a, b);
    } else {
      result = CollisionModeTest(a, numberB, b);
    }
    // The mode test answers numberB on contact, which becomes 1 here. A caller must therefore pass
    // a number above 0 for b.
    return result > 0 ? 1 : result;
  }
  // Against every collision object: the number of the last one touched,
  // with each axis's largest push-out over all contacts.
  Vector3 largest;
  int32_t result = 0;
  const ObjectTable table = InUseObjects();
  for (int32_t k = 0; k < table.inUseCount; ++k) {
    const int32_t n = table.inUse[k];
    // The number is checked against the table before use, and a itself is skipped below, since it
    // would otherwise touch itself.
    ObjectData* o = n >= 0 && n < table.arraySize ? table.objects[n] : nullptr;
    if (o == nullptr || o == a || !TakesPart(o)) continue;
    bool contact = false;
    if (BoxCollider(a)) {
      s.pushValid = 1;
      s.push = {};
      if (CheckObjectCollision(a, o) > 0) {
        result = n;
        contact = true;
      }
    } else {
      s.pushValid = 0;
      const int32_t r = CollisionModeTest(a, n, o);
      if (r > 0) {
        result = r;
        contact = true;
      }
    }
    if (!contact) continue;
    // Axes are compared separately by size and keep their sign: pushes (2, 0, -1) and (-3, 0, 0.5)
    // combine to (-3, 0, -1), which may belong to no single contact.
    if (std::fabs(s.push.x) > std::fabs(largest.x)) largest.x = s.push.x;
    if (std::fabs(s.push.y) > std::fabs(largest.y)) largest.y = s.push.y;
    if (std::fabs(s.push.z) > std::fabs(largest.z)) largest.z = s.push.z;
  }
  s.push = largest;
  return result;
}

// ---- Queries --------------------------------------------------------------------------
int32_t ObjectCollision(int32_t object, int32_t other) {
  // This comes before the number checks, so a bad number is not reported while the system is off.
  if (!Collision().systemOn) return 0;
  ObjectData* a = CheckedObject(object, true);
  if (a == nullptr) return 0;
  ObjectData* b = nullptr;
  // Other 0 leaves b null, which selects the test against all objects; a number that fails its
  // check ends the query instead.
  if (other != 0 && (b = CheckedObject(other, true)) == nullptr) return 0;
  return ObjectCollision(object, a, other, b);
}

int32_t ObjectContactBegins(int32_t object, int32_t other) {
  ObjectData* a = CheckedObject(object, false);
  if (a == nullptr) return 0;
  // Instances have to be refused here, because ObjectCollision below accepts them.
  if (other != 0 && CheckedObject(other, false) == nullptr) return 0;
  const int32_t r = ObjectCollision(object, other);
  int32_t& last = LastHit(a);
  if (last == 0) {
    if (r > 0) {
      // The touched object's number is remembered, not the answer: a first contact with object 7
      // asked as a pair stores 7 and returns 1. Further calls return 0 until a query against 7, or
      // against all, finds no contact and clears the memory. A miss against another object leaves
      // it alone.
      last = other > 0 ? other : r;
      return r;
    }
  } else if (r == 0 && (other == 0 || other == last)) {
    last = 0;
  }
  return 0;
}

int32_t LimbContact(int32_t object, int32_t limb, int32_t other, int32_t otherLimb) {
  ObjectData* a = CheckedObject(object, true);
  ObjectData* b = a ? CheckedObject(other, true) : nullptr;
  if (a == nullptr || b == nullptr) return 0;
  ObjectData* sourceA = SourceOf(a);
  ObjectData* sourceB = SourceOf(b);
  if (sourceA->frameList == nullptr || sourceB->frameList == nullptr) return -1;
  // An instance's limbs are the source's frames placed by the instance's
  // own world matrix: their world data is recomputed for it.
  const auto place = [](ObjectData* o, FrameData* frame) {
    if (o->instanceSource) frame->worldUpdated = 0;
    model::UpdateFrameWorldData(o, frame);
  };
  const auto turnOnly = [](Matrix m) {
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
    return m;
  };
  for (int32_t i = 0; i < sourceA->frameCount; ++i) {
    FrameData* fa = sourceA->frameList[i];
    if (fa == nullptr || fa->mesh == nullptr || (limb != -1 && i != limb)) continue;
    place(a, fa);
    for (int32_t j = 0; j < sourceB->frameCount; ++j) {
      FrameData* fb = sourceB->frameList[j];
      if (fb == nullptr || fb->mesh == nullptr) continue;
      place(b, fb);
      model::UpdateFrameWorldMatrix(a, fa, fa->mesh);
      model::UpdateFrameWorldMatrix(b, fb, fb->mesh);
      // The position is passed as its own argument, so the translation row is zeroed in the matrix
      // that goes with it.
      if (CheckBoxesIntersect(fa->worldPosition, turnOnly(fa->worldMatrix), fa->mesh->bounds, fb->worldPosition,
                              turnOnly(fb->worldMatrix), fb->mesh->bounds) == 0)
        continue;
      // The search stops at the first touching pair in frame order. When otherLimb is given,
      // contacts with different limbs are passed over.
      if (otherLimb == -1) return j;
      if (otherLimb == j) return 1;
    }
  }
  return -1;
}

int32_t LimbContactBegins(int32_t object, int32_t limb, int32_t other, int32_t otherLimb) {
  ObjectData* a = CheckedObject(object, false);
  if (a == nullptr) return -1;
  const int32_t r = LimbContact(object, limb, other, otherLimb);
  int32_t& last = LastHit(a);
  // Every answer is stored, including -1, so a contact that ends can be reported again: 2, 2, -1,
  // 2 from LimbContact comes out as 2, -1, -1, 2.
  const bool repeats = last != -1 && r == last;
  last = r;
  return r == -1 || repeats ? -1 : r;
}

// Each visible mesh is tested in its own space: the segment's ends go through the inverse world
// matrix, and the hit distance is scaled back to world units. The nearest triangle over all limbs
// is kept and published once at the end. A miss sets distance to 0 and leaves the earlier ray
// results in place.
bool IntersectObject(ObjectData* object, const Vector3& start, const Vector3& end, float* distance) {
  ObjectData* source = SourceOf(object);
  bool converted = false;
  struct {
    bool found = false;
    float distance = 0;
    int32_t limb = 0;
    const MeshData* mesh = nullptr;
    int32_t vertex[3] = {};
    Vector3 corner[3];
  } best;
  for (int32_t f = 0; source->frameList && f < source->frameCount; ++f) {
    FrameData* frame = source->frameList[f];
    if (frame == nullptr || frame->mesh == nullptr) continue;
    if (object->instanceSource && object->instanceLimbVisible && object->instanceLimbVisible[f] == 0) continue;
    MeshData* mesh = frame->mesh;
    // This rewrites the source's mesh, which its instances use too, so the source is flagged as
    // changed after the loop.
    if (model::ConvertMeshToTriangleList(mesh)) converted = true;
    model::UpdateFrameWorldMatrix(object, frame, mesh);
    Matrix inverse;
    // A matrix without an inverse, as when an axis is scaled to 0, leaves no mesh space to test
    // in, so the limb is skipped.
    if (!gu::MatrixInverse(&inverse, nullptr, frame->worldMatrix)) continue;
    const Vector3 from = gu::Vec3TransformCoord(start, inverse);
    const Vector3 to = gu::Vec3TransformCoord(end, inverse);
    const float meshLength = gu::Vec3Length(to - from);
    if (!(meshLength > 0.0f) || !std::isfinite(meshLength)) continue;
    const Vector3 direction = (to - from) * (1.0f / meshLength);
    // World length per unit of mesh length along this segment: for a mesh scaled by 2, a world
    // segment of 10 is 5 long in the mesh, and a hit at 3 there becomes 6.
    const float scale = gu::Vec3Length(end - start) / meshLength;
    // Positions are the first three floats of each vertex; the counts come
    // from the record (and so perhaps from a file): every triangle and
    // index is checked against the arrays.
    if (mesh->vertices == nullptr || mesh->vertexSize < 12 || mesh->vertexCount <= 0) continue;
    // The vertex size is in bytes and the stride in floats, so 32 bytes give 8. The 64-bit type
    // keeps stride times vertex number from overflowing.
    const int64_t stride = mesh->vertexSize / 4;
    const float* positions = reinterpret_cast<const float*>(mesh->vertices);
    const auto corner = [&](int32_t v) {
      const float* p = positions + stride * v;
      return Vector3{p[0], p[1], p[2]};
    };
    const bool indexed = mesh->indices != nullptr;
    // The index array limits the stored count: 10 indices allow at most 3 triangles. Without
    // indices, each three vertices in sequence form one.
    const int32_t triangles =
        indexed ? std::clamp(mesh->drawPrimitiveCount, 0, mesh->indexCount / 3) : mesh->vertexCount / 3;
    for (int32_t t = 0; t < triangles; ++t) {
      int32_t v[3];
      bool inRange = true;
      for (int k = 0; k < 3; ++k) {
        v[k] = indexed ? mesh->indices[3 * t + k] : 3 * t + k;
        if (v[k] >= mesh->vertexCount) inRange = false;
      }
      if (!inRange) continue;
      const Vector3 p0 = corner(v[0]), p1 = corner(v[1]), p2 = corner(v[2]);
      float d = 0;
      if (!gu::IntersectTri(p0, p1, p2, from, direction, nullptr, nullptr, &d)) continue;
      d *= scale;
      if (best.found && !(d > 0.0f && d < best.distance)) continue;
      best.found = true;
      best.distance = d;
      best.limb = f;
      best.mesh = mesh;
      std::copy(std::begin(v), std::end(v), best.vertex);
      best.corner[0] = p0;
      best.corner[1] = p1;
      best.corner[2] = p2;
    }
  }
  // A mesh turned into a list here is placed in the shared buffers again.
  if (converted) Manager().FlagChangedObject(source);
  *distance = best.found ? best.distance : 0.0f;
  // A hit at distance 0 counts as none, since 0 is also the answer for a miss.
  if (!(*distance > 0.0f)) return false;

  RayResults& ray = Collision().ray;
  ray.hitLimb = best.limb;
  ray.boneLimb = -1;
  // The bone is found through the triangle's first vertex only, and the first bone listing it
  // wins. If that bone has no frame, the value stays -1 and the search goes on with the next bone.
  for (int32_t b = 0; best.mesh->bones && b < best.mesh->boneCount && ray.boneLimb == -1; ++b) {
    const model::BoneData& bone = best.mesh->bones[b];
    for (int32_t k = 0; bone.vertexIndices && k < bone.influenceCount; ++k) {
      if (bone.vertexIndices[k] != best.vertex[0]) continue;
      const FrameData* frame = best.mesh->boneFrames ? best.mesh->boneFrames[b] : nullptr;
      ray.boneLimb = frame ? frame->listIndex : -1;
      break;
    }
  }
  std::copy(std::begin(best.vertex), std::end(best.vertex), ray.vertex);
  std::copy(std::begin(best.corner), std::end(best.corner), ray.corner);
  ray.hitPoint = start + gu::Vec3Normalize(end - start) * *distance;
  // These two are cleared so that the checklist does not show vectors left by an earlier universe
  // ray cast.
  ray.further[0] = ray.further[1] = {};
  FillCoreResultList();
  return true;
}

// Every mesh is converted first, including limbs an instance hides, which the segment test would
// skip. The returned bool can be ignored because distance is set to 0 on a miss.
float IntersectObject(ObjectData* object, float x1, float y1, float z1, float x2, float y2, float z2) {
  ObjectData* source = SourceOf(object);
  bool changed = false;
  for (int32_t f = 0; source->frameList && f < source->frameCount; ++f) {
    FrameData* frame = source->frameList[f];
    if (frame && frame->mesh && model::ConvertMeshToTriangleList(frame->mesh)) changed = true;
  }
  if (changed) Manager().FlagChangedObject(source);
  float distance = 0;
  IntersectObject(object, {x1, y1, z1}, {x2, y2, z2}, &distance);
  return distance;
}

float ObjectBoundsRadius(ObjectData* object) { return object->bounds.boundingRadius; }

void UpdateObjectCollisionCentre(ObjectData* object) {
  // Changed bounds are rebuilt before the validity check, because the centre is derived from them.
  if (object->boundsChanged == 1) {
    object->boundsChanged = 0;
    model::BuildObjectWorldMatrix(object, nullptr);
    model::CalculateObjectBounds(object);
  }
  if (CentreValid(object)) return;
  CentreValid(object) = 1;
  // The world matrix is brought up to date first, as the next step reads the scale and rotation
  // matrix. A bounds centre of (0, 2, 0) on an unturned object scaled by 3 gives the offset (0, 6,
  // 0).
  model::UpdateObjectWorldMatrix(object);
  object->bounds.collisionCentre =
      gu::Vec3TransformCoord(object->bounds.boundsCentre, object->transform.scaleRotationMatrix);
}

float CollisionCentreOffsetX(ObjectData* object) {
  UpdateObjectCollisionCentre(object);
  return object->bounds.collisionCentre.x;
}
float CollisionCentreOffsetY(ObjectData* object) {
  UpdateObjectCollisionCentre(object);
  return object->bounds.collisionCentre.y;
}
float CollisionCentreOffsetZ(ObjectData* object) {
  UpdateObjectCollisionCentre(object);
  return object->bounds.collisionCentre.z;
}

// The slide flag selects the source for all three getters, so X, Y and Z belong to the same result
// as long as no collision runs between the calls.
float GetCollisionResultX() {
  const CollisionState& s = Collision();
  return s.sliding.slide ? s.sliding.movement.x : s.staticPush.x;
}
float GetCollisionResultY() {
  const CollisionState& s = Collision();
  return s.sliding.slide ? s.sliding.movement.y : s.staticPush.y;
}
float GetCollisionResultZ() {
  const CollisionState& s = Collision();
  return s.sliding.slide ? s.sliding.movement.z : s.staticPush.z;
}

// This clears the slide flag too, so the result getters answer the static push-out afterwards.
void ClearSlidingCollisionResult() { Collision().sliding = SlidingCollisionResult{}; }

int32_t CollisionOnFloor() { return Collision().sliding.floor == 1 ? 1 : 0; }
int32_t CollisionGatheredCount() { return Collision().sliding.gatheredCount; }
int32_t CollisionHitMesh() { return Collision().sliding.hitValue; }

void FillCoreResultList() {
  CoreData& core = Core();
  core.checklistFlags[system::kChecklistFilledFlag] = 1;
  core.checklistFlags[system::kChecklistValuesFlag] = 1;
  core.checklistFlags[system::kChecklistTextsFlag] = 1;
  constexpr int32_t kRows = 9;
  constexpr uint32_t kTextLength = 256;
  // Capacity comes before the rows are written, because WriteRow drops a row that has no text
  // buffer.
  for (uint32_t i = 0; i < kRows; ++i) EnsureChecklistCapacity(i, kTextLength);
  core.checklistCount = kRows;
  const RayResults& r = Collision().ray;
  // Widening to double selects the decimal form of the row. The temporary lives until the end of
  // the full statement, so passing its array by reference is valid.
  const auto floats = [](const Vector3& v) {
    struct Row {
      double values[3];
    };
    return Row{{v.x, v.y, v.z}};
  };
  // Count 2 keeps the padding 0 out of the text: limb 3 without a bone reads "3,-1", and valueC is
  // set to 0.
  WriteRow(0, {r.hitLimb, r.boneLimb, 0}, 2);
  WriteRow(1, r.vertex, 3);
  WriteRow(2, floats(r.corner[0]).values, 3);
  WriteRow(3, floats(r.corner[1]).values, 3);
  WriteRow(4, floats(r.corner[2]).values, 3);
  WriteRow(5, floats(r.hitPoint).values, 3);
  WriteRow(6, floats(r.further[0]).values, 3);
  WriteRow(7, floats(r.further[1]).values, 3);
  WriteRow(8, floats(r.further[0]).values, 3);
}

}  // namespace engine::objects
