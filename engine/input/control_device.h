// Input module: the one joystick-class control device and its force
// feedback. The module picks one attached device (force-feedback devices
// first) when it receives the core record; every query reads the device
// afresh. Without a device the queries give the values of a cleared state.
#pragma once

#include <cstdint>

namespace engine::input {

/// \addtogroup input
/// @{

/// Selects the first attached device of that product name (any device for
/// an empty name or null), force-feedback devices first. Records
/// ControlDeviceNotFound (4001) when none can be selected.
void SetControlDevice(const char* name);
/// The selected device's product name (empty when none was ever selected).
/// Frees previous first.
char* GetControlDeviceName(char* previous);
/// Fills the checklist with one row per attached device: its product name
/// as the row's text, and value A 1 for a force-feedback device.
void ListControlDevices();

/// 1 while the stick is pushed that way, else 0.
/// @{
int32_t JoystickUp();
int32_t JoystickDown();
int32_t JoystickLeft();
int32_t JoystickRight();
/// @}
/// The stick's position on that axis, -1000..1000 (0 centred; y negative
/// up). 0 without a device.
/// @{
int32_t GetJoystickX();
int32_t GetJoystickY();
int32_t GetJoystickZ();
/// @}
/// The rotations about x, y and z and the four sliders, 0..65535.
/// @{
int32_t GetJoystickTwistX();
int32_t GetJoystickTwistY();
int32_t GetJoystickTwistZ();
int32_t GetJoystickSliderA();
int32_t GetJoystickSliderB();
int32_t GetJoystickSliderC();
int32_t GetJoystickSliderD();
/// @}
/// 1 while button 0, 1, 2 or 3 is down, else 0.
/// @{
int32_t JoystickFireA();
int32_t JoystickFireB();
int32_t JoystickFireC();
int32_t JoystickFireD();
/// @}
/// 1 while button number button (0..31) is down, else 0 (0 for any other
/// number).
int32_t JoystickButton(int32_t button);
/// Hat 0..3's direction in hundredths of a degree clockwise from up
/// (9000 right), -1 while centred; -1 for any other hat number.
int32_t GetJoystickHatAngle(int32_t hat);
/// The device's x, y or z axis as the device reports it, -1000..1000.
/// @{
int32_t GetControlDeviceX();
int32_t GetControlDeviceY();
int32_t GetControlDeviceZ();
/// @}

/// Force feedback. Each command needs a force-feedback device (else
/// NoForceFeedbackDevice, 4101), a magnitude of 0..100 percent (else
/// ForceMagnitudeInvalid, 4102), an angle of 0..360 degrees (else
/// ForceAngleInvalid, 4104) and a duration in milliseconds that is not
/// negative (else ForceDurationInvalid, 4103; 0 plays without end), tested
/// in that order. A timed force plays 50 ms longer than its duration. A
/// push of 0.1 s from behind (180), ahead (0), the right (90) or the left
/// (270).
/// @{
void PlayForceAt180(int32_t magnitude);
void PlayForceAt0(int32_t magnitude);
void PlayForceAt90(int32_t magnitude);
void PlayForceAt270(int32_t magnitude);
/// @}
/// A constant force from angle degrees (0 ahead, clockwise) for duration
/// milliseconds (the force checks above apply to this and every force
/// command below).
void PlayForceAtAngle(int32_t magnitude, int32_t angle, int32_t duration);
/// A vibration with a period of 0.05 s (fast) or 0.1 s (slow) for duration
/// milliseconds.
/// @{
void PlayPeriodicForceFast(int32_t magnitude, int32_t duration);
void PlayPeriodicForceSlow(int32_t magnitude, int32_t duration);
/// @}
/// A constant force from ahead for duration milliseconds.
void PlayConstantForce(int32_t magnitude, int32_t duration);
/// Resistance to movement along both diagonals for duration milliseconds.
void PlayDamperForce(int32_t magnitude, int32_t duration);
/// Stops every force playing (NoForceFeedbackDevice, 4101, without a
/// force-feedback device, as for the two commands below).
void StopAllForces();
/// Lets the device pull its stick back to the centre by itself.
void ForceAutoCenterOn();
/// Stops the device pulling its stick back to the centre.
void ForceAutoCenterOff();

/// @}

}  // namespace engine::input
