/*
 * Turns edits of a record's position, angles and scale into a rebuilt world matrix and a set of
 * axes. An editing command usually runs through Change, which looks up the block with its number
 * check, lets a small lambda alter the fields and then rebuilds, so the matrices are derived data
 * that follow the fields. Two sets of angles share the block, and freeFlightOn decides which one
 * the rebuild reads. The move commands step along the axes that the last rebuild or SetLook left
 * behind. Where a block comes from is left to the function pointers of PositionFamily.
 */
#include "engine/world/position/position.h"

#include <cmath>
#include <cstring>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/maths.h"
#include "engine/core/numbered_table.h"
#include "platform/gfxutil/maths.h"
#include "platform/gfxutil/vector_maths.h"

namespace engine::position {

namespace gu = platform::gfxutil;
using gu::operator*;

namespace {

constexpr double kTwoPi = 6.283185258507729;  // 2 pi rounded to single precision

float Radians(float degrees) { return static_cast<float>(degrees * kDegreesToRadians); }

// Taking the array by reference fixes its length at three, so a field of another length does not
// compile.
Vector3 Get(const float (&v)[3]) { return {v[0], v[1], v[2]}; }
void Put(float (&v)[3], Vector3 value) {
  v[0] = value.x;
  v[1] = value.y;
  v[2] = value.z;
}

// sizeof out is the full 64 bytes because the parameter is a reference; a plain array parameter
// would decay to a pointer and the copy would be cut to a pointer's size.
void PutMatrix(float (&out)[16], const Matrix& m) { std::memcpy(out, m.m, sizeof out); }

// The axes of an unrotated block. A rebuild starts from these and applies the whole angles, so
// rounding does not pile up from one turn to the next.
void ResetAxes(PositionData& b) {
  Put(b.look, {0, 0, 1});
  Put(b.up, {0, 1, 0});
  Put(b.right, {1, 0, 0});
}

// Rotates each vector about the axis.
template <typename... Vectors>
void RotateAbout(Vector3 axis, float degrees, Vectors&... vectors) {
  // The axis arrives as a copy and the matrix is made once, so writing back a turned vector cannot
  // disturb the turning of the next.
  const Matrix m = gu::MatrixRotationAxis(axis, Radians(degrees));
  (Put(vectors, gu::Vec3TransformNormal(Get(vectors), m)), ...);
}

// An angle wrapped into [0, 2 pi) by one step each way.
double OneTurn(double radians) {
  // One step is enough for atan2 results, which lie in [-pi, pi]: -pi/2 becomes 3 pi/2. A tiny
  // negative angle can round up to the full turn in this addition, and the next test brings that
  // to 0.
  if (radians < 0) radians += kTwoPi;
  if (radians >= kTwoPi) radians -= kTwoPi;
  return radians;
}

// Runs one edit on a checked block. If the check fails, CheckedBlock has already set the error and
// the edit is not run.
template <typename Fn>
void Change(const PositionFamily& family, int32_t id, Fn change) {
  PositionData* block = CheckedBlock(family, id);
  if (block == nullptr) return;
  change(*block);
  RebuildPositionBlock(*block);
}

// The reading counterpart of Change: no rebuild, and 0 after a failed check, so the error alone
// tells a missing record from a real 0.
template <typename Read>
float Value(const PositionFamily& family, int32_t id, Read read) {
  const PositionData* block = CheckedBlock(family, id);
  return block != nullptr ? read(*block) : 0.0f;
}

// The member pointer picks the axis, and the opposite direction is a negative distance. From (1,
// 2, 3) along the look axis (0, 0, 1), a distance of 5 leads to (1, 2, 8).
void MoveAlong(const PositionFamily& family, int32_t id, float (PositionData::*axis)[3], float distance) {
  Change(family, id, [&](PositionData& b) {
    const Vector3 p = Get(b.position), a = Get(b.*axis);
    Put(b.position, {p.x + a.x * distance, p.y + a.y * distance, p.z + a.z * distance});
    b.positionSet = 1;
  });
}

// Adds to a running free-flight angle without wrapping it. The sum outlives a switch to absolute
// angles, which clears the flag alone: after 30, a Rotate and another 15, the angle is 45.
void FreeFlightTurn(const PositionFamily& family, int32_t id, int axis, float angle) {
  Change(family, id, [&](PositionData& b) {
    b.freeFlight[axis] += angle;
    b.freeFlightOn = 1;
  });
}

// Replaces one absolute angle and keeps the other two; clearing the flag makes the rebuild read
// these angles again.
void RotateAxis(const PositionFamily& family, int32_t id, int axis, float angle) {
  Change(family, id, [&](PositionData& b) {
    b.rotation[axis] = angle;
    b.freeFlightOn = 0;
  });
}

}  // namespace

// ---- The block ------------------------------------------------------------------
void ClearPositionBlock(PositionData& block) {
  // The order matters: zeroing last would wipe the start state, and a scale left at 0 would
  // flatten the world matrix.
  std::memset(&block, 0, sizeof block);
  text::InitPositionData(&block);
  block.scale[0] = block.scale[1] = block.scale[2] = 1.0f;
}

void RebuildPositionBlock(PositionData& b) {
  const Matrix scaling = gu::MatrixScaling(b.scale[0], b.scale[1], b.scale[2]);
  const Matrix translation = gu::MatrixTranslation(b.position[0], b.position[1], b.position[2]);
  Matrix rotation;
  // Free-flight slot 0 is yaw, 1 is pitch and 2 is roll, matching the slots the turn, pitch and
  // roll commands write.
  if (b.freeFlightOn) {
    rotation = gu::RotationYawPitchRoll(Radians(b.freeFlight[0]), Radians(b.freeFlight[1]), Radians(b.freeFlight[2]));
  } else {
    rotation = gu::MatrixRotationX(Radians(b.rotation[0])) * gu::MatrixRotationY(Radians(b.rotation[1])) *
               gu::MatrixRotationZ(Radians(b.rotation[2]));
  }
  // Kept apart from the translation so that rotationScale carries no position.
  const Matrix scaleRotation = scaling * rotation;
  PutMatrix(b.rotationScale, scaleRotation);
  PutMatrix(b.world, scaleRotation * translation);
  if (b.freeFlightOn) {
    ResetAxes(b);
    Put(b.look, gu::Vec3TransformNormal(Get(b.look), rotation));
    Put(b.up, gu::Vec3TransformNormal(Get(b.up), rotation));
    Put(b.right, gu::Vec3TransformNormal(Get(b.right), rotation));
  } else if (b.rotation[0] != b.lastAngles[0] || b.rotation[1] != b.lastAngles[1] || b.rotation[2] != b.lastAngles[2]) {
    // The axes are remade only when the absolute angles differ from those last used here. A look
    // axis given by SetLook therefore survives moves and scaling.
    std::memcpy(b.lastAngles, b.rotation, sizeof b.lastAngles);
    ResetAxes(b);
    // X about the right axis, Y about the world's up (all three axes, so
    // that they stay square to each other), Z about the new look axis.
    RotateAbout(Get(b.right), b.rotation[0], b.look, b.up);
    RotateAbout({0, 1, 0}, b.rotation[1], b.look, b.up, b.right);
    RotateAbout(Get(b.look), b.rotation[2], b.right, b.up);
  }
  b.rebuild = 0;
}

// Copies what the last rebuild wrote; it does not rebuild by itself.
Matrix WorldMatrix(const PositionData& block) {
  Matrix m;
  std::memcpy(m.m, block.world, sizeof block.world);
  return m;
}

// Yaw is the heading in the x-z plane. Turning the offset back by it leaves the pitch to be read
// from y and z alone. From the origin, (1, 0, 0) gives yaw 90 and pitch 0, while (0, 1, 0) gives
// yaw 0 and pitch 270, since a look upwards is a negative pitch.
Vector3 ComputePointAngles(Vector3 p, Vector3 q) {
  const Vector3 d{q.x - p.x, q.y - p.y, q.z - p.z};
  const double yaw = OneTurn(std::atan2(d.x, d.z));
  const Vector3 turned = gu::Vec3TransformNormal(d, gu::MatrixRotationY(static_cast<float>(-yaw)));
  const double pitch = OneTurn(-std::atan2(turned.y, turned.z));
  // Wrapped once more in degrees, because the conversion to float can round an angle just under a
  // full turn up to 360.
  return {WrapAngle360(static_cast<float>(pitch * kRadiansToDegrees)),
          WrapAngle360(static_cast<float>(yaw * kRadiansToDegrees)), 0.0f};
}

// Stepping by 360 towards [0, 360) is exact while the value shrinks (both
// are multiples of the value's unit in the last place); only a last step up
// from a negative value rounds, and it may round up to 360, which takes one
// step more. So the result is the exact sum after the counted steps,
// rounded once.
float WrapAngle360(float value) {
  constexpr int kMostSteps = 99;
  if (value >= 0.0f && value < 360.0f) return value;
  // Lets through anything under 101 turns and leaves the exact limit to the count below. It also
  // keeps the casts to int64_t in range.
  if (!(std::fabs(value) < 360.0f * (kMostSteps + 2))) return 0.0f;  // NaN and infinities too
  const double v = value;
  int64_t steps = 0;
  float result = 0.0f;
  if (v >= 360.0) {
    // 725 gives 2 steps and 5. The two loops correct a quotient that the division rounded across a
    // whole number.
    steps = static_cast<int64_t>(std::floor(v / 360.0));
    while (v - 360.0 * static_cast<double>(steps) >= 360.0) ++steps;
    while (v - 360.0 * static_cast<double>(steps) < 0.0) --steps;
    result = static_cast<float>(v - 360.0 * static_cast<double>(steps));
  } else {
    // -725 needs 3 steps and gives 355; -360 needs 1 and gives 0.
    steps = static_cast<int64_t>(std::ceil(-v / 360.0));
    while (v + 360.0 * static_cast<double>(steps) < 0.0) ++steps;
    while (steps > 1 && v + 360.0 * static_cast<double>(steps - 1) >= 0.0) --steps;
    result = static_cast<float>(v + 360.0 * static_cast<double>(steps));
    if (result >= 360.0f) {
      result -= 360.0f;
      ++steps;
    }
  }
  // 35999 takes 99 steps and gives 359, while 36000 would take 100 and gives 0.
  return steps <= kMostSteps ? result : 0.0f;
}

// ---- The family over numbered records -----------------------------------------------
PositionData* CheckedBlock(const PositionFamily& family, int32_t id) {
  // Tested before the look-up, so an illegal number leaves the module's current record as it was.
  if (!InResourceRange(id)) {
    SetRunTimeError(errors::kPositionNumberIllegal);
    return nullptr;
  }
  PositionData* block = family.find(id);
  if (block == nullptr) SetRunTimeError(errors::kPositionRecordNotExist);
  return block;
}

float PositionX(const PositionFamily& f, int32_t id) {
  return Value(f, id, [](const PositionData& b) { return b.position[0]; });
}
float PositionY(const PositionFamily& f, int32_t id) {
  return Value(f, id, [](const PositionData& b) { return b.position[1]; });
}
float PositionZ(const PositionFamily& f, int32_t id) {
  const PositionData* block = f.find(id);
  return block != nullptr ? block->position[2] : 0.0f;
}
float AngleX(const PositionFamily& f, int32_t id) {
  return Value(f, id, [](const PositionData& b) { return b.rotation[0]; });
}
float AngleY(const PositionFamily& f, int32_t id) {
  return Value(f, id, [](const PositionData& b) { return b.rotation[1]; });
}
float AngleZ(const PositionFamily& f, int32_t id) {
  return Value(f, id, [](const PositionData& b) { return b.rotation[2]; });
}

// Reads whichever record the last look-up made current, so the answer depends on the command that
// ran before.
Vector3 PositionVector(const PositionFamily& f) {
  const PositionData* block = f.current();
  return block != nullptr ? Get(block->position) : Vector3{};
}
Vector3 AngleVector(const PositionFamily& f) {
  const PositionData* block = f.current();
  return block != nullptr ? Get(block->rotation) : Vector3{};
}

// Stored as given, without normalising: with a look of (0, 0, 2) a Move of 5 covers 10 units.
void SetLook(const PositionFamily& f, int32_t id, float x, float y, float z) {
  if (PositionData* block = CheckedBlock(f, id)) Put(block->look, {x, y, z});
}

void SetScale(const PositionFamily& f, int32_t id, float x, float y, float z) {
  // 100 is full size, so 50 is stored as 0.5.
  Change(f, id, [&](PositionData& b) { Put(b.scale, {x / 100.0f, y / 100.0f, z / 100.0f}); });
}

void Rotate(const PositionFamily& f, int32_t id, float x, float y, float z) {
  Change(f, id, [&](PositionData& b) {
    Put(b.rotation, {x, y, z});
    b.freeFlightOn = 0;
  });
}
void XRotate(const PositionFamily& f, int32_t id, float angle) { RotateAxis(f, id, 0, angle); }
void YRotate(const PositionFamily& f, int32_t id, float angle) { RotateAxis(f, id, 1, angle); }
void ZRotate(const PositionFamily& f, int32_t id, float angle) { RotateAxis(f, id, 2, angle); }

void Point(const PositionFamily& f, int32_t id, float x, float y, float z) {
  // Aims from the stored position once; a later move does not follow the target. The Z angle
  // becomes 0.
  Change(f, id, [&](PositionData& b) { Put(b.rotation, ComputePointAngles(Get(b.position), {x, y, z})); });
}

void Move(const PositionFamily& f, int32_t id, float distance) { MoveAlong(f, id, &PositionData::look, distance); }
void MoveLeft(const PositionFamily& f, int32_t id, float distance) {
  MoveAlong(f, id, &PositionData::right, -distance);
}
void MoveRight(const PositionFamily& f, int32_t id, float distance) {
  MoveAlong(f, id, &PositionData::right, distance);
}
void MoveUp(const PositionFamily& f, int32_t id, float distance) { MoveAlong(f, id, &PositionData::up, distance); }
void MoveDown(const PositionFamily& f, int32_t id, float distance) { MoveAlong(f, id, &PositionData::up, -distance); }

void TurnLeft(const PositionFamily& f, int32_t id, float angle) { FreeFlightTurn(f, id, 0, -angle); }
void TurnRight(const PositionFamily& f, int32_t id, float angle) { FreeFlightTurn(f, id, 0, angle); }
// A positive turn about X tips the look axis (0, 0, 1) downwards, so up is the negative direction.
void PitchUp(const PositionFamily& f, int32_t id, float angle) { FreeFlightTurn(f, id, 1, -angle); }
void PitchDown(const PositionFamily& f, int32_t id, float angle) { FreeFlightTurn(f, id, 1, angle); }
// A positive turn about Z lifts the right axis, which is a roll to the left.
void RollLeft(const PositionFamily& f, int32_t id, float angle) { FreeFlightTurn(f, id, 2, angle); }
void RollRight(const PositionFamily& f, int32_t id, float angle) { FreeFlightTurn(f, id, 2, -angle); }

void SetPositionBlockPosition(const PositionFamily& f, int32_t id, float x, float y, float z) {
  PositionData* block = f.find(id);
  if (block == nullptr) return;
  Put(block->position, {x, y, z});
  block->positionSet = 1;
  RebuildPositionBlock(*block);
}

}  // namespace engine::position
