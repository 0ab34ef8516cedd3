// The SDL side of the control devices, for the platform layer and its tests:
// the haptic calls the force feedback makes (replaceable, so that tests can
// record what a device would receive: SDL's virtual joysticks have no
// haptics) and the conversion of an effect to SDL's units.
#pragma once

#include <SDL.h>

#include "platform/input/joystick.h"

namespace platform::input {

struct HapticCalls {
  int (*isHaptic)(SDL_Joystick* joystick);
  SDL_Haptic* (*openFromJoystick)(SDL_Joystick* joystick);
  void (*close)(SDL_Haptic* haptic);
  unsigned int (*query)(SDL_Haptic* haptic);
  int (*newEffect)(SDL_Haptic* haptic, SDL_HapticEffect* effect);
  int (*updateEffect)(SDL_Haptic* haptic, int effect, SDL_HapticEffect* data);
  int (*runEffect)(SDL_Haptic* haptic, int effect, Uint32 iterations);
  int (*stopEffect)(SDL_Haptic* haptic, int effect);
  void (*destroyEffect)(SDL_Haptic* haptic, int effect);
  int (*setGain)(SDL_Haptic* haptic, int gain);
  int (*setAutocenter)(SDL_Haptic* haptic, int autocenter);
};

// SDL's own haptic calls.
HapticCalls SdlHapticCalls();
// The calls in use (SDL's unless replaced); replace them only while no
// device is open.
HapticCalls& Haptics();

// Unit conversions to SDL's haptic units, as plain functions.
// A magnitude (-10000..10000, clamped) scaled by a gain (0..10000) to a
// level of -32767..32767, rounded.
Sint16 LevelOf(int32_t magnitude, uint32_t gain);
// Microseconds to milliseconds, rounded; kInfinite to SDL_HAPTIC_INFINITY.
Uint32 LengthMsOf(uint32_t durationUs);
// Microseconds to milliseconds, rounded, at most 65535.
Uint16 PeriodMsOf(uint32_t periodUs);
// Hundredths of a degree brought into 0..35999.
Sint32 PolarOf(int32_t hundredths);
// A condition coefficient (-10000..10000) to -32767..32767, a saturation or
// dead band (0..10000) to 0..65535, rounded and clamped.
Sint16 CoefficientOf(int32_t coefficient);
Uint16 SaturationOf(int64_t saturation);

// The effect as SDL takes it.
SDL_HapticEffect ToSdlEffect(const EffectParameters& parameters);

}  // namespace platform::input
