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

/// \addtogroup objects_animation
/// Frames are the keyframe times of the object's animation (0 up to
/// TotalObjectFrames); the engine advances a playing object by its speed
/// once each Sync. Instances are refused (silently); a bad number records
/// ObjectNumberIllegal (7006) or ObjectNotExist (7008) and value commands
/// give 0.
/// @{

/// Plays the animation once from frame 0 to the end frame (the last frame
/// unless a range set another) and stops there.
void PlayObject(int32_t object);
/// Plays once from the start frame; an end frame before it becomes the last
/// frame.
void PlayObjectFrom(int32_t object, int32_t start);
/// Plays once from start to end.
void PlayObjectRange(int32_t object, int32_t start, int32_t end);
/// Plays the animation over and over from frame 0.
void LoopObject(int32_t object);
/// Loops from the start frame to the end frame (the current frame moves up
/// to start when before it).
void LoopObjectFrom(int32_t object, int32_t start);
/// Loops from start to end (the current frame moves to start when outside).
void LoopObjectRange(int32_t object, int32_t start, int32_t end);
/// Stops playing and looping; the object keeps its current frame.
void StopObject(int32_t object);
/// Sets how fast the object plays: percent of one frame per Sync (100 at
/// start; negative plays backwards).
void SetObjectSpeed(int32_t object, int32_t percent);
/// Sets how far each Sync blends towards a frame set by SetObjectFrame, in
/// percent of the way (100, the default, jumps at once and ends a running
/// blend).
void SetObjectInterpolation(int32_t object, int32_t percent);
/// Goes to the frame: at once while playing or when the interpolation is
/// 100, else blending there. Mode 1 makes the bounds follow the animated
/// pose, 2 stops that, 3 stops it and keeps the root limb's own offset out
/// of the culling centre; every mode but 3 lets that offset in again, and
/// 0 leaves the bounds as they are.
void SetObjectFrameMode(int32_t object, float frame, int32_t mode);
/// SetObjectFrameMode with mode 0.
/// @{
void SetObjectFrame(int32_t object, float frame);
void SetObjectFrame(int32_t object, int32_t frame);
/// @}
/// Appends the animation of another model file to the object's, starting
/// at frame L or L + 1 (L the length of the object's animation). Records
/// AnimationAppendIllegal (7602) for an object without animation or a frame
/// past L + 1, AnimationAppendOverlaps (7606) for a frame before L,
/// AnimationAppendFailed (7605) when the file's animation cannot be
/// appended. TotalObjectFrames stays as it was.
void AppendObjectAnimationFile(const char* fileName, int32_t object, int32_t frame);

/// The number of frames the object had when it was made, loaded or cloned.
int32_t TotalObjectFrames(int32_t object);
/// 1 while the object plays or loops, else 0.
int32_t ObjectPlaying(int32_t object);
/// 1 while the object loops, else 0.
int32_t ObjectLooping(int32_t object);
/// The object's current frame (fractions between keyframes).
float ObjectFrame(int32_t object);
/// The speed SetObjectSpeed set, in percent (read back times 100.00001).
float ObjectSpeed(int32_t object);
/// The interpolation SetObjectInterpolation set, in percent (read back
/// times 100.00001).
float ObjectInterpolation(int32_t object);

/// @}

}  // namespace engine::objects
