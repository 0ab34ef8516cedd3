/*
 * Reads joysticks through SDL into the extended state record and translates force-feedback effects
 * into SDL haptic effects. A counted service starts and stops SDL's subsystems under a mutex, and
 * it has to be open before devices can be listed or opened. Each opened device is a Controller
 * that keeps its SDL handles and the ids of its effects, and the effect calls check an id against
 * that list before passing it on. Effect parameters go through ToSdlEffect and the unit
 * conversions, then reach SDL through the table that Haptics returns, so a replaced table sees
 * every haptic call made here.
 */
#include "platform/input/joystick.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

#include "platform/input/joystick_internal.h"

namespace platform::input {

// The haptic handle is null when the device was opened without force feedback, and the effect
// functions then refuse to act. CloseController releases both handles.
struct Controller {
  SDL_Joystick* joystick = nullptr;
  SDL_Haptic* haptic = nullptr;
  std::vector<int> effects;  // SDL ids of the effects made on this device
};

namespace {

// The mutex guards the two fields below it. Functions that work on a Controller do not take it, so
// it does not serialise calls on one device.
struct Service {
  std::mutex mutex;
  int openCount = 0;
  bool hapticStarted = false;
};

Service& TheService() {
  static Service service;
  return service;
}

// Halves round away from zero: 5000 * 32767 / 10000 is 16383.5 and gives 16384, and the negative
// value gives -16384, so both directions stay symmetric. The denominator must not be zero.
int64_t RoundedRatio(int64_t value, int64_t numerator, int64_t denominator) {
  return std::llround(static_cast<double>(value) * static_cast<double>(numerator) / static_cast<double>(denominator));
}

SDL_HapticDirection DirectionOf(const EffectParameters& p) {
  SDL_HapticDirection direction{};
  if (p.polar) {
    direction.type = SDL_HAPTIC_POLAR;
    direction.dir[0] = PolarOf(p.direction[0]);
  } else {
    direction.type = SDL_HAPTIC_CARTESIAN;
    direction.dir[0] = p.direction[0];
    direction.dir[1] = p.direction[1];
  }
  return direction;
}

// Which way the direction points along X and Y: 1, -1 or 0.
void AxisSigns(const EffectParameters& p, int (&sign)[2]) {
  double x = p.direction[0], y = p.direction[1];
  if (p.polar) {
    // Clockwise from north: north is -Y (away from the user), east is +X.
    double radians = PolarOf(p.direction[0]) / 100.0 * std::numbers::pi / 180.0;
    x = std::sin(radians);
    y = -std::cos(radians);
  }
  // The tolerance absorbs floating-point residue. At 9000 (east) the cosine comes out near 6e-17
  // instead of 0, and without the tolerance a force along X alone would also act on Y.
  const auto signOf = [](double v) { return std::fabs(v) < 1e-9 ? 0 : (v > 0 ? 1 : -1); };
  sign[0] = signOf(x);
  sign[1] = signOf(y);
}

// A gain above 10000 counts as 10000. The product is taken in 64 bits, and the division truncates
// toward zero: -3 at gain 5000 gives -1.
int32_t Scaled(int32_t value, uint32_t gain) {
  return static_cast<int32_t>(int64_t{value} * std::min<uint32_t>(gain, kNominalMax) / kNominalMax);
}

// Sine shares the default branch, so a type that is not periodic would also become a sine;
// ToSdlEffect calls this for the four periodic types only.
int SdlPeriodicType(EffectType type) {
  switch (type) {
    case EffectType::Triangle: return SDL_HAPTIC_TRIANGLE;
    case EffectType::SawtoothUp: return SDL_HAPTIC_SAWTOOTHUP;
    case EffectType::SawtoothDown: return SDL_HAPTIC_SAWTOOTHDOWN;
    default: return SDL_HAPTIC_SINE;
  }
}

// True only for an id that CreateEffect stored and DestroyEffect has not removed. kNoEffect is
// never stored, so passing on the result of a failed creation is refused, as is a null controller.
bool Owns(const Controller* controller, EffectId effect) {
  return controller && controller->haptic &&
         std::find(controller->effects.begin(), controller->effects.end(), effect) != controller->effects.end();
}

}  // namespace

// ---- Unit conversions --------------------------------------------------------

int32_t ScaleAxis(int16_t raw, int32_t min, int32_t max) {
  // Shifts the raw value to 0..65535 before stretching it. For -1000..1000 a raw 0 becomes 32768 *
  // 2000 / 65535 = 1000.02, rounded to 1000, and so ends at exactly 0.
  return static_cast<int32_t>(min + RoundedRatio(int64_t{raw} + 32768, int64_t{max} - min, 65535));
}

// A mask with opposite directions set, such as up and down together, matches no case and reads as
// centred.
uint32_t PovOfHat(uint8_t hat) {
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kPovCentred;
  }
}

