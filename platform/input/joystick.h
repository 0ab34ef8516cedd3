// Joystick-class control devices and their force feedback, in place of
// DirectInput's joystick devices and effects.
//
// A device is a raw joystick (axes, hats and buttons by number, no
// game-controller mapping). Its state is read into the extended joystick
// state record the engine knows, in the units it expects:
//   - axes 0, 1, 2 are X, Y and Z in -1000..1000 (centre 0);
//   - axes 3, 4, 5 are the rotations Rx, Ry and Rz, axes 6 and 7 the two
//     sliders, axes 8 and 9 the third and fourth slider (kept in the
//     extended state's first two velocity sliders), each in 0..65535;
//   - hats are angles in hundredths of a degree clockwise from up (0, 4500,
//     ..., 31500), 0xFFFFFFFF while centred;
//   - a button is down while its byte is 0x80.
// What a device does not have reads as 0, a hat it does not have as
// centred. Reading needs no window focus (DirectInput's background mode);
// nothing here asks for exclusive use, which the system does not offer.
//
// Force feedback takes DirectInput's units: magnitudes and gains in
// 0..10000, durations and periods in microseconds (kInfinite = endless),
// polar directions in hundredths of a degree clockwise from north (where the
// force comes from), condition coefficients in -10000..10000 and saturations
// in 0..10000. They are converted to the haptic service's units as the
// effect is sent. A condition acts on each axis on its own: the side of an
// axis that its direction points to takes the condition's positive
// coefficient and saturation, the other side the negative ones, and an axis
// the direction does not point along takes none. There is no per-effect
// gain, so an effect's gain scales its magnitudes; the device gain is set to
// full when the device is opened.
//
// Effects belong to their device: closing the device destroys them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::input {

// Starts the joystick service (and the haptic service where there is one);
// counted, so every successful OpenControllers needs one CloseControllers.
bool OpenControllers();
void CloseControllers();

struct ControllerInfo {
  std::string name;         // the product name
  int32_t deviceIndex = 0;  // position in the system's device list when listed
  bool forceFeedback = false;
};
// The attached devices, in the system's order (empty while the service is
// not open).
std::vector<ControllerInfo> ListControllers();

// The extended joystick state, laid out as the engine's callers know it.
struct JoystickState {
  int32_t x, y, z;
  int32_t rx, ry, rz;
  int32_t slider[2];
  uint32_t pov[4];
  uint8_t buttons[128];
  int32_t vx, vy, vz, vrx, vry, vrz;
  int32_t vSlider[2];
  int32_t ax, ay, az, arx, ary, arz;
  int32_t aSlider[2];
  int32_t fx, fy, fz, frx, fry, frz;
  int32_t fSlider[2];
};
static_assert(sizeof(JoystickState) == 272, "the extended joystick state is 272 bytes");

inline constexpr int32_t kAxisMin = -1000, kAxisMax = 1000;  // X, Y and Z
inline constexpr int32_t kFullAxisMax = 65535;               // every other axis: 0..65535
inline constexpr uint32_t kPovCentred = 0xFFFFFFFFu;

// Unit mappings of the state, as plain functions: a raw axis value
// (-32768..32767) to min..max, rounded to the nearest unit; a raw hat (SDL's
// bit mask of up 1, right 2, down 4, left 8) to its angle.
int32_t ScaleAxis(int16_t raw, int32_t min, int32_t max);
uint32_t PovOfHat(uint8_t hat);

struct Controller;

// Opens the device at deviceIndex; with forceFeedback, also its force
// feedback, and fails when the device has none. Null when it cannot be
// opened.
Controller* OpenController(int32_t deviceIndex, bool forceFeedback);
// Destroys the device's effects and closes it.
void CloseController(Controller* controller);
bool HasForceFeedback(const Controller* controller);
// Reads the state of this moment; false (state untouched) when the device
// is gone.
bool ReadController(Controller* controller, JoystickState& state);

// ---- Force feedback ----

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;
inline constexpr int32_t kNominalMax = 10000;

enum class EffectType { ConstantForce, Sine, Triangle, SawtoothUp, SawtoothDown, Damper };

struct EffectParameters {
  EffectType type = EffectType::ConstantForce;
  uint32_t durationUs = kInfinite;
  uint32_t gain = kNominalMax;
  // Polar: direction[0] in hundredths of a degree, direction[1] 0.
  // Cartesian: x (right positive) and y (toward the user positive).
  bool polar = true;
  int32_t direction[2] = {0, 0};
  // Constant force: -10000..10000; periodic: 0..10000.
  int32_t magnitude = 0;
  // Periodic.
  int32_t offset = 0;
  uint32_t phase = 0;  // hundredths of a degree
  uint32_t periodUs = 0;
  // Condition (damper).
  int32_t conditionOffset = 0;
  int32_t positiveCoefficient = 0, negativeCoefficient = 0;
  uint32_t positiveSaturation = 0, negativeSaturation = 0;
  int32_t deadBand = 0;
};

using EffectId = int32_t;
inline constexpr EffectId kNoEffect = -1;

// The first periodic effect type the device offers, in the order sine,
// triangle, sawtooth up, sawtooth down; none when it offers no periodic
// effect (or has no force feedback).
std::optional<EffectType> FirstPeriodicEffect(Controller* controller);
// A new effect on the device, not yet started; kNoEffect when the device
// cannot take it.
EffectId CreateEffect(Controller* controller, const EffectParameters& parameters);
// Replaces every parameter of an effect; false when the device refused.
bool UpdateEffect(Controller* controller, EffectId effect, const EffectParameters& parameters);
// Plays the effect once from its start (also when it is playing).
bool StartEffect(Controller* controller, EffectId effect);
bool StopEffect(Controller* controller, EffectId effect);
void DestroyEffect(Controller* controller, EffectId effect);
// The device's spring toward the centre, on or off; false when the device
// cannot switch it.
bool SetAutoCentre(Controller* controller, bool on);

}  // namespace platform::input
