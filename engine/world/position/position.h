// The position and rotation family that terrain grids and particle emitters
// share. Both records begin with a position block (text.h's PositionData);
// the family works on that block alone, so each module gives it one command
// set under its own noun by handing over how its records are found.
//
// Angles are in degrees. Every change rebuilds the block: the world matrix
// is scale x rotation x translation (row vectors), the rotation being X,
// then Y, then Z of the absolute angles, or the yaw-pitch-roll rotation of
// the free-flight angles while free flight is on (turn, pitch and roll
// switch it on, the absolute rotations off). The look, up and right axes
// follow the rotation at each rebuild; SetLook changes the look axis alone,
// until the next rebuild changes the axes.
#pragma once

#include <cstdint>

#include "engine/graphics2d/text.h"
#include "platform/gfx/gfx_types.h"

namespace engine::position {

using text::PositionData;
using Vector3 = platform::gfx::Vector3;
using Matrix = platform::gfx::Matrix;

// ---- The block ------------------------------------------------------------------
// A block fresh for a record: zeroed, then its start state (text.h), scale 1.
void ClearPositionBlock(PositionData& block);
// World matrix, scale-rotation matrix and axes from scale, angles and
// position; clears the changed flag.
void RebuildPositionBlock(PositionData& block);
// The block's world matrix as a matrix.
Matrix WorldMatrix(const PositionData& block);
// The angles (x, y, 0) that turn the look axis (0, 0, 1) from position
// towards target, each in [0, 360).
Vector3 ComputePointAngles(Vector3 position, Vector3 target);
// The angle brought into [0, 360) by steps of 360 degrees, each step's sum
// rounded to float; 0 when it takes 100 steps or more (huge angles, NaN and
// infinities among them). Constant time.
float WrapAngle360(float value);

// ---- The family over numbered records -----------------------------------------------
// How one module's command set reaches its records.
struct PositionFamily {
  // The block of the record of that number, made the module's current
  // record; null when there is none (no error).
  PositionData* (*find)(int32_t id);
  // The block of the module's current record, or null.
  PositionData* (*current)();
};

// The number check of the family: 7006 outside 1..22,000,000, 7008 for a
// missing record; the found block, or null.
PositionData* CheckedBlock(const PositionFamily& family, int32_t id);

float PositionX(const PositionFamily& family, int32_t id);
float PositionY(const PositionFamily& family, int32_t id);
// No number check and no error: 0.0 when missing.
float PositionZ(const PositionFamily& family, int32_t id);
float AngleX(const PositionFamily& family, int32_t id);
float AngleY(const PositionFamily& family, int32_t id);
float AngleZ(const PositionFamily& family, int32_t id);
// The current record's position or angles; zero when there is none.
Vector3 PositionVector(const PositionFamily& family);
Vector3 AngleVector(const PositionFamily& family);

void SetLook(const PositionFamily& family, int32_t id, float x, float y, float z);
// Percentages.
void SetScale(const PositionFamily& family, int32_t id, float x, float y, float z);
void Rotate(const PositionFamily& family, int32_t id, float x, float y, float z);
void XRotate(const PositionFamily& family, int32_t id, float angle);
void YRotate(const PositionFamily& family, int32_t id, float angle);
void ZRotate(const PositionFamily& family, int32_t id, float angle);
void Point(const PositionFamily& family, int32_t id, float x, float y, float z);
void Move(const PositionFamily& family, int32_t id, float distance);
void MoveLeft(const PositionFamily& family, int32_t id, float distance);
void MoveRight(const PositionFamily& family, int32_t id, float distance);
void MoveUp(const PositionFamily& family, int32_t id, float distance);
void MoveDown(const PositionFamily& family, int32_t id, float distance);
void TurnLeft(const PositionFamily& family, int32_t id, float angle);
void TurnRight(const PositionFamily& family, int32_t id, float angle);
void PitchUp(const PositionFamily& family, int32_t id, float angle);
void PitchDown(const PositionFamily& family, int32_t id, float angle);
void RollLeft(const PositionFamily& family, int32_t id, float angle);
void RollRight(const PositionFamily& family, int32_t id, float angle);

// The position step of the modules' own position commands and of their make
// commands: nothing (and no error) when the record is missing.
void SetPositionBlockPosition(const PositionFamily& family, int32_t id, float x, float y, float z);

}  // namespace engine::position
