// The core's own commands of the call layer: degree-based maths, the random
// generator, the millisecond timer, the waits, the typed-key and command-line
// queries and the date and time strings.
#pragma once

#include <cstdint>

namespace engine {

/// \addtogroup core_maths
/// Angles are in degrees. The maths commands take and give float,
/// computing in double between. Times are milliseconds.
/// @{

// Degrees to radians and back, as every angle command uses them: the
// single-precision constants of 0.017453292 and 57.29578 the engine has
// always used, widened to double.
inline constexpr double kDegreesToRadians = 0.01745329238474369;
inline constexpr double kRadiansToDegrees = 57.2957763671875;

// Each maths command widens its argument to double, calls the standard
// function and rounds the result to float.
/// The cosine of an angle in degrees.
float GetCosine(float degrees);
/// The sine of an angle in degrees.
float GetSine(float degrees);
/// The tangent of an angle in degrees.
float GetTangent(float degrees);
/// The angle in degrees, 0..180, whose cosine is value (-1..1; NaN outside).
float GetArcCosine(float value);
/// The angle in degrees, -90..90, whose sine is value (-1..1; NaN outside).
float GetArcSine(float value);
/// The angle in degrees, -90..90, whose tangent is value.
float GetArcTangent(float value);
/// The angle in degrees, -180..180, of the point (x, y) from the x axis
/// toward y (the two-argument arc tangent; y comes first).
float GetArcTangentFull(float y, float x);
/// The hyperbolic cosine of the argument taken as degrees (converted to
/// radians first).
float GetHyperbolicCosine(float degrees);
/// The hyperbolic sine of the argument taken as degrees (converted to radians
/// first).
float GetHyperbolicSine(float degrees);
/// The hyperbolic tangent of the argument taken as degrees (converted to
/// radians first).
float GetHyperbolicTangent(float degrees);
/// The square root (NaN for a negative value).
float GetSquareRoot(float value);
/// The value without its sign.
float GetAbsoluteValue(float value);
/// e to the power value.
float GetExponential(float value);
/// The value truncated toward zero (saturated at the int32 range, 0 for NaN).
int32_t GetIntegerPart(float value);

/// One step of an easing: current + (target - current) / speed; a speed
/// below 1 counts as 1 (the step reaches target).
float CurveValue(float target, float current, float speed);
/// The angle brought into [0, 360) degrees; 0 when it cannot be (huge or
/// NaN).
float WrapAngle(float degrees);
/// value + sine(degrees) x step: the x of a step of length step at the angle
/// (a y angle: 0 along z, 90 along x).
float NewXValue(float value, float degrees, float step);
/// value - sine(degrees) x step: the y of a step at the angle (an x angle:
/// positive tips the step down).
float NewYValue(float value, float degrees, float step);
/// value + cosine(degrees) x step: the z of a step at the angle (a y angle).
float NewZValue(float value, float degrees, float step);
/// Moves the angle current toward target the short way round, by 1/speed of
/// the gap (a speed below 1 counts as 1); the result in [0, 360).
float CurveAngle(float target, float current, float speed);

/// Seeds the engine's random generator: one seed always gives the same
/// numbers.
void Randomize(int32_t seed);
/// An integer from 0 to n inclusive (0 for n <= 0). Draws one number for
/// n <= 10, two above 10, three above 100 and four above 1000, in that order:
/// thousands, hundreds, tens, then the units draw.
int32_t GetRandom(int32_t n);

/// Milliseconds of the system's steady timer (from an arbitrary start; it
/// wraps past the int32 range): subtract two readings for a time.
int32_t GetTimer();

/// Waits until more than ms milliseconds have passed or the window has quit,
/// handling messages (and, with automatic sync, rendering frames) meanwhile;
/// nothing for a negative ms.
void WaitMilliseconds(int32_t ms);
/// Waits for a key (after a held one is let go), handling messages and, with
/// automatic sync, rendering meanwhile; its virtual key code, or 1 when the
/// wait ended by quitting.
int32_t WaitForKey();
/// WaitForKey for the mouse buttons: their bits (1 left, 2 right), or 1 when
/// quitting.
int32_t WaitForMouse();

// The string commands return a new block of the core's allocator and free
// the caller's previous string (null for none) first.
/// A new string of the character typed last while its key is held ("" when
/// none); previous (the string this gave before, or null) is freed first.
char* GetInkey(char* previous);
/// A new string holding the program's command line ("" when none);
/// previous is freed first.
char* GetCommandLineString(char* previous);
/// A new string of the local date as MM/DD/YY; previous is freed first.
char* GetDateString(char* previous);
/// A new string of the local time as HH:MM:SS (24 hours); previous is freed
/// first.
char* GetTimeString(char* previous);
/// Frees a string that one of the commands above returned; nothing for null.
void FreeString(char* text);

/// Returns 1.
int32_t ReturnTrue();

/// @}

}  // namespace engine
