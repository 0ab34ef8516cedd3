/*
 * Turns a time into local frame matrices and then poses the meshes that hang on those frames.
 * PrepareObjectAnimation must run first, because it sorts the keys, stores the change between
 * neighbouring keys and binds tracks to frames by name. UpdateObjectAnimation then writes each
 * tracked frame's localMatrix, at one time or as a blend of two, and AnimateObjectMeshes poses the
 * meshes and clears animationChanged. The key getters leave their output unwritten when they find
 * no keys, so the Apply and Blend functions check for keys before calling them.
 */
#include "engine/model/animation.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/model/frames.h"
#include "engine/model/matrices.h"
#include "engine/model/skinning.h"

namespace engine::model {

using namespace platform::gfxutil;

namespace {

// Sorts whole keys by time in place. Keys of equal time can change places: times 2a, 2b, 1 end as
// 1, 2b, 2a. A null array gives false.
template <typename Key>
bool ExchangeSort(Key* keys, int32_t count) {
  if (keys == nullptr) return false;
  for (int32_t i = 0; i < count; ++i)
    for (int32_t j = i + 1; j < count; ++j)
      if (keys[j].time < keys[i].time) std::swap(keys[i], keys[j]);
  return true;
}

// Index of the last key whose time is at most t, walking from start (0 when
// t lies before the first key).
template <typename Key>
int32_t FindKey(const Key* keys, int32_t count, float t, int32_t start = 0) {
  // Relies on sorted keys. With times 0, 10, 10, 20 a t of 10 gives index 2, the last of the equal
  // keys, and a t of 25 gives 3, so callers must test for the last key before reading key i + 1.
  int32_t i = start;
  while (i + 1 < count && static_cast<float>(keys[i + 1].time) <= t) ++i;
  return i;
}

// Fraction of t between key i and key i + 1; keys of equal time give 0 (the
// earlier key itself) instead of a division by zero.
template <typename Key>
float KeyFraction(const Key* keys, int32_t i, float t) {
  const float span = static_cast<float>(keys[i + 1].time) - static_cast<float>(keys[i].time);
  if (span == 0.0f) return 0.0f;
  return (t - static_cast<float>(keys[i].time)) / span;
}

// Starts from key i and adds its stored change for the time since: value 2 at time 10 with a
// change of 2 per unit gives 4 at t = 11. The last key has no computed change, so its value is
// returned as it is.
template <typename Key>
Vector3 LinearValue(const Key* keys, int32_t count, float t) {
  const int32_t i = FindKey(keys, count, t);
  if (i == count - 1) return keys[i].value;
  return keys[i].value + keys[i].change * (t - static_cast<float>(keys[i].time));
}

// An aliased track borrows the matrix keys of another one. Just one step is followed, so the alias
// must point at a track that holds the keys itself.
const FrameAnimationData* MatrixTrack(const FrameAnimationData* track) { return track->alias ? track->alias : track; }

}  // namespace

// Divides the step in value by the step in time: x going from 2 at time 10 to 10 at time 14 gives
// 8 * 0.25 = 2 per unit. The keys must be sorted, as the difference is unsigned: times 10 then 5
// would wrap to 4294967291 and leave a change close to zero.
template <typename Key>
void ComputeKeyChanges(Key* keys, int32_t count) {
  for (int32_t k = 0; k + 1 < count; ++k) {
    const uint32_t difference = keys[k + 1].time - keys[k].time;
    const float d = difference == 0 ? 1.0f : static_cast<float>(difference);
    keys[k].change = (keys[k + 1].value - keys[k].value) * (1.0f / d);
  }
}
// The header only declares the template, so the key types that other files may use are
// instantiated here; a further type needs its own line or fails to link.
template void ComputeKeyChanges<PositionKey>(PositionKey*, int32_t);
template void ComputeKeyChanges<ScaleKey>(ScaleKey*, int32_t);

// The change to the next key per time unit, element by element; the time
// difference is taken as unsigned, and equal times divide by one.
void ComputeMatrixKeyChanges(MatrixKey* keys, int32_t count) {
  for (int32_t k = 0; k + 1 < count; ++k) {
    const uint32_t d = keys[k + 1].time - keys[k].time;
    const float reciprocal = 1.0f / static_cast<float>(d == 0 ? 1u : d);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        keys[k].change.m[r][c] = (keys[k + 1].value.m[r][c] - keys[k].value.m[r][c]) * reciprocal;
  }
}

bool SortPositionKeys(FrameAnimationData* track) {
  if (!ExchangeSort(track->positionKeys, track->positionKeyCount)) return false;
  ComputeKeyChanges(track->positionKeys, track->positionKeyCount);
  return true;
}

bool SortScaleKeys(FrameAnimationData* track) {
  if (!ExchangeSort(track->scaleKeys, track->scaleKeyCount)) return false;
  ComputeKeyChanges(track->scaleKeys, track->scaleKeyCount);
  return true;
}

bool SortRotationKeys(FrameAnimationData* track) { return ExchangeSort(track->rotationKeys, track->rotationKeyCount); }

bool SortMatrixKeys(FrameAnimationData* track) {
  if (!ExchangeSort(track->matrixKeys, track->matrixKeyCount)) return false;
  ComputeMatrixKeyChanges(track->matrixKeys, track->matrixKeyCount);
  return true;
}

bool SortAnimationKeys(FrameAnimationData* track) {
  SortPositionKeys(track);
  SortRotationKeys(track);
  SortScaleKeys(track);
  SortMatrixKeys(track);
  return true;
}

// The mesh frame counts give a first length, which stays when there are no tracks and the result
// is false. Otherwise hasKeys of the first track in the first set decides for the whole object how
// the length is found.
bool PrepareObjectAnimation(ObjectData* object) {
  if (object == nullptr) return false;
  object->totalFrames = 0.0f;
  for (int32_t m = 0; m < object->meshCount && object->meshList; ++m) {
    const MeshData* mesh = object->meshList[m];
    if (mesh && static_cast<float>(mesh->animationFrameCount) > object->totalFrames) {
      object->totalFrames = static_cast<float>(mesh->animationFrameCount);
      object->endFrame = object->totalFrames;
    }
  }
  if (object->animationSets == nullptr || object->animationSets->animations == nullptr) return false;
  FrameAnimationData* first = object->animationSets->animations;
  if (first->hasKeys != 0) {
    int32_t longest = 0;
    for (AnimationSetData* set = object->animationSets; set; set = set->nextSet) {
      longest = std::max(longest, set->length);
      for (FrameAnimationData* track = set->animations; track; track = track->next) {
        SortAnimationKeys(track);
        track->frame = FindFrameByName(track->frameName, object->rootFrame);
      }
    }
    object->totalFrames = object->endFrame = static_cast<float>(longest);
  } else {
    // Sampled frames count from 0, so 30 of them end at frame 29.
    object->totalFrames = object->endFrame = static_cast<float>(first->sampledFrameCount - 1);
  }
  return true;
}

void GetPositionKeyLinear(Vector3* out, const FrameAnimationData* track, float t) {
  if (track->positionKeyCount <= 0 || track->positionKeys == nullptr) return;
  *out = LinearValue(track->positionKeys, track->positionKeyCount, t);
}

void GetScaleKey(Vector3* out, const FrameAnimationData* track, float t) {
  if (track->scaleKeyCount <= 0 || track->scaleKeys == nullptr) return;
  *out = LinearValue(track->scaleKeys, track->scaleKeyCount, t);
}

void GetPositionKeySpline(Vector3* out, const FrameAnimationData* track, float t) {
  const int32_t count = track->positionKeyCount;
  const PositionKey* keys = track->positionKeys;
  if (count <= 0 || keys == nullptr) return;
  const int32_t i = FindKey(keys, count, t);
  if (i == count - 1) {
    *out = keys[i].value;
    return;
  }
  // Indices past either end repeat the end key, so the curve always has four points: with 3 keys,
  // i = 0 turns at(-1) into key 0 and i = 1 turns at(3) into key 2.
  auto at = [&](int32_t k) { return keys[std::clamp(k, 0, count - 1)].value; };
  *out = Vec3CatmullRom(at(i - 1), at(i), at(i + 1), at(i + 2), KeyFraction(keys, i, t));
}

void GetRotationKey(Quaternion* out, const FrameAnimationData* track, float t) {
  const int32_t count = track->rotationKeyCount;
  const RotationKey* keys = track->rotationKeys;
  if (count <= 0 || keys == nullptr) return;
  const int32_t i = FindKey(keys, count, t);
  if (i == count - 1) {
    *out = keys[i].value;
    return;
  }
  *out = QuaternionSlerp(keys[i].value, keys[i + 1].value, KeyFraction(keys, i, t));
}

// Reads the keys from the alias source but the cursor from the track itself, so tracks that share
// keys keep their own place. The cursor is only a hint: when it is out of range or its key lies
// after t, the search starts at key 0. It is not advanced here.
void GetMatrixKey(Matrix* out, const FrameAnimationData* track, float t) {
  const FrameAnimationData* source = MatrixTrack(track);
  const int32_t count = source->matrixKeyCount;
  const MatrixKey* keys = source->matrixKeys;
  if (count <= 0 || keys == nullptr) return;
  int32_t start = 0;
  const int32_t cursor = track->matrixKeyCursor;
  if (cursor >= 0 && cursor < count && t >= static_cast<float>(keys[cursor].time)) start = cursor;
  const int32_t i = FindKey(keys, count, t, start);
  if (i == count - 1) {
    *out = keys[i].value;
    return;
  }
  const float dt = t - static_cast<float>(keys[i].time);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->m[r][c] = keys[i].value.m[r][c] + keys[i].change.m[r][c] * dt;
}

// Multiplies on the right, as the rotation and position functions do, so with row vectors the
// scale acts after what the matrix already holds.
bool ApplyScaleKeys(const FrameAnimationData* track, Matrix* matrix, float t) {
  if (!track || !matrix || track->scaleKeyCount <= 0 || !track->scaleKeys) return false;
  Vector3 s;
  GetScaleKey(&s, track, t);
  *matrix = *matrix * MatrixScaling(s.x, s.y, s.z);
  return true;
}

bool ApplyRotationKeys(const FrameAnimationData* track, Matrix* matrix, float t) {
  if (!track || !matrix || track->rotationKeyCount <= 0 || !track->rotationKeys) return false;
  Quaternion q;
  GetRotationKey(&q, track, t);
  *matrix = *matrix * MatrixRotationQuaternion(q);
  return true;
}

bool ApplyPositionKeys(const FrameAnimationData* track, Matrix* matrix, float t) {
  if (!track || !matrix || track->positionKeyCount <= 0 || !track->positionKeys) return false;
  Vector3 p;
  if (track->positionInterpolation == 1) {
    GetPositionKeyLinear(&p, track, t);
  } else {
    GetPositionKeySpline(&p, track, t);
  }
  *matrix = *matrix * MatrixTranslation(p.x, p.y, p.z);
  return true;
}

// Multiplies on the left, unlike the other kinds, so the key matrix acts before the earlier
// contents.
bool ApplyMatrixKeys(const FrameAnimationData* track, Matrix* matrix, float t) {
  if (!track || !matrix) return false;
  const FrameAnimationData* source = MatrixTrack(track);
  if (source->matrixKeyCount <= 0 || !source->matrixKeys) return false;
  Matrix k;
  GetMatrixKey(&k, track, t);
  *matrix = k * *matrix;
  return true;
}

// Samples the track at both times and mixes the results: factor 0 gives the scale at t1, 1 that at
// t2, and scales 1 and 3 with 0.25 give 1.5. The factor is not clamped.
bool BlendScaleKeys(const FrameAnimationData* track, Matrix* matrix, float t1, float t2, float factor) {
  if (!track || !matrix || track->scaleKeyCount <= 0 || !track->scaleKeys) return false;
  Vector3 a, b;
  GetScaleKey(&a, track, t1);
  GetScaleKey(&b, track, t2);
  const Vector3 s = a + (b - a) * factor;
  *matrix = *matrix * MatrixScaling(s.x, s.y, s.z);
  return true;
}

bool BlendRotationKeys(const FrameAnimationData* track, Matrix* matrix, float t1, float t2, float factor) {
  if (!track || !matrix || track->rotationKeyCount <= 0 || !track->rotationKeys) return false;
  Quaternion a, b;
  GetRotationKey(&a, track, t1);
  GetRotationKey(&b, track, t2);
  const Quaternion q{a.x + (b.x - a.x) * factor, a.y + (b.y - a.y) * factor, a.z + (b.z - a.z) * factor,
                     a.w + (b.w - a.w) * factor};
  *matrix = *matrix * MatrixRotationQuaternion(q);
  return true;
}

bool BlendPositionKeys(const FrameAnimationData* track, Matrix* matrix, float t1, float t2, float factor) {
  if (!track || !matrix || track->positionKeyCount <= 0 || !track->positionKeys) return false;
  Vector3 a, b;
  GetPositionKeyLinear(&a, track, t1);
  GetPositionKeyLinear(&b, track, t2);
  const Vector3 p = a + (b - a) * factor;
  *matrix = *matrix * MatrixTranslation(p.x, p.y, p.z);
  return true;
}

bool BlendMatrixKeys(const FrameAnimationData* track, Matrix* matrix, float t1, float t2, float factor) {
  if (!track || !matrix) return false;
  const FrameAnimationData* source = MatrixTrack(track);
  if (source->matrixKeyCount <= 0 || !source->matrixKeys) return false;
  Matrix a, b, k;
  GetMatrixKey(&a, track, t1);
  GetMatrixKey(&b, track, t2);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) k.m[r][c] = a.m[r][c] + (b.m[r][c] - a.m[r][c]) * factor;
  *matrix = k * *matrix;
  return true;
}

