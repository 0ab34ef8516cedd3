// The core's own commands of the call layer: degree-based maths, the random
// generator, the millisecond timer, the waits, the typed-key and command-line
// queries and the date and time strings.
#pragma once

#include <cstdint>

namespace engine {

// Degrees to radians and back, as every angle command uses them: the
// single-precision constants of 0.017453292 and 57.29578 the engine has
// always used, widened to double.
inline constexpr double kDegreesToRadians = 0.01745329238474369;
inline constexpr double kRadiansToDegrees = 57.2957763671875;

// Each maths command widens its argument to double, calls the standard
// function and rounds the result to float.
float GetCosine(float degrees);
float GetSine(float degrees);
float GetTangent(float degrees);
float GetArcCosine(float value);
float GetArcSine(float value);
float GetArcTangent(float value);
float GetArcTangentFull(float y, float x);
float GetHyperbolicCosine(float degrees);
float GetHyperbolicSine(float degrees);
float GetHyperbolicTangent(float degrees);
float GetSquareRoot(float value);
float GetAbsoluteValue(float value);
float GetExponential(float value);
// The value truncated toward zero (saturated at the int32 range, 0 for NaN).
int32_t GetIntegerPart(float value);

// current + (target - current) / speed; a speed below 1 counts as 1.
float CurveValue(float target, float current, float speed);
// The angle brought into [0, 360); 0 when it cannot be (huge or NaN).
float WrapAngle(float degrees);
float NewXValue(float value, float degrees, float step);
float NewYValue(float value, float degrees, float step);
float NewZValue(float value, float degrees, float step);
// Moves current toward target the short way round, by 1/speed of the gap.
float CurveAngle(float target, float current, float speed);

// Seeds the engine's random generator.
void Randomize(int32_t seed);
// An integer from 0 to n inclusive (0 for n <= 0). Draws one number for
// n <= 10, two above 10, three above 100 and four above 1000, in that order:
// thousands, hundreds, tens, then the units draw.
int32_t GetRandom(int32_t n);

// Milliseconds of the system timer.
int32_t GetTimer();

// Pumps and renders until more than ms milliseconds have passed or the
// window has quit.
void WaitMilliseconds(int32_t ms);
// Waits for a key (after a held one is released); its key code, or 1 when
// the wait ended by quitting.
int32_t WaitForKey();
// The same for the mouse buttons: their bits, or 1 when quitting.
int32_t WaitForMouse();

// The string commands return a new block of the core's allocator and free
// the caller's previous string (null for none) first.
// A 2-byte string with the last typed character ("" when none).
char* GetInkey(char* previous);
// A copy of the stored command line ("" when none).
char* GetCommandLineString(char* previous);
// 255-byte blocks: the local date as MM/DD/YY, the local time as HH:MM:SS.
char* GetDateString(char* previous);
char* GetTimeString(char* previous);
// Frees a string that one of the commands above returned.
void FreeString(char* text);

int32_t ReturnTrue();

}  // namespace engine
