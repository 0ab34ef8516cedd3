// Particles module: numbered particle emitters. Point-sprite emitters throw
// particles up from their emission position that fall under gravity, end
// when their life runs out, and burst into sparks when they reach the floor (y 0 of the emitter's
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

/// \addtogroup particles
/// Point-sprite emitters throw particles up from their emission position;
/// the particles fall under gravity, keep their colour until their life runs
/// out, and burst into sparks when they reach the floor (y 0 of the
/// emitter's frame). A new emitter blends its particles over what is behind
/// them (ghost mode 0). Snowstorms fill a box with drifting flakes; of the
/// settings below only SetParticlesEmissions, the hide and show commands and
/// the position family act on them (their flakes are always blended).
/// Every visible emitter moves on and draws once in each camera pass, after
/// the 3D objects. Particles draw from the engine's random generator, so a
/// program that seeds it gets the same particles each run. Emitters are
/// numbered 1..22,000,000. Errors: ParticlesExist (7101), ParticlesNotExist
/// (7102), ParticlesNumberIllegal (7104, only where said;
/// elsewhere such a number is just missing), ParticlesNotCreated (7105) when
/// the emitter's buffer cannot be made, VectorInvalid (7801) for a missing
/// vector; the position and rotation commands record PositionNumberIllegal
/// (7006) and PositionRecordNotExist (7008). Angles are in degrees.
/// @{

/// Makes a point-sprite emitter, textured with image number image (0:
/// untextured), that draws its particles count at a time from a buffer of
/// five times that many (at most 2048 particles live at once). size scales
/// the emitter's frame (SetParticlesScale of size x 100 percent) and gives
/// the sprites: size / 10 at one unit from the camera, shrinking with
/// distance, at most size pixels across. While automatic camera placement
/// is on, the current camera moves to look at the emitter. Records ParticlesNumberIllegal
/// outside 1..22,000,000, ParticlesExist when the number is taken,
/// ParticlesNotCreated for a count below 1; nothing is made then.
void MakeParticles(int32_t id, int32_t image, int32_t count, float size);
/// Makes an emitter drawing count particles per call from a buffer of
/// points particles; one of that number is replaced, and the camera is not
/// placed. ParticlesNumberIllegal outside 1..22,000,000,
/// ParticlesNotCreated when points is below count.
void MakeParticlesWithBuffer(int32_t id, int32_t count, int32_t points, float size, int32_t image);
/// A snowstorm of up to count flakes (0.08 units square, blended, drawn
/// without fog or depth test) textured with the image, full from the
/// start. The emitter stands at (x, y - height / 4, z); flakes start spread
/// over width x depth about x, z and fall from height / 4 above y to 5
/// units below the emitter (MakeSnowParticles), or rise from 3/4 height
/// below y to height / 4 above it (MakeRisingSnowParticles). Records
/// ParticlesNumberIllegal outside 1..22,000,000, ParticlesExist when the
/// number is taken and ParticlesNotCreated when the flakes' memory cannot
/// be had; nothing is made then.
/// @{
void MakeSnowParticles(int32_t id, int32_t image, int32_t count, float x, float y, float z, float width, float height,
                       float depth);
void MakeRisingSnowParticles(int32_t id, int32_t image, int32_t count, float x, float y, float z, float width,
                             float height, float depth);
/// @}
/// Deletes the emitter (ParticlesNotExist when there is none).
void DeleteParticles(int32_t id);
/// Deletes the emitter if there is one; nonzero when one was deleted, never
/// an error.
int32_t DeleteParticlesQuiet(int32_t id);
/// 1 when the emitter exists, else 0.
int32_t ParticlesExist(int32_t id);