// Clamping comes before the gain, so an oversized magnitude cannot offset a low gain: 20000 at
// gain 5000 becomes 10000, then 5000, then level 16384.
Sint16 LevelOf(int32_t magnitude, uint32_t gain) {
  int32_t value = Scaled(std::clamp(magnitude, -kNominalMax, kNominalMax), gain);
  return static_cast<Sint16>(RoundedRatio(value, 32767, kNominalMax));
}

// kInfinite has to be tested first, or it would turn into a finite 4294967 ms. The 64-bit sum
// keeps the rounding term from wrapping for durations just below it; anything under 500
// microseconds becomes 0.
Uint32 LengthMsOf(uint32_t durationUs) {
  if (durationUs == kInfinite) return SDL_HAPTIC_INFINITY;
  return static_cast<Uint32>((uint64_t{durationUs} + 500) / 1000);
}

// The cap comes before the narrowing cast: 70 seconds would be 70000 ms, which wraps in 16 bits,
// and is sent as 65535.
Uint16 PeriodMsOf(uint32_t periodUs) {
  return static_cast<Uint16>(std::min<uint64_t>((uint64_t{periodUs} + 500) / 1000, 65535));
}

// The remainder keeps the sign of its operand, hence the added turn and second remainder: -9000
// becomes 27000, and 36000 becomes 0.
Sint32 PolarOf(int32_t hundredths) { return ((hundredths % 36000) + 36000) % 36000; }

Sint16 CoefficientOf(int32_t coefficient) {
  return static_cast<Sint16>(RoundedRatio(std::clamp(coefficient, -kNominalMax, kNominalMax), 32767, kNominalMax));
}

// The 64-bit parameter takes unsigned saturations and the signed dead band alike without changing
// their value; a negative dead band becomes 0.
Uint16 SaturationOf(int64_t saturation) {
  return static_cast<Uint16>(RoundedRatio(std::clamp<int64_t>(saturation, 0, kNominalMax), 65535, kNominalMax));
}

SDL_HapticEffect ToSdlEffect(const EffectParameters& p) {
  SDL_HapticEffect effect;
  // SDL_HapticEffect is a union, so all of it is cleared before one member is filled. Fields not
  // set below, such as delay and envelope, stay 0.
  memset(&effect, 0, sizeof effect);
  const Uint32 length = LengthMsOf(p.durationUs);
  switch (p.type) {
    case EffectType::ConstantForce: {
      SDL_HapticConstant& c = effect.constant;
      c.type = SDL_HAPTIC_CONSTANT;
      c.direction = DirectionOf(p);
      c.length = length;
      c.level = LevelOf(p.magnitude, p.gain);
      break;
    }
    case EffectType::Sine:
    case EffectType::Triangle:
    case EffectType::SawtoothUp:
    case EffectType::SawtoothDown: {
      SDL_HapticPeriodic& c = effect.periodic;
      c.type = static_cast<Uint16>(SdlPeriodicType(p.type));
      c.direction = DirectionOf(p);
      c.length = length;
      c.period = PeriodMsOf(p.periodUs);
      // A periodic magnitude has no sign here: a negative one is sent as 0, not as an inverted
      // wave.
      c.magnitude = LevelOf(std::max(p.magnitude, 0), p.gain);
      c.offset = LevelOf(p.offset, p.gain);
      c.phase = static_cast<Uint16>(p.phase % 36000);
      break;
    }
    case EffectType::Damper: {
      SDL_HapticCondition& c = effect.condition;
      c.type = SDL_HAPTIC_DAMPER;
      // SDL takes the direction but does not use it: the axes carry it.
      c.direction = DirectionOf(p);
      c.length = length;
      int sign[2];
      AxisSigns(p, sign);
      for (int axis = 0; axis < 2; ++axis) {
        // The skipped axis keeps the zeros from the memset, which means no coefficient and no
        // saturation on either side.
        if (sign[axis] == 0) continue;
        const bool forward = sign[axis] > 0;
        // The gain scales the coefficients but not the saturations. Traced for direction 27000
        // (west), gain 5000 and positive coefficient 8000: the X sign is -1, ahead is 4000, and
        // left_coeff[0] becomes 13107.
        const int32_t ahead = Scaled(p.positiveCoefficient, p.gain), behind = Scaled(p.negativeCoefficient, p.gain);
        c.right_coeff[axis] = CoefficientOf(forward ? ahead : behind);
        c.left_coeff[axis] = CoefficientOf(forward ? behind : ahead);
        c.right_sat[axis] = SaturationOf(forward ? p.positiveSaturation : p.negativeSaturation);
        c.left_sat[axis] = SaturationOf(forward ? p.negativeSaturation : p.positiveSaturation);
        c.deadband[axis] = SaturationOf(p.deadBand);
        // The offset is measured along the effect's direction, so it flips on an axis pointed to
        // negatively: 1000 becomes 3277, or -3277 there. CoefficientOf stays within 32767 either
        // way, so the negation fits.
        c.center[axis] = static_cast<Sint16>(sign[axis] * CoefficientOf(p.conditionOffset));
      }
      break;
    }
  }
  return effect;
}