// Starts from userMatrix at each call, so poses do not pile up from update to update. The order of
// the calls fixes the product as matrix key * user * scale * rotation * translation, with kinds
// that have no keys left out.
bool AnimateFrame(FrameAnimationData* track, float t) {
  if (track == nullptr || track->frame == nullptr) return false;
  FrameData* frame = track->frame;
  frame->localMatrix = frame->userMatrix;
  frame->worldUpdated = 0;
  ApplyScaleKeys(track, &frame->localMatrix, t);
  ApplyRotationKeys(track, &frame->localMatrix, t);
  ApplyPositionKeys(track, &frame->localMatrix, t);
  ApplyMatrixKeys(track, &frame->localMatrix, t);
  return true;
}

bool BlendAnimateFrame(FrameAnimationData* track, float t1, float t2, float factor) {
  if (track == nullptr || track->frame == nullptr) return false;
  FrameData* frame = track->frame;
  frame->localMatrix = frame->userMatrix;
  frame->worldUpdated = 0;
  BlendScaleKeys(track, &frame->localMatrix, t1, t2, factor);
  BlendRotationKeys(track, &frame->localMatrix, t1, t2, factor);
  BlendPositionKeys(track, &frame->localMatrix, t1, t2, factor);
  BlendMatrixKeys(track, &frame->localMatrix, t1, t2, factor);
  return true;
}