/// The colour of new particles, each part in percent (100 full); not even
/// a missing emitter records an error.
void SetParticlesColorPercent(int32_t id, int32_t red, int32_t green, int32_t blue);
/// The colour of new particles, each part 0..255 (ParticlesNumberIllegal,
/// ParticlesNotExist).
void ColorParticles(int32_t id, int32_t red, int32_t green, int32_t blue);
/// Sets the emitter's clock, which its particles' ages are measured by.
void SetParticlesTime(int32_t id, float time);
/// How far the emitter's clock moves each frame (0.005 at first): larger
/// steps make particles fly faster and their life run out sooner.
void SetParticlesTimeStep(int32_t id, float step);
/// How many particles the emitter throws each frame (4 at first; 0 stops
/// it throwing). For a snowstorm, the flakes made per unit of its clock
/// (4000 at first, the clock moving 0.005 a frame: 20 a frame).
void SetParticlesEmissions(int32_t id, int32_t count);
/// The highest upward speed new particles are thrown at (4 at first; each
/// takes a random part of it, and up to about 1.8 sideways).
void SetParticlesVelocity(int32_t id, float velocity);
/// Where new particles start, in world units of the emitter's frame.
void SetParticlesEmissionPosition(int32_t id, float x, float y, float z);
/// The pull that brings particles down (5 at first; 0: they fly straight).
/// Records ParticlesNumberIllegal as well as ParticlesNotExist, as do the
/// life, floor and jitter commands.
void SetParticlesGravity(int32_t id, float gravity);
/// The life of new particles and sparks, in percent (100 at first). A
/// particle's life falls by a quarter of the time step each frame (a
/// spark's by 2.25 time steps) and it ends at 0: 800 frames at the
/// defaults with no floor. The colour does not dim with it.
void SetParticlesLife(int32_t id, int32_t life);
/// 1 (the default; any value but 0): particles burst into sparks at the
/// floor, y 0 of the emitter's frame; 0: they fall through it.
void SetParticlesFloor(int32_t id, int32_t flag);
/// Shakes every particle each frame by jitter thousandths of a unit of the
/// emitter's frame, up or down at random on each axis (0: no shaking).
void SetParticlesJitter(int32_t id, float jitter);
/// Blends the particles over what is behind them by mode (-1 and 0 add
/// their colour; 1..5 other blends). A transparency given before by the
/// form below stays and still decides the blend, so the mode plays no part
/// until GhostParticlesOff drops the transparency.
void GhostParticlesOn(int32_t id, int32_t mode);
/// As above, and with a transparency of 0..100 percent draws the particles
/// with that opacity (0 invisible, 100 opaque; mode then plays no part).
/// Another value changes nothing.
void GhostParticlesOn(int32_t id, int32_t mode, float transparency);
/// Draws the particles unblended (a new emitter starts blended), and drops
/// the transparency.
void GhostParticlesOff(int32_t id);
/// Stops the emitter moving on and drawing.
void HideParticles(int32_t id);
/// Lets a hidden emitter move on and draw again.
void ShowParticles(int32_t id);

/// The emitter's position or angle (degrees) on that axis.
/// ParticlesPositionZ makes no number check and records nothing: 0.0 when
/// missing.
/// @{
float ParticlesPositionX(int32_t id);
float ParticlesPositionY(int32_t id);
float ParticlesPositionZ(int32_t id);
float ParticlesAngleX(int32_t id);
float ParticlesAngleY(int32_t id);
float ParticlesAngleZ(int32_t id);
/// @}
/// The position or angles of the emitter the last emitter command found.
/// @{
platform::gfx::Vector3 ParticlesPositionVector();
platform::gfx::Vector3 ParticlesAngleVector();
/// @}
/// Sets the emitter's look direction alone (until its next move or turn).
void SetParticlesLook(int32_t id, float x, float y, float z);
/// Scales the emitter by x, y and z percent (100: its own size).
void SetParticlesScale(int32_t id, float x, float y, float z);
/// Sets the emitter's angles about x, y and z (degrees, applied x, then y,
/// then z).
void RotateParticles(int32_t id, float x, float y, float z);
/// Sets the emitter's angle about one axis, in degrees.
/// @{
void XRotateParticles(int32_t id, float angle);
void YRotateParticles(int32_t id, float angle);
void ZRotateParticles(int32_t id, float angle);
/// @}
/// Turns the emitter to look at the point (x, y, z).
void PointParticles(int32_t id, float x, float y, float z);
/// Moves the emitter distance units along its look direction, or to its
/// left, right, up or down.
/// @{
void MoveParticles(int32_t id, float distance);
void MoveParticlesLeft(int32_t id, float distance);
void MoveParticlesRight(int32_t id, float distance);
void MoveParticlesUp(int32_t id, float distance);
void MoveParticlesDown(int32_t id, float distance);
/// @}
/// Turns (about its own up axis), pitches or rolls the emitter by angle
/// degrees from where it is (free flight).
/// @{
void TurnParticlesLeft(int32_t id, float angle);
void TurnParticlesRight(int32_t id, float angle);
void PitchParticlesUp(int32_t id, float angle);
void PitchParticlesDown(int32_t id, float angle);
void RollParticlesLeft(int32_t id, float angle);
void RollParticlesRight(int32_t id, float angle);
/// @}
/// Places the emitter at (x, y, z) (ParticlesNotExist when missing; no
/// range test).
void PositionParticles(int32_t id, float x, float y, float z);
/// Sets the emitter's angles (ParticlesNumberIllegal, ParticlesNotExist).
void SetParticlesRotation(int32_t id, float x, float y, float z);
/// Places the emitter at the position 3D vector vector holds. This command
/// and the three below record ParticlesNumberIllegal, ParticlesNotExist
/// and VectorInvalid (a missing vector, or one of another kind: the emitter
/// then stays as it was).
void PositionParticlesAtVector(int32_t id, int32_t vector);
/// Sets 3D vector vector to the emitter's position.
void SetVectorToParticlesPosition(int32_t vector, int32_t id);
/// Sets the emitter's angles to those 3D vector vector holds.
void RotateParticlesAtVector(int32_t id, int32_t vector);
/// Sets 3D vector vector to the emitter's angles.
void SetVectorToParticlesAngles(int32_t vector, int32_t id);
/// The emitter's position on that axis (ParticlesNotExist and 0.0 when
/// missing; no range test).
/// @{
float GetParticlesPositionX(int32_t id);
float GetParticlesPositionY(int32_t id);
float GetParticlesPositionZ(int32_t id);
/// @}

/// @}

}  // namespace engine::particles
