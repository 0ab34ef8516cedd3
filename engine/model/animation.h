// Keyframe animation: key preparation, look-up and interpolation, blending,
// posing the frames of an object and the per-update mesh animation.
#pragma once

#include "engine/model/object_data.h"

namespace engine::model {

bool SortPositionKeys(FrameAnimationData* track);
bool SortScaleKeys(FrameAnimationData* track);
bool SortRotationKeys(FrameAnimationData* track);
bool SortMatrixKeys(FrameAnimationData* track);
bool SortAnimationKeys(FrameAnimationData* track);
bool PrepareObjectAnimation(ObjectData* object);

void GetPositionKeyLinear(Vector3* out, const FrameAnimationData* track, float t);
void GetScaleKey(Vector3* out, const FrameAnimationData* track, float t);
void GetPositionKeySpline(Vector3* out, const FrameAnimationData* track, float t);
void GetRotationKey(Quaternion* out, const FrameAnimationData* track, float t);
void GetMatrixKey(Matrix* out, const FrameAnimationData* track, float t);

bool ApplyScaleKeys(const FrameAnimationData* track, Matrix* matrix, float t);
bool ApplyRotationKeys(const FrameAnimationData* track, Matrix* matrix, float t);
bool ApplyPositionKeys(const FrameAnimationData* track, Matrix* matrix, float t);
bool ApplyMatrixKeys(const FrameAnimationData* track, Matrix* matrix, float t);
bool BlendScaleKeys(const FrameAnimationData* track, Matrix* matrix, float t1, float t2, float factor);
bool BlendRotationKeys(const FrameAnimationData* track, Matrix* matrix, float t1, float t2, float factor);
bool BlendPositionKeys(const FrameAnimationData* track, Matrix* matrix, float t1, float t2, float factor);
bool BlendMatrixKeys(const FrameAnimationData* track, Matrix* matrix, float t1, float t2, float factor);

bool AnimateFrame(FrameAnimationData* track, float t);
bool BlendAnimateFrame(FrameAnimationData* track, float t1, float t2, float factor);
bool UpdateObjectAnimation(ObjectData* object, float t);
void AnimateObjectMeshes(ObjectData* object);

// Change per time unit of every key but the last (position and scale keys
// share the layout); keys must be sorted.
template <typename Key>
void ComputeKeyChanges(Key* keys, int32_t count);
void ComputeMatrixKeyChanges(MatrixKey* keys, int32_t count);

}  // namespace engine::model
