/*
 * Turns object and frame transforms into matrices and measures the boxes and radii of meshes under
 * them. An object's world matrix comes from its scale, rotation and position, and for a glued
 * object also from a frame of its target, which is brought up to date first. Frames follow their
 * own chain: userMatrix times baseMatrix gives localMatrix, the tree walk turns that into
 * combinedMatrix, and the object's world matrix is applied last, so the steps must run in that
 * order. Derived frame world data is cached behind worldUpdated. Bounds are gathered vertex by
 * vertex through one accumulator, and radii stay squared until a pass ends.
 */
#include "engine/model/matrices.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/model/animation.h"
#include "engine/model/skinning.h"
#include "engine/model/vertex_layout.h"

namespace engine::model {

using namespace platform::gfxutil;

namespace {
ObjectLookup gObjectLookup = nullptr;

// Glue chains are followed at most this deep, so a loop of objects glued to
// each other ends instead of recursing without bound.
constexpr int kMaxGlueDepth = 64;

bool UpdateObjectWorldMatrixAt(ObjectData* object, int depth);
}  // namespace

void SetObjectLookup(ObjectLookup lookup) { gObjectLookup = lookup; }
ObjectData* LookUpObject(int32_t number) { return gObjectLookup ? gObjectLookup(number) : nullptr; }

// Angles are in degrees. Order 0 turns about x, then y, then z, and order 1 about z, then y, then
// x; another order leaves rotationMatrix as it was.
void BuildObjectRotationMatrix(ObjectData* object) {
  ObjectTransformData& t = object->transform;
  t.rotationXMatrix = MatrixRotationX(t.angles.x * kDegreesToRadians);
  t.rotationYMatrix = MatrixRotationY(t.angles.y * kDegreesToRadians);
  t.rotationZMatrix = MatrixRotationZ(t.angles.z * kDegreesToRadians);
  if (t.rotationOrder == 0) {
    t.rotationMatrix = t.rotationXMatrix * t.rotationYMatrix * t.rotationZMatrix;
  } else if (t.rotationOrder == 1) {
    t.rotationMatrix = t.rotationZMatrix * t.rotationYMatrix * t.rotationXMatrix;
  }
}

void UpdateObjectRotationMatrix(ObjectData* object) {
  if (object->transform.freeRotation) {
    object->transform.rotationMatrix = object->transform.freeRotationMatrix;
  } else {
    BuildObjectRotationMatrix(object);
  }
}

bool BuildObjectWorldMatrix(ObjectData* object, FrameData* targetFrame) {
  ObjectTransformData& t = object->transform;
  // A given world matrix is kept untouched, and this return also leaves the frames' worldUpdated
  // marks alone.
  if (t.worldGiven) return true;
  t.scaleMatrix = MatrixScaling(t.scale.x, t.scale.y, t.scale.z);
  t.translationMatrix = MatrixTranslation(t.position.x, t.position.y, t.position.z);
  UpdateObjectRotationMatrix(object);
  // With row vectors the left factor acts first, so the pivot turns the object before its own
  // rotation does.
  if (t.pivotOn) t.rotationMatrix = t.pivotMatrix * t.rotationMatrix;
  t.scaleRotationMatrix = t.scaleMatrix * t.rotationMatrix;
  t.worldMatrix = t.scaleRotationMatrix * t.translationMatrix;
  // Both the glued flag and a target frame are needed; without either the object stands at its own
  // position in the world. When glued, that position is an offset in the target frame's space.
  if (t.glued && targetFrame) {
    t.worldMatrix = t.worldMatrix * targetFrame->worldMatrix;
    t.scaleRotationMatrix = t.worldMatrix;
    // Clearing the translation row leaves the combined turn and scale of the object and its
    // target, without any position.
    t.scaleRotationMatrix.m[3][0] = t.scaleRotationMatrix.m[3][1] = t.scaleRotationMatrix.m[3][2] = 0.0f;
  }
  // The frames' cached positions and angles were derived from the old world matrix, so
  // UpdateFrameWorldData must compute them again.
  if (object->frameList) {
    for (int32_t f = 0; f < object->frameCount; ++f)
      if (object->frameList[f]) object->frameList[f]->worldUpdated = 0;
  }
  return true;
}

namespace {

// Brings the whole glue chain up to date from its far end: the target is updated first, then the
// frame, then this object. A missing target, a target that is the object itself, a limb outside
// the frame list or a chain that is too deep falls through to the unglued build.
bool UpdateObjectWorldMatrixAt(ObjectData* object, int depth) {
  const ObjectTransformData& t = object->transform;
  if (t.glueObject != 0 && depth < kMaxGlueDepth) {
    ObjectData* target = LookUpObject(t.glueObject);
    // The sign of glueLimb selects the mode and its magnitude the frame: -3 means frame 3,
    // position only. Frame 0 can therefore only be followed in full. Widening before the negation
    // keeps the lowest 32-bit value from overflowing.
    const int64_t limb = t.glueLimb < 0 ? -static_cast<int64_t>(t.glueLimb) : t.glueLimb;
    if (target && target != object && limb >= 0 && target->frameList && limb < target->frameCount &&
        target->frameList[limb]) {
      UpdateObjectWorldMatrixAt(target, depth + 1);
      FrameData* frame = target->frameList[limb];
      if (t.glueLimb < 0) {
        // Position only: the object follows the frame's place, not its turn
        // or scale; the frame itself keeps its matrices for its own drawing.
        const Matrix kept = frame->combinedMatrix;
        Matrix positionOnly = MatrixIdentity();
        for (int c = 0; c < 3; ++c) positionOnly.m[3][c] = kept.m[3][c];
        frame->combinedMatrix = positionOnly;
        // The frame's world matrix is rebuilt from the reduced matrix because
        // BuildObjectWorldMatrix reads only that. The target object's own turn and scale still
        // come in through its world matrix.
        UpdateFrameWorldMatrix(target, frame, frame->mesh);
        const bool built = BuildObjectWorldMatrix(object, frame);
        frame->combinedMatrix = kept;
        // Restoring combinedMatrix is not enough, since worldMatrix was computed from the reduced
        // one; it has to be rebuilt too before the frame is used again.
        UpdateFrameWorldMatrix(target, frame, frame->mesh);
        return built;
      }
      UpdateFrameWorldMatrix(target, frame, frame->mesh);
      return BuildObjectWorldMatrix(object, frame);
    }
  }
  return BuildObjectWorldMatrix(object, nullptr);
}

}  // namespace

bool UpdateObjectWorldMatrix(ObjectData* object) { return UpdateObjectWorldMatrixAt(object, 0); }

// A frame whose mesh has bones takes the object's world matrix alone, without its combinedMatrix;
// other frames, including those with no mesh, apply combinedMatrix first.
void UpdateFrameWorldMatrix(ObjectData* object, FrameData* frame, MeshData* mesh) {
  if (object == nullptr || frame == nullptr) return;
  if (mesh && mesh->boneCount != 0) {
    frame->worldMatrix = object->transform.worldMatrix;
  } else {
    frame->worldMatrix = frame->combinedMatrix * object->transform.worldMatrix;
  }
}

// The parent matrix reaches every frame in the sibling list, and each frame's result becomes the
// parent of its children. The worldUpdated marks are not cleared here; BuildObjectWorldMatrix and
// ResetFrameLocalMatrices do that.
bool UpdateFrameCombinedMatrices(FrameData* frame, const Matrix* parent) {
  if (frame == nullptr || parent == nullptr) return false;
  // Siblings in a loop, children by recursion: the depth of the tree bounds
  // the stack, not the length of a sibling list.
  for (FrameData* f = frame; f; f = f->nextSibling) {
    f->combinedMatrix = f->localMatrix * *parent;
    // Corrected before the recursion, so the children multiply by the repaired matrix as well.
    if (f->combinedMatrix.m[3][3] == 0.0f) f->combinedMatrix.m[3][3] = 1.0f;
    if (f->firstChild) UpdateFrameCombinedMatrices(f->firstChild, &f->combinedMatrix);
  }
  return true;
}

// The user matrix acts first, in the frame's own space, and the base matrix then places the
// result. Combined matrices are not refreshed here, so UpdateFrameCombinedMatrices has to follow
// before they are read.
void ResetFrameLocalMatrices(FrameData* frame) {
  for (FrameData* f = frame; f; f = f->nextSibling) {
    f->localMatrix = f->userMatrix * f->baseMatrix;
    f->worldUpdated = 0;
    if (f->firstChild) ResetFrameLocalMatrices(f->firstChild);
  }
}

Vector3 MatrixToEulerAngles(const Matrix& r) {
  constexpr float kRadiansToDegrees = 57.29578f;
  // For order 0 the element [0][2] is minus the sine of y. Rounding can carry it slightly past 1,
  // where asin would return NaN, hence the clamp.
  const float sy = std::clamp(-r.m[0][2], -1.0f, 1.0f);
  const float y = std::asin(sy);
  float x, z;
  if (std::fabs(sy) < 0.99999f) {
    x = std::atan2(r.m[1][2], r.m[2][2]);
    z = std::atan2(r.m[0][1], r.m[0][0]);
  } else {
    // Within about a quarter of a degree of y = 90 or -90, x and z turn about the same axis and
    // cannot be told apart. All of the turn is given to x and z is set to zero.
    x = std::atan2(-r.m[2][1], r.m[1][1]);
    z = 0.0f;
  }
  return {x * kRadiansToDegrees, y * kRadiansToDegrees, z * kRadiansToDegrees};
}

// Does nothing while worldUpdated is set. Unlike UpdateFrameWorldMatrix it applies combinedMatrix
// even when the mesh has bones, and both write frame->worldMatrix, so the later call decides its
// content.
void UpdateFrameWorldData(ObjectData* object, FrameData* frame) {
  if (object == nullptr || frame == nullptr || frame->worldUpdated) return;
  frame->worldMatrix = frame->combinedMatrix * object->transform.worldMatrix;
  frame->worldPosition = {frame->worldMatrix.m[3][0], frame->worldMatrix.m[3][1], frame->worldMatrix.m[3][2]};
  Matrix rotation = frame->worldMatrix;
  rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0.0f;
  // The length of the transformed x axis serves as the scale of all three axes, which is exact for
  // a uniform scale: at scale 2 it is 2, and the division leaves a pure rotation. A zero length
  // skips the division.
  const float length = Vec3Length(Vec3TransformCoord({1, 0, 0}, rotation));
  if (length != 0.0f) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) rotation.m[r][c] /= length;
  }
  frame->worldAngles = MatrixToEulerAngles(rotation);
  frame->worldUpdated = 1;
}

