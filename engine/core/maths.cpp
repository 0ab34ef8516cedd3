/*
 * Implements the engine's basic commands: maths in degrees, random numbers, waits and small
 * strings. The trigonometric commands share Widen and ToFloat, and the step and angle-easing
 * commands build on GetSine, GetCosine and WrapAngle. The waits alternate PumpAndRender with short
 * sleeps and give up as soon as it returns 1. The string commands free the caller's previous block
 * and hand over a new one from AllocateEngineString, so a caller must replace its pointer with the
 * result.
 */
#include "engine/core/maths.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/core/file_services.h"
#include "engine/core/startup.h"
#include "engine/core/window.h"
#include "platform/os/os.h"
#include "platform/window/window.h"

namespace engine {

namespace {

// The commands work in double and hand back a float.
float ToFloat(double value) { return static_cast<float>(value); }

double Widen(float degrees) { return static_cast<double>(degrees) * kDegreesToRadians; }

// A new block of the core's allocator holding text (cut to capacity - 1
// characters), after freeing previous.
char* NewString(char* previous, const char* text, uint32_t capacity) {
  // Previous goes before text is read, so text must not point into it.
  FreeString(previous);
  char* block = nullptr;
  AllocateEngineString(&block, capacity);
  if (block && text) {
    size_t length = strnlen(text, capacity - 1);
    memcpy(block, text, length);
    block[length] = '\0';
  }
  return block;
}

// How long a wait sleeps on the window queue at most before it pumps (and,
// with automatic sync, renders) again; a window event ends the sleep early.
constexpr uint32_t kWaitSliceMs = 10;

void SleepUntilNextPump(uint32_t remainingMs) {
  uint32_t slice = remainingMs < kWaitSliceMs ? remainingMs : kWaitSliceMs;
  // A wait of 0 is raised to 1 so that the callers' loops do not spin; 25 remaining milliseconds
  // are cut to 10.
  if (slice == 0) slice = 1;
  platform::window::WaitMessageTimeout(slice);
}

}  // namespace

float GetCosine(float degrees) { return ToFloat(std::cos(Widen(degrees))); }
float GetSine(float degrees) { return ToFloat(std::sin(Widen(degrees))); }
float GetTangent(float degrees) { return ToFloat(std::tan(Widen(degrees))); }
float GetArcCosine(float value) { return ToFloat(std::acos(static_cast<double>(value)) * kRadiansToDegrees); }
float GetArcSine(float value) { return ToFloat(std::asin(static_cast<double>(value)) * kRadiansToDegrees); }
float GetArcTangent(float value) { return ToFloat(std::atan(static_cast<double>(value)) * kRadiansToDegrees); }
float GetArcTangentFull(float y, float x) {
  return ToFloat(std::atan2(static_cast<double>(y), static_cast<double>(x)) * kRadiansToDegrees);
}
float GetHyperbolicCosine(float degrees) { return ToFloat(std::cosh(Widen(degrees))); }
float GetHyperbolicSine(float degrees) { return ToFloat(std::sinh(Widen(degrees))); }
float GetHyperbolicTangent(float degrees) { return ToFloat(std::tanh(Widen(degrees))); }
float GetSquareRoot(float value) { return ToFloat(std::sqrt(static_cast<double>(value))); }
float GetAbsoluteValue(float value) { return ToFloat(std::fabs(static_cast<double>(value))); }
float GetExponential(float value) { return ToFloat(std::exp(static_cast<double>(value))); }
int32_t GetIntegerPart(float value) { return platform::os::TruncateToInt32(value); }

float CurveValue(float target, float current, float speed) {
  float s = speed < 1.0f ? 1.0f : speed;
  // From 0 toward 100 at speed 4 the step gives 25, the next 43.75: the gap shrinks by a quarter
  // each time.
  return current + (target - current) / s;
}

float WrapAngle(float degrees) {
  int32_t whole = platform::os::TruncateToInt32(degrees);
  // Whole turns go in one step: 725.5 loses 720 and leaves 5.5. The remainder keeps the sign, so
  // -30.5 stays as it is and the loop lifts it to 329.5.
  float v = degrees - static_cast<float>(whole - whole % 360);
  for (int round = 0; round < 10000; ++round) {
    if (v < 0.0f) v += 360.0f;
    // This has to follow the addition above: a tiny negative such as -0.000001 plus 360 rounds to
    // exactly 360, which must become 0. NaN fails every comparison and runs the rounds out.
    if (v >= 360.0f) v -= 360.0f;
    if (v >= 0.0f && v < 360.0f) return v;
  }
  return 0.0f;
}

float NewXValue(float value, float degrees, float step) { return value + GetSine(degrees) * step; }
float NewYValue(float value, float degrees, float step) { return value - GetSine(degrees) * step; }
float NewZValue(float value, float degrees, float step) { return value + GetCosine(degrees) * step; }

float CurveAngle(float target, float current, float speed) {
  float s = speed < 1.0f ? 1.0f : speed;
  float t = WrapAngle(target);
  float c = WrapAngle(current);
  float d = t - c;
  // Going from 350 to 10 gives -340, which becomes +20 across zero; at speed 2 the angle moves to
  // 360 and wraps to 0. The other branch mirrors this. A gap of exactly 180 is left alone.
  if (d < -180.0f) {
    d = t + 360.0f - c;
  } else if (d > 180.0f) {
    d = t - (c + 360.0f);
  }
  return WrapAngle(c + d / s);
}

void Randomize(int32_t seed) { platform::os::SeedRandom(static_cast<uint32_t>(seed)); }

int32_t GetRandom(int32_t n) {
  if (n <= 0) return 0;
  // At most 32767 * 1111 + 32767: well inside 32 bits.
  int32_t base = 0;
  // The tests are not exclusive: a large n passes all three. Each draw is a statement of its own,
  // which fixes the order in which a seeded sequence is used up.
  if (n > 1000) base = platform::os::Random() * 1000;
  if (n > 100) base += platform::os::Random() * 100;
  if (n > 10) base += platform::os::Random() * 10;
  // n + 1 is formed in 64 bits so that n = INT32_MAX does not overflow.
  int64_t sum = static_cast<int64_t>(base) + platform::os::Random();
  // The divisor n + 1 lets n itself come out. For n = 5000, draws of 7, 1, 2 and 3 form 7123, and
  // 7123 % 5001 gives 2122.
  return static_cast<int32_t>(sum % (static_cast<int64_t>(n) + 1));
}

int32_t GetTimer() { return static_cast<int32_t>(platform::os::GetTimeMs()); }

void WaitMilliseconds(int32_t ms) {
  if (ms < 0) return;
  uint32_t start = platform::os::GetTimeMs();
  uint32_t limit = static_cast<uint32_t>(ms);
  for (;;) {
    // Unsigned subtraction stays right when the timer wraps: from 0xFFFFFFF0 to 0x10 is 32
    // milliseconds.
    uint32_t elapsed = platform::os::GetTimeMs() - start;
    if (elapsed > limit) return;
    if (PumpAndRender() == 1) return;
    // Pumping may have taken long, so the time is read again; without the second test, limit -
    // elapsed could wrap to a huge value. The + 1 below is there because the wait ends only once
    // elapsed exceeds the limit.
    elapsed = platform::os::GetTimeMs() - start;
    if (elapsed > limit) return;
    SleepUntilNextPump(limit - elapsed + 1);
  }
}

int32_t WaitForKey() {
  // A key already down must be let go first, or it would count as the new press.
  while (CurrentKeyCode() != 0) {
    if (PumpAndRender() == 1) return 1;
    if (CurrentKeyCode() == 0) break;
    SleepUntilNextPump(kWaitSliceMs);
  }
  for (;;) {
    if (PumpAndRender() == 1) return 1;
    if (int32_t code = CurrentKeyCode(); code != 0) return code;
    SleepUntilNextPump(kWaitSliceMs);
  }
}

int32_t WaitForMouse() {
  CoreData& core = Core();
  while (core.mouseButtons != 0) {
    if (PumpAndRender() == 1) return 1;
    // The pump may have changed the buttons, so they are read again before sleeping.
    if (core.mouseButtons == 0) break;
    SleepUntilNextPump(kWaitSliceMs);
  }
  for (;;) {
    if (PumpAndRender() == 1) return 1;
    if (core.mouseButtons != 0) return core.mouseButtons;
    SleepUntilNextPump(kWaitSliceMs);
  }
}

char* GetInkey(char* previous) {
  // A character of 0 makes this the empty string.
  char text[2] = {static_cast<char>(LastTypedCharacter()), '\0'};
  return NewString(previous, text, 2);
}

char* GetCommandLineString(char* previous) {
  const char* line = GetStoredCommandLine();
  if (!line) line = "";
  size_t length = strlen(line);
  FreeString(previous);
  char* block = nullptr;
  // The block is sized to the line, so unlike the other string commands this one never cuts its
  // text.
  AllocateEngineString(&block, static_cast<uint32_t>(length + 1));
  if (block) memcpy(block, line, length + 1);
  return block;
}

namespace {

// 255-byte block with the local time formatted by three two-digit fields,
// printed explicitly so that no locale takes part.
char* TimeFieldsString(char* previous, bool date) {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char text[32];
  if (date) {
    // tm_mon counts from 0 and tm_year from 1900, so a tm_year of 124 prints as 24.
    snprintf(text, sizeof text, "%02d/%02d/%02d", local.tm_mon + 1, local.tm_mday, local.tm_year % 100);
  } else {
    snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  }
  return NewString(previous, text, 255);
}

}  // namespace

char* GetDateString(char* previous) { return TimeFieldsString(previous, true); }
char* GetTimeString(char* previous) { return TimeFieldsString(previous, false); }

void FreeString(char* text) {
  // Only the local copy of the pointer is passed on; the caller's own still holds the freed
  // address and must not be used again.
  if (text) AllocateEngineString(&text, 0);
}

int32_t ReturnTrue() { return 1; }

}  // namespace engine
