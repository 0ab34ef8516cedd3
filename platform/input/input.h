// Keyboard and mouse as devices that are read on demand: a 256-byte key state
// by DirectInput scan code (a key is down when bit 7 of its byte is set), and
// a mouse state with the movement since the device's previous read, the
// wheel and four buttons.
//
// Devices are bound to one window of this process, non-exclusive and
// foreground-only: while that window lacks the keyboard focus a device cannot
// be acquired and reads report nothing; losing the focus unacquires it.
//
// Backed by SDL2 through an event watch: every keyboard, mouse and focus
// event SDL produces passes the watch when it is queued, whether it comes
// from the window system or from SDL_PushEvent, and whether or not the window
// layer has drained it yet. Each read first pumps SDL's events, so the state
// it reports is the state of that moment. Movement is taken from the pointer
// positions the events carry, in desktop coordinates (a window moving under a
// still pointer is no movement); a warp, a focus change and the pointer
// leaving the window start the count afresh, so none shows up as movement.
#pragma once

#include <cstdint>

#include "platform/window/window.h"

namespace platform::input {

// DirectInput scan codes: the set-1 make code, with 0x80 added for keys that
// send the E0 prefix.
inline constexpr int kScanCodeCount = 256;
namespace scan {
inline constexpr uint8_t Escape = 1, Return = 28, LeftControl = 29, A = 30, LeftShift = 42, RightShift = 54, Space = 57,
                         RightControl = 157, Up = 200, Left = 203, Right = 205, Down = 208;
}

// The scan code of an SDL key (an SDL_Scancode value); 0 for a key that has
// none.
uint8_t ScanCodeOfSdlScancode(int sdlScancode);

// Starts SDL's event subsystem and the event watch; counted, so every
// successful OpenInput needs one CloseInput. False when SDL cannot start.
bool OpenInput();
void CloseInput();

enum class DeviceKind { Keyboard, Mouse };
struct Device;

// A new device of the kind (null when input is not open). Release it with
// ReleaseDevice, which also unacquires it.
Device* CreateDevice(DeviceKind kind);
void ReleaseDevice(Device* device);

// Binds the device to a window of this process, foreground-only. False for a
// handle that is no live window.
bool SetCooperativeWindow(Device* device, window::Handle window);
// False while the bound window lacks the keyboard focus (or none is bound).
// Acquiring a mouse starts its movement count afresh.
bool Acquire(Device* device);
void Unacquire(Device* device);

// The shortest time a key press lasts for the readers: a tap sent by a program
// (press and release at once) is seen like a brisk human press, counted from
// the first read after the press when that comes later.
inline constexpr uint32_t kShortestPressMs = 50;

// The key state of this moment (0x80 for a key that is down, else 0). A key
// reads as down for at least 50 ms after its press, so a tap whose press and
// release fall between two reads is not missed. False,
// with state untouched, when the device is not a keyboard or not acquired.
bool ReadKeyboard(Device* device, uint8_t (&state)[kScanCodeCount]);

struct MouseState {
  int32_t x = 0, y = 0;     // pointer movement since the previous read of the device, in pixels
  int32_t z = 0;            // wheel movement since then, 120 a notch (positive away from the user)
  uint8_t buttons[4] = {};  // left, right, middle, first extra button: 0x80 while down
};
// False, with state untouched, when the device is not a mouse or not
// acquired.
bool ReadMouse(Device* device, MouseState& state);

// Moves the pointer to (x, y) in the window's client coordinates. The motion
// this causes is not counted as movement by any mouse device.
bool WarpMouse(window::Handle window, int32_t x, int32_t y);

// Routes the desktop's system key combinations to the window (while it has
// the focus) instead of the desktop, or gives them back. True when the
// window now holds the keyboard grab, resp. no longer holds it.
bool GrabSystemKeys(window::Handle window, bool grab);

}  // namespace platform::input