// Applies scale, then the turns about x, y and z, then the offset, so the offset is neither scaled
// nor turned. The result reaches localMatrix when ResetFrameLocalMatrices runs.
void BuildFrameUserMatrix(FrameData* frame) {
  if (frame == nullptr) return;
  frame->userMatrix = MatrixIdentity() * MatrixScaling(frame->limbScale.x, frame->limbScale.y, frame->limbScale.z) *
                      MatrixRotationX(frame->limbAngles.x * kDegreesToRadians) *
                      MatrixRotationY(frame->limbAngles.y * kDegreesToRadians) *
                      MatrixRotationZ(frame->limbAngles.z * kDegreesToRadians) *
                      MatrixTranslation(frame->offset.x, frame->offset.y, frame->offset.z);
}

// Mode 0 grows the corners and sums the positions into centre, mode 1 grows the corners and the
// squared radius, and mode 2 only the squared radius. Modes 1 and 2 measure from the centre passed
// in, so it must be settled beforehand; after mode 0 it is a sum, which the callers here replace
// with the middle of the box.
void AccumulateBounds(int32_t mode, float x, float y, float z, Vector3* minimum, Vector3* maximum, Vector3* centre,
                      float* squaredRadius) {
  if (mode == 0 || mode == 1) {
    minimum->x = std::min(minimum->x, x);
    minimum->y = std::min(minimum->y, y);
    minimum->z = std::min(minimum->z, z);
    maximum->x = std::max(maximum->x, x);
    maximum->y = std::max(maximum->y, y);
    maximum->z = std::max(maximum->z, z);
  }
  if (mode == 1 || mode == 2) {
    const float dx = x - centre->x, dy = y - centre->y, dz = z - centre->z;
    *squaredRadius = std::max(*squaredRadius, dx * dx + dy * dy + dz * dz);
  }
  if (mode == 0) {
    centre->x += x;
    centre->y += y;
    centre->z += z;
  }
}

