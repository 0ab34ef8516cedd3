// Keyframe animation commands of a numbered object: play once, loop, stop,
// jump or blend to a frame, the playback speed and blend step, appending
// the animation sets of another model file, and the animation state read
// back. They only write the object's animation words; the object manager
// advances the frame once per synchronisation and the object library poses
// the frames for it. Every command refuses instances (silently) and reports
// bad numbers as the object checks do; the getters then return 0.
#pragma once

#include <cstdint>

namespace engine::objects {

void PlayObject(int32_t object);
// From the start frame on; an end frame before it becomes the total frames.
void PlayObjectFrom(int32_t object, int32_t start);
void PlayObjectRange(int32_t object, int32_t start, int32_t end);
void LoopObject(int32_t object);
void LoopObjectFrom(int32_t object, int32_t start);
void LoopObjectRange(int32_t object, int32_t start, int32_t end);
void StopObject(int32_t object);
// Frames added per synchronisation, in percent (negative plays backwards).
void SetObjectSpeed(int32_t object, int32_t percent);
// The blend progress added per synchronisation, in percent; 100 jumps at
// once (and ends a running blend).
void SetObjectInterpolation(int32_t object, int32_t percent);
// Jumps to the frame (while playing or without blending) or blends to it.
// Mode 1 makes the bounds follow the animated pose, 2 stops that when it is
// on, 3 stops it and keeps the root limb's own offset out of the culling
// centre; every mode but 3 lets that offset in again.
void SetObjectFrameMode(int32_t object, float frame, int32_t mode);
void SetObjectFrame(int32_t object, float frame);
void SetObjectFrame(int32_t object, int32_t frame);
// Appends the animation sets of a model file at frame L or L + 1, L being
// the length of the object's first set: 7602 for an object without sets or
// a frame past L + 1, 7606 for a frame before L, 7605 when the file's sets
// cannot be appended.
void AppendObjectAnimationFile(const char* fileName, int32_t object, int32_t frame);

// The length the object had when it was set up (loaded, cloned or made).
int32_t TotalObjectFrames(int32_t object);
int32_t ObjectPlaying(int32_t object);
int32_t ObjectLooping(int32_t object);
float ObjectFrame(int32_t object);
// Read back with the factor 100.0000076 (100.00001 in single precision).
float ObjectSpeed(int32_t object);
float ObjectInterpolation(int32_t object);

}  // namespace engine::objects
