// Particles module: numbered particle emitters. Point-sprite emitters throw
// particles up from their emission position that fall under gravity, fade,
// and burst into sparks when they reach the floor (y 0 of the emitter's
// frame); snowstorm emitters fill a box with drifting flakes. The core
// advances and draws every visible emitter once in each camera pass, after
// the 3D objects' main pass. Particles draw from the engine's random
// generator, so a program that seeds it gets the same particles each run.
//
// Errors: 7101 the emitter exists, 7102 it does not, 7104 a number outside
// 1..22,000,000 (only where said; elsewhere such a number is just missing),
// 7105 its vertex buffer cannot be made, 7801 a missing vector. The
// position and rotation commands of the family (position.h) give 7006 and
// 7008.
#pragma once

#include <cstdint>

#include "platform/gfx/gfx_types.h"

namespace engine::particles {

// ---- Emitters ---------------------------------------------------------------------
// A point-sprite emitter of particles of size world units, textured with
// the image, drawing count points per call from a buffer of count x 5.
void MakeParticles(int32_t id, int32_t image, int32_t count, float size);
// The same with the buffer's size in points given; an emitter of that
// number is replaced, and the camera is not placed.
void MakeParticlesWithBuffer(int32_t id, int32_t count, int32_t points, float size, int32_t image);
// A snowstorm of up to count flakes in a box of width x height x depth
// around (x, y, z), full from the start; falling, or rising.
void MakeSnowParticles(int32_t id, int32_t image, int32_t count, float x, float y, float z, float width, float height,
                       float depth);
void MakeRisingSnowParticles(int32_t id, int32_t image, int32_t count, float x, float y, float z, float width,
                             float height, float depth);
void DeleteParticles(int32_t id);
// Nonzero when an emitter was deleted; never an error.
int32_t DeleteParticlesQuiet(int32_t id);
int32_t ParticlesExist(int32_t id);

// ---- Settings ---------------------------------------------------------------------
// New particles' colour in percent; not even a missing emitter is an error.
void SetParticlesColorPercent(int32_t id, int32_t red, int32_t green, int32_t blue);
// 0..255 each (7104, 7102).
void ColorParticles(int32_t id, int32_t red, int32_t green, int32_t blue);
void SetParticlesTime(int32_t id, float time);
void SetParticlesTimeStep(int32_t id, float step);
void SetParticlesEmissions(int32_t id, int32_t count);
void SetParticlesVelocity(int32_t id, float velocity);
// Where new particles start, in world units of the emitter's frame.
void SetParticlesEmissionPosition(int32_t id, float x, float y, float z);
// These four give 7104 as well.
void SetParticlesGravity(int32_t id, float gravity);
void SetParticlesLife(int32_t id, int32_t life);
void SetParticlesFloor(int32_t id, int32_t flag);
void SetParticlesJitter(int32_t id, float jitter);  // thousandths
// Blending by mode (-1 and 0: add; 1..5 other pairs); with a transparency
// of 0..100 (another value changes nothing) blending by the texture factor.
void GhostParticlesOn(int32_t id, int32_t mode);
void GhostParticlesOn(int32_t id, int32_t mode, float transparency);
void GhostParticlesOff(int32_t id);
void HideParticles(int32_t id);
void ShowParticles(int32_t id);

// ---- Position and rotation ----------------------------------------------------------
float ParticlesPositionX(int32_t id);
float ParticlesPositionY(int32_t id);
// No number check and no error: 0.0 when missing.
float ParticlesPositionZ(int32_t id);
float ParticlesAngleX(int32_t id);
float ParticlesAngleY(int32_t id);
float ParticlesAngleZ(int32_t id);
// The current emitter's position and angles (no number).
platform::gfx::Vector3 ParticlesPositionVector();
platform::gfx::Vector3 ParticlesAngleVector();
void SetParticlesLook(int32_t id, float x, float y, float z);
void SetParticlesScale(int32_t id, float x, float y, float z);
void RotateParticles(int32_t id, float x, float y, float z);
void XRotateParticles(int32_t id, float angle);
void YRotateParticles(int32_t id, float angle);
void ZRotateParticles(int32_t id, float angle);
void PointParticles(int32_t id, float x, float y, float z);
void MoveParticles(int32_t id, float distance);
void MoveParticlesLeft(int32_t id, float distance);
void MoveParticlesRight(int32_t id, float distance);
void MoveParticlesUp(int32_t id, float distance);
void MoveParticlesDown(int32_t id, float distance);
void TurnParticlesLeft(int32_t id, float angle);
void TurnParticlesRight(int32_t id, float angle);
void PitchParticlesUp(int32_t id, float angle);
void PitchParticlesDown(int32_t id, float angle);
void RollParticlesLeft(int32_t id, float angle);
void RollParticlesRight(int32_t id, float angle);
// 7102 when missing (no range test).
void PositionParticles(int32_t id, float x, float y, float z);
// 7104 and 7102; 7801 for a missing vector.
void SetParticlesRotation(int32_t id, float x, float y, float z);
void PositionParticlesAtVector(int32_t id, int32_t vector);
void SetVectorToParticlesPosition(int32_t vector, int32_t id);
void RotateParticlesAtVector(int32_t id, int32_t vector);
void SetVectorToParticlesAngles(int32_t vector, int32_t id);
// 7102 and 0.0 when missing (no range test).
float GetParticlesPositionX(int32_t id);
float GetParticlesPositionY(int32_t id);
float GetParticlesPositionZ(int32_t id);

}  // namespace engine::particles