namespace {

// Calls visit(x, y, z) for the position of every vertex of the mesh, read
// from the layout (FVF meshes) or the vertex start (declaration meshes when
// fromLayout is false).
template <typename Visit>
void ForEachPosition(const MeshData* mesh, bool fromLayout, Visit visit) {
  if (mesh->vertices == nullptr || mesh->vertexCount <= 0) return;
  int32_t px = 0, py = 1, pz = 2;
  if (fromLayout) {
    VertexLayoutData l;
    GetMeshVertexLayout(mesh, &l);
    // The z entry is the one tested because an x index of 0 is valid for a position at the start
    // of the vertex.
    if (l.entry[kLayoutPositionZ] == 0) return;
    px = l.entry[kLayoutPositionX];
    py = l.entry[kLayoutPositionY];
    pz = l.entry[kLayoutPositionZ];
  }
  if (!FitsVertex(std::max({px, py, pz}), mesh->vertexSize)) return;
  for (int32_t n = 0; n < mesh->vertexCount; ++n) {
    const float* v = VertexFloat(mesh->vertices, mesh->vertexSize, n, 0);
    visit(v[px], v[py], v[pz]);
  }
}

// The start corners are inside out, minimum at 1000000 and maximum at -1000000, so the first
// vertex within that range replaces both.
constexpr Vector3 kMinStart{kBoundsStart, kBoundsStart, kBoundsStart};
constexpr Vector3 kMaxStart{-kBoundsStart, -kBoundsStart, -kBoundsStart};

Vector3 Middle(const Vector3& minimum, const Vector3& maximum) {
  return {minimum.x + (maximum.x - minimum.x) * 0.5f, minimum.y + (maximum.y - minimum.y) * 0.5f,
          minimum.z + (maximum.z - minimum.z) * 0.5f};
}

}  // namespace

