// SDL virtual joysticks for tests of the control devices: attached while
// the object lives, with their axes, hats and buttons set by the test. The
// joystick subsystem must be started first.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

namespace testsupport {

class VirtualJoystick {
 public:
  VirtualJoystick(const std::string& name, int axes, int buttons, int hats);
  ~VirtualJoystick();
  VirtualJoystick(const VirtualJoystick&) = delete;
  VirtualJoystick& operator=(const VirtualJoystick&) = delete;

  bool attached() const { return handle_ != nullptr; }
  // Values are seen from the next read of the device.
  void Axis(int axis, int16_t value);
  void Hat(int hat, uint8_t value);
  void Button(int button, bool down);

 private:
  std::string name_;
  SDL_JoystickID id_ = -1;
  SDL_Joystick* handle_ = nullptr;
};

}  // namespace testsupport
