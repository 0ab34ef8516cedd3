/*
 * Attaches a software joystick to SDL, opens it and forwards the test's axis, hat and button
 * values to the open handle. The handle stays null when attaching or opening fails, so attached()
 * is worth checking before values are set.
 */
#include "tests/support/virtual_joystick.h"

namespace testsupport {

VirtualJoystick::VirtualJoystick(const std::string& name, int axes, int buttons, int hats) : name_(name) {
  SDL_VirtualJoystickDesc desc;
  SDL_zero(desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
  desc.naxes = static_cast<Uint16>(axes);
  desc.nbuttons = static_cast<Uint16>(buttons);
  desc.nhats = static_cast<Uint16>(hats);
  desc.name = name_.c_str();
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  if (index < 0) return;
  // A device index shifts as joysticks come and go, so the stable instance id is kept, and the
  // destructor looks up the current index from it.
  id_ = SDL_JoystickGetDeviceInstanceID(index);
  handle_ = SDL_JoystickOpen(index);
}

VirtualJoystick::~VirtualJoystick() {
  if (handle_) SDL_JoystickClose(handle_);
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == id_) {
      SDL_JoystickDetachVirtual(i);
      break;
    }
  }
}

void VirtualJoystick::Axis(int axis, int16_t value) { SDL_JoystickSetVirtualAxis(handle_, axis, value); }
void VirtualJoystick::Hat(int hat, uint8_t value) { SDL_JoystickSetVirtualHat(handle_, hat, value); }
void VirtualJoystick::Button(int button, bool down) {
  SDL_JoystickSetVirtualButton(handle_, button, down ? SDL_PRESSED : SDL_RELEASED);
}

}  // namespace testsupport