// Two passes are needed because the radius is measured from the middle of the box, which is known
// only after all corners are in. The radius is the distance to the farthest vertex, which can be
// less than half the box diagonal.
bool CalculateMeshBounds(MeshData* mesh) {
  if (mesh == nullptr) return false;
  Vector3 minimum = kMinStart, maximum = kMaxStart, centre;
  float squared = 0.0f;
  ForEachPosition(mesh, true, [&](float x, float y, float z) {
    AccumulateBounds(0, x, y, z, &minimum, &maximum, &centre, &squared);
  });
  centre = Middle(minimum, maximum);
  bool any = false;
  ForEachPosition(mesh, true, [&](float x, float y, float z) {
    any = true;
    AccumulateBounds(1, x, y, z, &minimum, &maximum, &centre, &squared);
  });
  // A mesh without positions keeps the start corners and a zero centre.
  if (!any) centre = {};
  mesh->bounds.boundsMin = minimum;
  mesh->bounds.boundsMax = maximum;
  mesh->bounds.boundsCentre = centre;
  mesh->bounds.radius = std::sqrt(squared);
  return true;
}

// Adds to the caller's values instead of starting afresh, so several meshes can share one box; the
// caller sets the start values and takes the root of squaredRadius. A mesh with no readable
// positions changes nothing and still returns true.
bool CalculateTransformedMeshBounds(int32_t mode, MeshData* mesh, const Matrix& matrix, Vector3* minimum,
                                    Vector3* maximum, Vector3* centre, float* squaredRadius) {
  if (mesh == nullptr) return false;
  ForEachPosition(mesh, mesh->fvf != 0, [&](float x, float y, float z) {
    const Vector3 p = Vec3TransformCoord({x, y, z}, matrix);
    AccumulateBounds(mode, p.x, p.y, p.z, minimum, maximum, centre, squaredRadius);
  });
  return true;
}