// ---- Haptic calls ----------------------------------------------------------------

HapticCalls SdlHapticCalls() {
  // The struct has no default values, so a pointer added to HapticCalls must be assigned here as
  // well or it is left indeterminate.
  HapticCalls calls;
  calls.isHaptic = SDL_JoystickIsHaptic;
  calls.openFromJoystick = SDL_HapticOpenFromJoystick;
  calls.close = SDL_HapticClose;
  calls.query = SDL_HapticQuery;
  calls.newEffect = SDL_HapticNewEffect;
  calls.updateEffect = SDL_HapticUpdateEffect;
  calls.runEffect = SDL_HapticRunEffect;
  calls.stopEffect = SDL_HapticStopEffect;
  calls.destroyEffect = SDL_HapticDestroyEffect;
  calls.setGain = SDL_HapticSetGain;
  calls.setAutocenter = SDL_HapticSetAutocenter;
  return calls;
}

HapticCalls& Haptics() {
  static HapticCalls calls = SdlHapticCalls();
  return calls;
}

// ---- Service and devices ------------------------------------------------------------

bool OpenControllers() {
  Service& s = TheService();
  std::lock_guard lock(s.mutex);
  if (s.openCount > 0) {
    ++s.openCount;
    return true;
  }
  // The devices are read whichever window has the focus.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // The count is still 0 on this return, so a later call tries again and no CloseControllers is
  // owed.
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return false;
  // Without a haptic service every device simply has no force feedback.
  s.hapticStarted = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
  s.openCount = 1;
  return true;
}

void CloseControllers() {
  Service& s = TheService();
  std::lock_guard lock(s.mutex);
  // A surplus close does nothing, and only the last matching one goes on to stop the subsystems.
  if (s.openCount == 0 || --s.openCount > 0) return;
  // SDL counts subsystem starts itself, so haptics are quit only if the start here succeeded;
  // otherwise another user's start would be undone.
  if (s.hapticStarted) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
  s.hapticStarted = false;
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

std::vector<ControllerInfo> ListControllers() {
  std::vector<ControllerInfo> list;
  if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0) return list;
  // Lets SDL notice devices plugged in or removed before they are counted.
  SDL_JoystickUpdate();
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    ControllerInfo info;
    const char* name = SDL_JoystickNameForIndex(i);
    info.name = name ? name : "";
    info.deviceIndex = i;
    // Opening a device that is already open only counts it once more.
    if (SDL_Joystick* joystick = SDL_JoystickOpen(i)) {
      // SDL answers with a negative value on error, so only 1 counts as yes. A device that cannot
      // be opened is still listed, without force feedback.
      info.forceFeedback = Haptics().isHaptic(joystick) == 1;
      SDL_JoystickClose(joystick);
    }
    list.push_back(std::move(info));
  }
  return list;
}

Controller* OpenController(int32_t deviceIndex, bool forceFeedback) {
  if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0) return nullptr;
  SDL_Joystick* joystick = SDL_JoystickOpen(deviceIndex);
  if (!joystick) return nullptr;
  SDL_Haptic* haptic = nullptr;
  if (forceFeedback) {
    if (Haptics().isHaptic(joystick) == 1) haptic = Haptics().openFromJoystick(joystick);
    // Covers both a device without haptics and one whose haptics fail to open; the joystick is
    // closed again so that the failure leaks nothing.
    if (!haptic) {
      SDL_JoystickClose(joystick);
      return nullptr;
    }
    if (Haptics().query(haptic) & SDL_HAPTIC_GAIN) Haptics().setGain(haptic, 100);
  }
  auto* controller = new Controller;
  controller->joystick = joystick;
  controller->haptic = haptic;
  return controller;
}

// The order matters: effects need the open haptic handle, and a haptic handle opened from a
// joystick must be closed before that joystick.
void CloseController(Controller* controller) {
  if (!controller) return;
  if (controller->haptic) {
    for (int effect : controller->effects) Haptics().destroyEffect(controller->haptic, effect);
    Haptics().close(controller->haptic);
  }
  SDL_JoystickClose(controller->joystick);
  delete controller;
}

