/*
 * Keeps one attached controller open and turns it into joystick queries, a checklist of the
 * attached devices and force effects. All functions share one state record. Opening the controller
 * service and selecting a device are only noted as wanted at module start; the first query or
 * command that needs them carries both out through StartPendingControlDevices. Each query then
 * polls the device, while each force command first passes ForceArgumentsValid and then plays its
 * effect in a numbered slot of its own. Replacing or closing the device destroys its effects
 * first.
 */
#include "engine/input/control_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/checklist.h"
#include "engine/core/engine_strings.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/input/control_device_internal.h"
#include "engine/system/system.h"

namespace engine::input {

namespace pin = platform::input;

namespace {

// A device pointer, its effects and the forceFeedback flag change together: Select sets the device
// and flag, ReleaseControlDevice clears all three.
ControlDeviceState g_control;

// A name longer than 259 characters is cut, so the copy is still terminated.
void CopyName(char (&dest)[260], const std::string& name) { snprintf(dest, sizeof dest, "%s", name.c_str()); }

// The selection: the device wantedIndex among the attached devices that
// match wantedName, force-feedback devices first, then any device. A device
// that cannot be opened is passed over.
bool Select() {
  ControlDeviceState& s = g_control;
  // The old device goes before the search, so a selection that fails leaves no device at all.
  ReleaseControlDevice();
  const std::vector<pin::ControllerInfo> devices = pin::ListControllers();
  for (bool forceFeedback : {true, false}) {
    // Positions restart in each pass. With a plain pad attached first and a force-feedback pad
    // second, index 0 means the second pad in the first pass, and the plain pad only if the second
    // pass is reached.
    int32_t position = 0;
    for (const pin::ControllerInfo& device : devices) {
      if (forceFeedback && !device.forceFeedback) continue;
      // With a name, the position counts the devices of that name, so that
      // any of them can be selected, not only the first device attached.
      if (s.wantedName[0] != '\0' && device.name != s.wantedName) continue;
      const int32_t at = position++;
      if (at != s.wantedIndex) continue;
      pin::Controller* controller = pin::OpenController(device.deviceIndex, forceFeedback);
      if (!controller) continue;
      if (forceFeedback) pin::SetAutoCentre(controller, false);
      s.controlDevice = controller;
      // An empty wanted name matched any device; from here on it holds the name of the device
      // found.
      CopyName(s.wantedName, device.name);
      s.wantedIndex = at;
      memcpy(s.controlDeviceName, s.wantedName, sizeof s.controlDeviceName);
      s.forceFeedback = forceFeedback ? 1 : 0;
      return true;
    }
  }
  return false;
}

// Reads the device into rawState: without a device the state is cleared; a
// failed read leaves it as it was.
void Poll() {
  ControlDeviceState& s = g_control;
  // May run Select, so the device pointer is tested only afterwards.
  StartPendingControlDevices();
  if (!s.controlDevice) {
    s.rawState = pin::JoystickState{};
    return;
  }
  pin::ReadController(s.controlDevice, s.rawState);
}

// What the joystick commands read: the state of a fresh poll.
const pin::JoystickState& Joystick() {
  // The result refers to the shared record and is overwritten by the next joystick query. The
  // GetControlDevice queries read rawState and leave this copy alone.
  Poll();
  g_control.joystickState = g_control.rawState;
  return g_control.joystickState;
}

// Only the top bit counts: 0x80 gives 1, 0x7F gives 0.
int32_t Pressed(uint8_t button) { return (button & 0x80) ? 1 : 0; }

// ---- Force feedback -----------------------------------------------------------

constexpr int32_t kMaxMagnitude = 100;
constexpr int32_t kMaxAngle = 360;

// The checks every force command makes, in the order of its arguments.
bool ForceArgumentsValid(int32_t magnitude, std::optional<int32_t> angle, std::optional<int32_t> duration,
                         const char* where = __builtin_FUNCTION()) {
  StartPendingControlDevices();
  // The flag is set only with an open device and cleared on release, so a command that passes this
  // test can use controlDevice without a null check.
  if (!g_control.forceFeedback) {
    SetRunTimeError(errors::kNoForceFeedbackDevice, where);
    return false;
  }
  if (magnitude < 0 || magnitude > kMaxMagnitude) {
    SetRunTimeError(errors::kForceMagnitudeInvalid, where);
    return false;
  }
  // An argument given as nullopt is not tested; this serves commands that take no angle or no
  // duration.
  if (angle && (*angle < 0 || *angle > kMaxAngle)) {
    SetRunTimeError(errors::kForceAngleInvalid, where);
    return false;
  }
  if (duration && *duration < 0) {
    SetRunTimeError(errors::kForceDurationInvalid, where);
    return false;
  }
  return true;
}

// Creates the slot's effect, or updates it, and starts it from its
// beginning. An update the device refuses makes the effect again. False when
// the device takes no effect.
bool Play(int slot, const pin::EffectParameters& parameters) {
  // Slots count from 1, the array from 0. Call only after ForceArgumentsValid has succeeded, as
  // the device is not tested here.
  pin::Controller* device = g_control.controlDevice;
  pin::EffectId& effect = g_control.effects[slot - 1];
  if (effect != pin::kNoEffect) {
    if (pin::UpdateEffect(device, effect, parameters)) {
      pin::StartEffect(device, effect);
      return true;
    }
    // The refused effect is destroyed before its slot is reused, otherwise its id would be lost
    // and the effect could no longer be released.
    pin::DestroyEffect(device, effect);
    effect = pin::kNoEffect;
  }
  effect = pin::CreateEffect(device, parameters);
  if (effect == pin::kNoEffect) return false;
  pin::StartEffect(device, effect);
  return true;
}

// Takes the direction in hundredths of a degree and scales the percentage by 100: magnitude 75 at
// 90 degrees becomes 7500 and 9000.
pin::EffectParameters ConstantForce(int32_t magnitude, int32_t directionHundredths, uint32_t durationUs) {
  pin::EffectParameters p;
  p.type = pin::EffectType::ConstantForce;
  p.polar = true;
  p.direction[0] = directionHundredths;
  p.durationUs = durationUs;
  p.magnitude = magnitude * 100;
  return p;
}

// Passed on as it stands, without the 50 ms that EffectDurationUs adds.
constexpr uint32_t kPushUs = 100000;

// The default for where is evaluated at the call, so an error carries the name of the public
// command, not of this helper.
void PlayPush(int slot, int32_t magnitude, int32_t directionHundredths, const char* where = __builtin_FUNCTION()) {
  if (!ForceArgumentsValid(magnitude, std::nullopt, std::nullopt, where)) return;
  Play(slot, ConstantForce(magnitude, directionHundredths, kPushUs));
}

void PlayPeriodic(int slot, int32_t magnitude, int32_t duration, uint32_t periodUs,
                  const char* where = __builtin_FUNCTION()) {
  if (!ForceArgumentsValid(magnitude, std::nullopt, duration, where)) return;
  // The device decides which periodic effect is used; one that offers none plays nothing, and no
  // error is recorded.
  std::optional<pin::EffectType> type = pin::FirstPeriodicEffect(g_control.controlDevice);
  if (!type) return;
  pin::EffectParameters p;
  p.type = *type;
  p.polar = true;
  p.durationUs = EffectDurationUs(duration);
  p.magnitude = magnitude * 100;
  p.periodUs = periodUs;
  Play(slot, p);
}

// Uses Cartesian direction components instead of an angle. The negative coefficient and saturation
// are 0, so one effect resists on its positive side only; PlayDamperForce pairs two with opposite
// signs. Magnitude 100 gives a coefficient of 5000.
pin::EffectParameters Damper(int32_t magnitude, int32_t duration, int32_t diagonal) {
  pin::EffectParameters p;
  p.type = pin::EffectType::Damper;
  p.polar = false;
  p.direction[0] = p.direction[1] = diagonal;
  p.durationUs = EffectDurationUs(duration);
  p.positiveCoefficient = magnitude * 50;
  p.negativeCoefficient = 0;
  p.positiveSaturation = pin::kNominalMax;
  p.negativeSaturation = 0;
  return p;
}

}  // namespace

// ---- Module steps ---------------------------------------------------------------

ControlDeviceState& ControlDeviceRecord() {
  StartPendingControlDevices();
  return g_control;
}

// 0 means endless, and 250 ms gives 250000 + 50000 = 300000. The sum is made in 64 bits because a
// large int32_t times 1000 overflows 32, and the upper limit stays one below kInfinite so that a
// long timed force never turns into an endless one.
uint32_t EffectDurationUs(int32_t milliseconds) {
  if (milliseconds == 0) return pin::kInfinite;
  // (ms / 1000 + 0.05) seconds in whole microseconds; the longest that is
  // not endless where it would not fit.
  const int64_t us = int64_t{milliseconds} * 1000 + 50000;
  return static_cast<uint32_t>(std::clamp<int64_t>(us, 0, pin::kInfinite - 1));
}

// Also runs when no device is open. The wanted name and the reported device name are kept, so
// GetControlDeviceName still answers with the last device selected.
void ReleaseControlDevice() {
  ControlDeviceState& s = g_control;
  // The effects belong to the device: they go with it.
  for (pin::EffectId& effect : s.effects) {
    pin::DestroyEffect(s.controlDevice, effect);
    effect = pin::kNoEffect;
  }
  pin::CloseController(s.controlDevice);
  s.controlDevice = nullptr;
  s.forceFeedback = 0;
}

// Opens nothing yet: it drops any current device and leaves the service to
// StartPendingControlDevices.
void OpenControlDevices() {
  ControlDeviceState& s = g_control;
  ReleaseControlDevice();
  s.serviceWanted = true;
}

// The device is closed before the service it came from. Clearing both pending flags keeps a later
// query from starting the module again.
void CloseControlDevices() {
  ControlDeviceState& s = g_control;
  ReleaseControlDevice();
  if (s.serviceOpen) pin::CloseControllers();
  s.serviceOpen = false;
  s.serviceWanted = false;
  s.selectionPending = false;
}

// Resets the wish to the first device of any name and postpones the selection until something
// needs the device.
void PassControlDeviceCoreData(CoreData* core) {
  ControlDeviceState& s = g_control;
  s.core = core;
  s.wantedName[0] = '\0';
  s.wantedIndex = 0;
  ReleaseControlDevice();
  s.selectionPending = true;
}

void StartPendingControlDevices() {
  ControlDeviceState& s = g_control;
  // One try for each time the module starts, as the start itself made.
  if (s.serviceWanted && !s.serviceOpen) s.serviceOpen = pin::OpenControllers();
  // Cleared whether or not the opening succeeded, so a failure is not repeated at every poll.
  s.serviceWanted = false;
  if (!s.selectionPending) return;
  // Cleared before Select for the same reason: with no device attached, later queries do not
  // search again.
  s.selectionPending = false;
  Select();
}

// ---- Selection and listing --------------------------------------------------------

void SetControlDevice(const char* name) {
  // Settles a postponed selection first; left pending, it would run at the next query and replace
  // the device chosen here.
  StartPendingControlDevices();
  snprintf(g_control.wantedName, sizeof g_control.wantedName, "%s", name ? name : "");
  g_control.wantedIndex = 0;
  if (!Select()) SetRunTimeError(errors::kControlDeviceNotFound);
}

char* GetControlDeviceName(char* previous) {
  StartPendingControlDevices();
  // previous is invalid after this call, and the caller owns the new string.
  FreeEngineString(previous);
  return NewEngineString(g_control.controlDeviceName);
}

void ListControlDevices() {
  StartPendingControlDevices();
  CoreData* core = g_control.core;
  if (!core) return;
  // The count is zeroed first, so an early return leaves an empty list rather than old rows.
  core->checklistCount = 0;
  core->checklistFlags[system::kChecklistValuesFlag] = 1;
  core->checklistFlags[system::kChecklistTextsFlag] = 1;
  if (!g_control.serviceOpen) {
    core->checklistFlags[system::kChecklistFilledFlag] = 0;
    return;
  }
  const std::vector<pin::ControllerInfo> devices = pin::ListControllers();
  size_t longest = 0;
  // Every row is given room for the longest name, so any device's name fits in any row.
  for (const pin::ControllerInfo& device : devices) longest = std::max(longest, device.name.size());
  const auto count = static_cast<uint32_t>(std::min<size_t>(devices.size(), INT32_MAX));
  for (uint32_t row = 0; row < count; ++row) EnsureChecklistCapacity(row, static_cast<uint32_t>(longest));
  int32_t rows = 0;
  for (const pin::ControllerInfo& device : devices) {
    ChecklistItem* item = ChecklistRow(rows);
    // Stops at the first row that cannot be had; rows then counts just the rows written.
    if (!item) break;
    // textSize leaves out the terminator, hence the added 1.
    if (item->text) snprintf(item->text, static_cast<size_t>(item->textSize) + 1, "%s", device.name.c_str());
    item->valueA = item->valueB = item->valueC = item->valueD = 0;
    ++rows;
  }
  core->checklistCount = rows;
  // Every row that names a force-feedback device is marked, also a row of
  // another device of the same name.
  for (const pin::ControllerInfo& device : devices) {
    if (!device.forceFeedback) continue;
    for (int32_t row = 0; row < rows; ++row) {
      ChecklistItem* item = ChecklistRow(row);
      // Matching goes by the row's text: with two devices called "Pad" of which one has force
      // feedback, both rows get value A 1.
      if (item->text && device.name == item->text) item->valueA = 1;
    }
  }
  // Set last, and also when no device is attached: an empty list counts as filled, unlike a
  // service that is not open.
  core->checklistFlags[system::kChecklistFilledFlag] = 1;
}

// ---- Queries ------------------------------------------------------------------------

int32_t JoystickUp() { return Joystick().y < 0 ? 1 : 0; }
// Any deflection counts, as there is no dead zone here; a diagonal push sets two of the four
// directions.
int32_t JoystickDown() { return Joystick().y > 0 ? 1 : 0; }
int32_t JoystickLeft() { return Joystick().x < 0 ? 1 : 0; }
int32_t JoystickRight() { return Joystick().x > 0 ? 1 : 0; }
int32_t GetJoystickX() { return Joystick().x; }
int32_t GetJoystickY() { return Joystick().y; }
int32_t GetJoystickZ() { return Joystick().z; }
int32_t GetJoystickTwistX() { return Joystick().rx; }
int32_t GetJoystickTwistY() { return Joystick().ry; }
int32_t GetJoystickTwistZ() { return Joystick().rz; }
int32_t GetJoystickSliderA() { return Joystick().slider[0]; }
int32_t GetJoystickSliderB() { return Joystick().slider[1]; }
// Sliders C and D come from vSlider, a separate array from the one behind A and B.
int32_t GetJoystickSliderC() { return Joystick().vSlider[0]; }
int32_t GetJoystickSliderD() { return Joystick().vSlider[1]; }
int32_t JoystickFireA() { return Pressed(Joystick().buttons[0]); }
int32_t JoystickFireB() { return Pressed(Joystick().buttons[1]); }
int32_t JoystickFireC() { return Pressed(Joystick().buttons[2]); }
int32_t JoystickFireD() { return Pressed(Joystick().buttons[3]); }

// The device is polled even for a number out of range; the range test guards the array access.
int32_t JoystickButton(int32_t button) {
  const pin::JoystickState& state = Joystick();
  return button >= 0 && button < 32 ? Pressed(state.buttons[button]) : 0;
}

// A hat number outside 0..3 gives the same -1 as a centred hat, so a caller cannot tell them
// apart.
int32_t GetJoystickHatAngle(int32_t hat) {
  const pin::JoystickState& state = Joystick();
  return hat >= 0 && hat < 4 ? static_cast<int32_t>(state.pov[hat]) : -1;
}

int32_t GetControlDeviceX() {
  Poll();
  return g_control.rawState.x;
}

int32_t GetControlDeviceY() {
  Poll();
  return g_control.rawState.y;
}

int32_t GetControlDeviceZ() {
  Poll();
  return g_control.rawState.z;
}

// ---- Force feedback -------------------------------------------------------------------

void PlayForceAt180(int32_t magnitude) { PlayPush(1, magnitude, 18000); }
// Each of the four pushes has its own slot: different directions can overlap, while repeating one
// restarts it.
void PlayForceAt0(int32_t magnitude) { PlayPush(2, magnitude, 0); }
void PlayForceAt90(int32_t magnitude) { PlayPush(3, magnitude, 9000); }
void PlayForceAt270(int32_t magnitude) { PlayPush(4, magnitude, 27000); }

void PlayForceAtAngle(int32_t magnitude, int32_t angle, int32_t duration) {
  if (!ForceArgumentsValid(magnitude, angle, duration)) return;
  // Whole degrees become hundredths: 45 gives 4500, and 360 gives 36000.
  Play(5, ConstantForce(magnitude, angle * 100, EffectDurationUs(duration)));
}

// The period is in microseconds: 50000 is 20 cycles a second. Fast and slow use separate slots, so
// starting one does not replace the other.
void PlayPeriodicForceFast(int32_t magnitude, int32_t duration) { PlayPeriodic(6, magnitude, duration, 50000); }

void PlayConstantForce(int32_t magnitude, int32_t duration) {
  if (!ForceArgumentsValid(magnitude, std::nullopt, duration)) return;
  // Slot 7 keeps this force independent of PlayForceAtAngle's slot 5.
  Play(7, ConstantForce(magnitude, 0, EffectDurationUs(duration)));
}

void PlayPeriodicForceSlow(int32_t magnitude, int32_t duration) { PlayPeriodic(8, magnitude, duration, 100000); }

void PlayDamperForce(int32_t magnitude, int32_t duration) {
  if (!ForceArgumentsValid(magnitude, std::nullopt, duration)) return;
  // The second half is played only if the device accepted the first.
  if (Play(9, Damper(magnitude, duration, 1))) Play(10, Damper(magnitude, duration, -1));
}

void StopAllForces() {
  // Magnitude 0 is valid, so only the force-feedback device is really tested.
  if (!ForceArgumentsValid(0, std::nullopt, std::nullopt)) return;
  // Effects are stopped but stay in their slots, where Play can update and restart them.
  for (pin::EffectId effect : g_control.effects)
    if (effect != pin::kNoEffect) pin::StopEffect(g_control.controlDevice, effect);
}

// Lasts until a force-feedback device is next selected, since Select turns centring off.
void ForceAutoCenterOn() {
  if (ForceArgumentsValid(0, std::nullopt, std::nullopt)) pin::SetAutoCentre(g_control.controlDevice, true);
}

void ForceAutoCenterOff() {
  if (ForceArgumentsValid(0, std::nullopt, std::nullopt)) pin::SetAutoCentre(g_control.controlDevice, false);
}

}  // namespace engine::input