namespace {

// Poses the whole object at time t, rebuilds the combined matrices from the root, and only then
// animates the one frame's mesh. It overwrites currentFrame, which the caller must save.
void PoseAt(ObjectData* object, float t, FrameData* frame) {
  object->currentFrame = t;
  UpdateObjectAnimation(object, t);
  const Matrix identity = MatrixIdentity();
  UpdateFrameCombinedMatrices(object->rootFrame, &identity);
  AnimateFrameMesh(object, frame);
}

}  // namespace

// Pass 0 finds the box and its middle, pass 1 the per-frame bounds or the radius of the current
// pose, and pass 2 the radius around that middle. While a pass runs, b.radius holds a squared
// distance.
bool CalculateObjectBounds(ObjectData* object) {
  if (object == nullptr) return false;
  CollisionData& b = object->bounds;
  b.boundsMin = kMinStart;
  b.boundsMax = kMaxStart;
  b.boundsCentre = {};
  b.radius = 0.0f;
  AnimationSetData* set = object->animationSets;
  const int32_t length = set ? set->length : 0;
  if (set && length > 0) {
    set->FreeFrameBounds();
    set->frameBoundsMin = new (std::nothrow) Vector3[length];
    set->frameBoundsMax = new (std::nothrow) Vector3[length];
    set->frameBoundsCentre = new (std::nothrow) Vector3[length];
    set->frameRadius = new (std::nothrow) float[length];
    // If one array cannot be had, all are released, so the set is not left with only some of them.
    if (!set->frameBoundsMin || !set->frameBoundsMax || !set->frameBoundsCentre || !set->frameRadius) {
      set->FreeFrameBounds();
      return false;
    }
    for (int32_t i = 0; i < length; ++i) {
      set->frameBoundsMin[i] = kMinStart;
      set->frameBoundsMax[i] = kMaxStart;
      set->frameBoundsCentre[i] = {};
      set->frameRadius[i] = 0.0f;
    }
  }
  const bool perFrame = set && length > 0;
  Vector3 centreAfterPass0;
  for (int pass = 0; pass < 3; ++pass) {
    for (int32_t f = 0; f < object->frameCount && object->frameList; ++f) {
      FrameData* frame = object->frameList[f];
      if (frame == nullptr || frame->mesh == nullptr) continue;
      MeshData* mesh = frame->mesh;
      const Matrix m = frame->combinedMatrix;
      if (pass == 0) {
        CalculateMeshBounds(mesh);
        CalculateTransformedMeshBounds(0, mesh, m, &b.boundsMin, &b.boundsMax, &b.boundsCentre, &b.radius);
      } else if (pass == 1 && perFrame) {
        const uint8_t playing = object->playing;
        const float current = object->currentFrame;
        object->playing = 1;
        // Only the first and last times are posed: a length of 30 gives a step of 29 and times 0
        // and 29. The floor of 1 keeps the loop advancing when the length is 1. The entries
        // between are filled in after the passes.
        const int32_t step = std::max(length - 1, 1);
        for (int32_t t = 0; t < length; t += step) {
          PoseAt(object, static_cast<float>(t), frame);
          CalculateTransformedMeshBounds(1, mesh, frame->combinedMatrix, &set->frameBoundsMin[t],
                                         &set->frameBoundsMax[t], &set->frameBoundsCentre[t], &set->frameRadius[t]);
        }
        // The last pose asked for is time 0, and pass 2 reads the matrices it leaves. The old
        // frame number and playing state are then put back without posing the object again.
        object->playing = 0;
        PoseAt(object, 0.0f, frame);
        object->currentFrame = current;
        object->playing = playing;
      } else if (pass == 1) {
        UpdateObjectAnimation(object, object->currentFrame);
        const Matrix identity = MatrixIdentity();
        UpdateFrameCombinedMatrices(object->rootFrame, &identity);
        AnimateFrameMesh(object, frame);
        CalculateTransformedMeshBounds(1, mesh, m, &b.boundsMin, &b.boundsMax, &b.boundsCentre, &b.radius);
      } else {
        CalculateTransformedMeshBounds(2, mesh, m, &b.boundsMin, &b.boundsMax, &b.boundsCentre, &b.radius);
      }
    }
    if (pass == 0) {
      b.boundsCentre = Middle(b.boundsMin, b.boundsMax);
      centreAfterPass0 = b.boundsCentre;
    } else if (pass == 1) {
      b.boundingRadius = std::sqrt(b.radius);
      b.passOneRadius = b.boundingRadius;
      b.boundsCentre = centreAfterPass0;
      // Pass 1 may have left a squared radius here, and pass 2 has to start its own maximum from
      // zero.
      b.radius = 0.0f;
      // A cullingRadius of zero stays zero. Otherwise it follows the new bounding radius, and a
      // shadow caster gets the margin on top: 50 becomes 3050.
      if (b.cullingRadius > 0.0f) {
        b.cullingRadius = b.boundingRadius;
        if (object->castsShadow == 1 && b.cullingRadius > 0.0f)
          b.cullingRadius = b.boundingRadius + kShadowCullingMargin;
      }
    } else {
      b.radius = std::sqrt(b.radius);
      b.collisionRadius = b.radius;
    }
  }
  if (perFrame) {
    for (int32_t i = 0; i < length; ++i) {
      // A zero radius marks an entry that was not posed or had no extent, and it takes the bounds
      // of the whole object.
      if (set->frameRadius[i] == 0.0f) {
        set->frameBoundsMin[i] = b.boundsMin;
        set->frameBoundsMax[i] = b.boundsMax;
        set->frameBoundsCentre[i] = b.boundsCentre;
        set->frameRadius[i] = b.radius;
      }
    }
    if (object->staticBounds == 0) {
      for (int32_t i = 0; i < length; ++i) {
        // Centre and radius are derived again from the corners alone: corners (0,0,0) and (4,2,4)
        // give centre (2,1,2) and radius 3.
        const Vector3 c = Middle(set->frameBoundsMin[i], set->frameBoundsMax[i]);
        set->frameBoundsCentre[i] = c;
        set->frameRadius[i] = std::max(Vec3Length(set->frameBoundsMin[i] - c), Vec3Length(set->frameBoundsMax[i] - c));
      }
      const double truncated = std::trunc(static_cast<double>(object->currentFrame));
      // Clamping comes before the cast because converting an out-of-range value to an integer is
      // undefined. With a length of 30, frame 12.7 selects entry 12, 45 selects 29 and -3 selects
      // 0; NaN and infinity also select 0.
      const int32_t i = std::isfinite(truncated)
                            ? static_cast<int32_t>(std::clamp(truncated, 0.0, static_cast<double>(length - 1)))
                            : 0;
      b.boundsMin = set->frameBoundsMin[i];
      b.boundsMax = set->frameBoundsMax[i];
      b.boundsCentre = set->frameBoundsCentre[i];
      b.radius = set->frameRadius[i];
      if (object->meshList && object->meshCount > 0 && object->meshList[0]) {
        CollisionData& mb = object->meshList[0]->bounds;
        mb.boundsMin = b.boundsMin;
        mb.boundsMax = b.boundsMax;
        mb.boundsCentre = b.boundsCentre;
        mb.radius = b.radius;
      }
    }
  }
  return true;
}

// Uses the stored cameraDistance, which must be current. With distances 100 and 300, 99 gives
// level 0, 100 gives level 1 and 300 gives level 2. A zero first distance keeps level 0
// throughout, and a zero second distance rules out level 2.
void SelectObjectLOD(ObjectData* object) {
  const float d = object->transform.cameraDistance;
  const float l1 = object->lodDistance1, l2 = object->lodDistance2;
  if (l1 == 0.0f || l1 > d) {
    object->lodLevel = 0;
  } else if (l2 == 0.0f || d < l2) {
    object->lodLevel = 1;
  } else {
    object->lodLevel = 2;
  }
}

}  // namespace engine::model