bool HasForceFeedback(const Controller* controller) { return controller && controller->haptic; }

bool ReadController(Controller* controller, JoystickState& state) {
  if (!controller) return false;
  SDL_JoystickUpdate();
  SDL_Joystick* j = controller->joystick;
  if (!SDL_JoystickGetAttached(j)) return false;
  // The state is built in a local record and copied out at the end. Clearing it first makes
  // missing axes and buttons, and the fields SDL has no source for, read as 0.
  JoystickState read;
  memset(&read, 0, sizeof read);
  int32_t* const axes[] = {&read.x,  &read.y,         &read.z,         &read.rx,         &read.ry,
                           &read.rz, &read.slider[0], &read.slider[1], &read.vSlider[0], &read.vSlider[1]};
  // Axes beyond the tenth are ignored. SDL reports an error as a negative count, and the loop then
  // does not run.
  const int axisCount = std::min(SDL_JoystickNumAxes(j), static_cast<int>(std::size(axes)));
  for (int i = 0; i < axisCount; ++i) {
    const bool ranged = i < 3;
    *axes[i] = ScaleAxis(SDL_JoystickGetAxis(j, i), ranged ? kAxisMin : 0, ranged ? kAxisMax : kFullAxisMax);
  }
  const int hatCount = std::max(SDL_JoystickNumHats(j), 0);
  for (int i = 0; i < 4; ++i) read.pov[i] = i < hatCount ? PovOfHat(SDL_JoystickGetHat(j, i)) : kPovCentred;
  const int buttonCount = std::min(SDL_JoystickNumButtons(j), static_cast<int>(std::size(read.buttons)));
  for (int i = 0; i < buttonCount; ++i) read.buttons[i] = SDL_JoystickGetButton(j, i) ? 0x80 : 0;
  state = read;
  return true;
}

std::optional<EffectType> FirstPeriodicEffect(Controller* controller) {
  if (!HasForceFeedback(controller)) return std::nullopt;
  const unsigned int offered = Haptics().query(controller->haptic);
  constexpr std::pair<unsigned int, EffectType> kOrder[] = {{SDL_HAPTIC_SINE, EffectType::Sine},
                                                            {SDL_HAPTIC_TRIANGLE, EffectType::Triangle},
                                                            {SDL_HAPTIC_SAWTOOTHUP, EffectType::SawtoothUp},
                                                            {SDL_HAPTIC_SAWTOOTHDOWN, EffectType::SawtoothDown}};
  // The table's order decides, not the device's: one offering triangle and sawtooth up yields
  // Triangle.
  for (const auto& [bit, type] : kOrder)
    if (offered & bit) return type;
  return std::nullopt;
}

EffectId CreateEffect(Controller* controller, const EffectParameters& parameters) {
  if (!HasForceFeedback(controller)) return kNoEffect;
  SDL_HapticEffect effect = ToSdlEffect(parameters);
  const int id = Haptics().newEffect(controller->haptic, &effect);
  if (id < 0) return kNoEffect;
  // Recording the id is what makes the effect usable by the other calls and lets CloseController
  // destroy it.
  controller->effects.push_back(id);
  return id;
}

bool UpdateEffect(Controller* controller, EffectId effect, const EffectParameters& parameters) {
  if (!Owns(controller, effect)) return false;
  SDL_HapticEffect data = ToSdlEffect(parameters);
  // The effect keeps its id, so the caller's handle remains valid whether or not the device
  // accepts the change.
  return Haptics().updateEffect(controller->haptic, effect, &data) == 0;
}

bool StartEffect(Controller* controller, EffectId effect) {
  return Owns(controller, effect) && Haptics().runEffect(controller->haptic, effect, 1) == 0;
}

bool StopEffect(Controller* controller, EffectId effect) {
  return Owns(controller, effect) && Haptics().stopEffect(controller->haptic, effect) == 0;
}

void DestroyEffect(Controller* controller, EffectId effect) {
  if (!Owns(controller, effect)) return;
  Haptics().destroyEffect(controller->haptic, effect);
  auto& effects = controller->effects;
  // Forgetting the id makes later calls with it fail and keeps CloseController from destroying it
  // a second time.
  effects.erase(std::remove(effects.begin(), effects.end(), effect), effects.end());
}

bool SetAutoCentre(Controller* controller, bool on) {
  if (!HasForceFeedback(controller) || !(Haptics().query(controller->haptic) & SDL_HAPTIC_AUTOCENTER)) return false;
  // SDL takes the spring's strength as 0 to 100, so the switch picks full strength or none.
  return Haptics().setAutocenter(controller->haptic, on ? 100 : 0) == 0;
}

}  // namespace platform::input
