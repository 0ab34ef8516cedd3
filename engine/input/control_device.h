// Input module: the one joystick-class control device and its force
// feedback. The module picks one attached device (force-feedback devices
// first) when it receives the core record; every query reads the device
// afresh. Without a device the queries give the values of a cleared state.
#pragma once

#include <cstdint>

namespace engine::input {

// ---- Selection and listing ----
// Selects the first attached device of that product name (any device for an
// empty name or null), force-feedback devices first; run-time error 4001
// when none can be selected.
void SetControlDevice(const char* name);
// The selected device's product name (empty when none was ever selected).
char* GetControlDeviceName(char* previous);
// One checklist row per attached device: its product name, and value A 1
// for a force-feedback device.
void ListControlDevices();

// ---- Queries ----
int32_t JoystickUp();
int32_t JoystickDown();
int32_t JoystickLeft();
int32_t JoystickRight();
// X, Y and Z in -1000..1000.
int32_t GetJoystickX();
int32_t GetJoystickY();
int32_t GetJoystickZ();
// The rotations and the four sliders, in 0..65535.
int32_t GetJoystickTwistX();
int32_t GetJoystickTwistY();
int32_t GetJoystickTwistZ();
int32_t GetJoystickSliderA();
int32_t GetJoystickSliderB();
int32_t GetJoystickSliderC();
int32_t GetJoystickSliderD();
// Buttons 0..3; JoystickButton takes 0..31 (0 for any other number).
int32_t JoystickFireA();
int32_t JoystickFireB();
int32_t JoystickFireC();
int32_t JoystickFireD();
int32_t JoystickButton(int32_t button);
// Hat 0..3 in hundredths of a degree clockwise from up, -1 while centred;
// -1 for any other hat number.
int32_t GetJoystickHatAngle(int32_t hat);
int32_t GetControlDeviceX();
int32_t GetControlDeviceY();
int32_t GetControlDeviceZ();

// ---- Force feedback ----
// Each needs a force-feedback device (else error 4101), a magnitude of
// 0..100 (else 4102), an angle of 0..360 (else 4104) and a duration in
// milliseconds that is not negative (else 4103; 0 plays without end), tested
// in that order.
// A push of 0.1 s from behind (180), ahead (0), the right (90) or the left
// (270).
void PlayForceAt180(int32_t magnitude);
void PlayForceAt0(int32_t magnitude);
void PlayForceAt90(int32_t magnitude);
void PlayForceAt270(int32_t magnitude);
void PlayForceAtAngle(int32_t magnitude, int32_t angle, int32_t duration);
// Vibration with a period of 0.05 s, resp. 0.1 s.
void PlayPeriodicForceFast(int32_t magnitude, int32_t duration);
void PlayPeriodicForceSlow(int32_t magnitude, int32_t duration);
void PlayConstantForce(int32_t magnitude, int32_t duration);
// Resistance to movement along both diagonals.
void PlayDamperForce(int32_t magnitude, int32_t duration);
void StopAllForces();
void ForceAutoCenterOn();
void ForceAutoCenterOff();

}  // namespace engine::input
