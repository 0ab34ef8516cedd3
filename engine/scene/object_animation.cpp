/*
 * Turns animation commands on a numbered object into writes of a few ObjectData fields, which the
 * getters read back. Commands resolve the number through Animated and do nothing more when it
 * gives null. The play, loop and stop commands write playing and looping as a pair, so looping is
 * never set here without playing. SetObjectInterpolation stores the step that SetObjectFrameMode
 * later tests to choose between a jump and a blend.
 */
#include "engine/scene/object_animation.h"

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/model/frames.h"
#include "engine/model/object_data.h"
#include "engine/scene/objects_module.h"

namespace engine::objects {

using model::ObjectData;

namespace {

// Speed and blend step are read back through this factor (100.00001 in
// single precision), not 100.
constexpr float kPercentReadBack = 100.0000076f;

// The object of an animation command: instances refused.
ObjectData* Animated(int32_t object, const char* where = __builtin_FUNCTION()) {
  // The default of where is evaluated at the call, so a failed check is reported under the command
  // that called Animated. The lookup runs only after the check passes.
  return CheckObjectNumber(object, false, where) ? GetObjectData(object, where) : nullptr;
}

}  // namespace

// Leaves endFrame alone, so a range set earlier still decides where this playback ends.
void PlayObject(int32_t object) {
  if (ObjectData* o = Animated(object)) {
    o->currentFrame = 0.0f;
    o->playing = 1;
    o->looping = 0;
  }
}

void PlayObjectFrom(int32_t object, int32_t start) {
  if (ObjectData* o = Animated(object)) {
    o->playing = 1;
    o->looping = 0;
    o->currentFrame = static_cast<float>(start);
    // An end frame left by an earlier range may lie before start. With end 20, start 50 and total
    // 100 the object plays 50 to 100; an end of 80 would be kept.
    if (o->endFrame < static_cast<float>(start)) o->endFrame = o->totalFrames;
  }
}

void PlayObjectRange(int32_t object, int32_t start, int32_t end) {
  if (ObjectData* o = Animated(object)) {
    o->playing = 1;
    o->looping = 0;
    o->currentFrame = static_cast<float>(start);
    o->endFrame = static_cast<float>(end);
  }
}

void LoopObject(int32_t object) {
  if (ObjectData* o = Animated(object)) {
    o->currentFrame = 0.0f;
    o->playing = 1;
    o->looping = 1;
  }
}

void LoopObjectFrom(int32_t object, int32_t start) {
  if (ObjectData* o = Animated(object)) {
    o->playing = 1;
    o->looping = 1;
    o->startFrame = static_cast<float>(start);
    // Only a frame before start is moved: with start 30, frame 10 becomes 30 and frame 45 stays.
    if (o->currentFrame < o->startFrame) o->currentFrame = o->startFrame;
  }
}

void LoopObjectRange(int32_t object, int32_t start, int32_t end) {
  if (ObjectData* o = Animated(object)) {
    o->playing = 1;
    o->looping = 1;
    o->startFrame = static_cast<float>(start);
    o->endFrame = static_cast<float>(end);
    // For the range 20 to 40, frame 50 goes back to 20 while frame 30 carries on from where it is.
    if (o->currentFrame < o->startFrame || o->currentFrame > o->endFrame) o->currentFrame = o->startFrame;
  }
}

void StopObject(int32_t object) {
  if (ObjectData* o = Animated(object)) {
    o->playing = 0;
    o->looping = 0;
  }
}

void SetObjectSpeed(int32_t object, int32_t percent) {
  if (ObjectData* o = Animated(object)) o->speed = static_cast<float>(percent) / 100.0f;
}

void SetObjectInterpolation(int32_t object, int32_t percent) {
  if (ObjectData* o = Animated(object)) {
    o->blendSpeed = static_cast<float>(percent) / 100.0f;
    // 100 / 100.0f is exactly 1.0f, the value SetObjectFrameMode compares with, so later frame
    // changes jump too.
    if (percent == 100) o->blending = 0;
  }
}

void SetObjectFrameMode(int32_t object, float frame, int32_t mode) {
  ObjectData* o = Animated(object);
  if (o == nullptr) return;
  // A blend starts only on an object that is not playing. With blendSpeed 0.25, current frame 10
  // and target 30, it records 10 and 30 with factor 0 and leaves currentFrame at 10.
  if (o->blendSpeed == 1.0f || o->playing) {
    o->currentFrame = frame;
  } else {
    o->blending = 1;
    o->blendFrom = o->currentFrame;
    o->blendTo = frame;
    o->blendFactor = 0.0f;
  }
  o->animationChanged = 1;
  switch (mode) {
    case 1:
      o->staticBounds = 1;
      o->boundsChanged = 1;
      break;
    case 2:
      // Bounds are flagged only if they were following the pose; mode 3 flags them regardless.
      if (o->staticBounds == 1) {
        o->staticBounds = 0;
        o->boundsChanged = 1;
      }
      break;
    case 3:
      o->staticBounds = 0;
      o->boundsChanged = 1;
      break;
    default: break;
  }
  // Bit 0 of the root's flags is rewritten on every call, so a later SetObjectFrame (mode 0)
  // undoes what mode 3 set.
  if (o->frameList && o->frameCount > 0 && o->rootFrame) {
    if (mode == 3)
      o->rootFrame->frameFlags |= 1u;
    else
      o->rootFrame->frameFlags &= ~1u;
  }
}

void SetObjectFrame(int32_t object, float frame) { SetObjectFrameMode(object, frame, 0); }
void SetObjectFrame(int32_t object, int32_t frame) { SetObjectFrameMode(object, static_cast<float>(frame), 0); }

void AppendObjectAnimationFile(const char* fileName, int32_t object, int32_t frame) {
  ObjectData* o = Animated(object);
  if (o == nullptr) return;
  if (o->animationSets == nullptr) {
    SetRunTimeError(errors::kAnimationAppendIllegal);
    return;
  }
  // Held in 64 bits so that length + 1 cannot overflow. For length 100, frame 99 overlaps, 100 and
  // 101 are accepted, and 102 is illegal.
  const int64_t length = o->animationSets->length;
  if (frame < length) {
    SetRunTimeError(errors::kAnimationAppendOverlaps);
    return;
  }
  if (frame > length + 1) {
    SetRunTimeError(errors::kAnimationAppendIllegal);
    return;
  }
  // The library prepares the joined animation again, which would count the
  // appended frames into the total: the total stays the length the object
  // had when it was set up, only the end frame covers the new frames.
  const float total = o->totalFrames;
  // A null file name skips the library call and ends as a failed append; the total is restored
  // either way.
  const bool appended = fileName != nullptr && model::AppendObjectAnimation(o, fileName, frame);
  o->totalFrames = total;
  if (!appended) SetRunTimeError(errors::kAnimationAppendFailed);
}

int32_t TotalObjectFrames(int32_t object) {
  const ObjectData* o = Animated(object);
  return o ? static_cast<int32_t>(o->totalFrames) : 0;
}
int32_t ObjectPlaying(int32_t object) {
  const ObjectData* o = Animated(object);
  return o ? o->playing : 0;
}
int32_t ObjectLooping(int32_t object) {
  const ObjectData* o = Animated(object);
  return o ? o->looping : 0;
}
float ObjectFrame(int32_t object) {
  const ObjectData* o = Animated(object);
  return o ? o->currentFrame : 0.0f;
}
float ObjectSpeed(int32_t object) {
  const ObjectData* o = Animated(object);
  // A speed set as 50 is stored as 0.5 and reads back as about 50.000004, so don't compare it for
  // equality.
  return o ? o->speed * kPercentReadBack : 0.0f;
}
float ObjectInterpolation(int32_t object) {
  const ObjectData* o = Animated(object);
  return o ? o->blendSpeed * kPercentReadBack : 0.0f;
}

}  // namespace engine::objects
