// Automatic collision: chosen objects, and at most one camera, are kept from
// moving into other collision objects without the program asking each
// frame. Before a frame is drawn every automatic object that moved is tested
// against the others and pushed back out along the push-out vector (response
// 0) or returned to where it stood at the end of the previous frame
// (response 1 or more); after the frame the positions are stored.
#pragma once

#include <cstdint>

#include "engine/model/object_data.h"

namespace engine::objects {

// A radius above 0 makes the bounds the cube of that radius; returns
// response + 1, the stored response.
int32_t SetAutomaticObjectCollision(model::ObjectData* object, float radius, int32_t response);
// The camera gets a collision box of the radius in x and z and 3.3 times
// that in y, tested as an axis-aligned box; staticOnly 1 tests it only
// against objects that did not move in the frame. 7201 for an illegal and
// 7203 for a missing camera.
void SetAutomaticCameraCollision(int32_t camera, float radius, int32_t response, int32_t staticOnly = 0);

// The frame's correction (the module's pre-pass hook, whose entry is also
// the public command ApplyAutomaticCollision): does nothing until the
// positions were stored after the last correction.
void CorrectAutomaticCollisions();
/// \ingroup objects_collision
/// Pushes the objects and camera with automatic collision
/// (SetAutomaticObjectCollisionCommand, SetAutomaticCameraCollisionCommand)
/// out of what they moved into, as each Sync does before it draws; does
/// nothing until the positions were stored after the last correction.
void ApplyAutomaticCollision();
// The correction with its pair search chosen: each mover against the
// objects of the grid cells about it (the frame hook's), or against every
// collision object, whose results the grid's equal.
enum class PairSearch { kGrid, kAllPairs };
void CorrectAutomaticCollisions(PairSearch search);
// The frame's store (the module's post-pass hook).
void StoreAutomaticCollisionPositions();

}  // namespace engine::objects