// Plays the first animation set only. The frames are reset before the tracks run, so the tracks
// have the last word. While blending is on, t is ignored. Of two tracks on one frame the later
// wins, because each starts again from userMatrix.
bool UpdateObjectAnimation(ObjectData* object, float t) {
  if (object == nullptr) return false;
  ResetFrameLocalMatrices(object->rootFrame);
  if (object->animationSets == nullptr) return true;
  for (FrameAnimationData* track = object->animationSets->animations; track; track = track->next) {
    if (object->blending) {
      BlendAnimateFrame(track, object->blendFrom, object->blendTo, object->blendFactor);
    } else {
      AnimateFrame(track, t);
    }
  }
  return true;
}

// Without sets, the meshes of the listed frames are animated while playing or after a change. With
// a sampled first track, frameList[0] alone is handed on. Otherwise the mesh chosen for each frame
// is skinned where needed and its bounds are renewed.
void AnimateObjectMeshes(ObjectData* object) {
  if (object == nullptr) return;
  const FrameAnimationData* first = object->animationSets ? object->animationSets->animations : nullptr;
  if (object->animationSets == nullptr) {
    if (object->frameList && object->frameCount > 0 && (object->playing || object->animationChanged)) {
      for (int32_t f = 0; f < object->frameCount; ++f)
        if (object->frameList[f]) AnimateFrameMesh(object, object->frameList[f]);
    }
  } else if (first && first->hasKeys == 0) {
    if (object->frameList && object->frameCount > 0) AnimateFrameMesh(object, object->frameList[0]);
  } else {
    for (int32_t f = 0; f < object->frameCount && object->frameList; ++f) {
      FrameData* frame = object->frameList[f];
      if (frame == nullptr) continue;
      // Levels 1 and 2 pick their own mesh, other values the base mesh. A frame lacking the chosen
      // one is passed over, without falling back to another level.
      MeshData* mesh = object->lodLevel == 1 ? frame->lodMesh1 : object->lodLevel == 2 ? frame->lodMesh2 : frame->mesh;
      if (mesh == nullptr) continue;
      if (mesh->boneCount > 0 && (object->totalFrames > 0.0f || object->animationChanged))
        AnimateMesh(object, frame, mesh);
      UpdateFrameBoundsMesh(frame);
      UpdateFrameBoundSphereMesh(frame);
    }
  }
  // Every mesh of the object is posed by now: a changed frame is done with.
  object->animationChanged = 0;
  object->previousFrame = object->currentFrame;
  object->previousBlend = object->blendFactor;
}

}  // namespace engine::model
