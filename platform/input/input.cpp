#include "platform/input/input.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/window/window_shared.h"

namespace platform::input {

struct Device {
  DeviceKind kind = DeviceKind::Keyboard;
  uint32_t windowId = 0;  // SDL id of the bound window, 0 = none
  bool acquired = false;
  int64_t moveX = 0, moveY = 0, moveZ = 0;  // mouse: movement since the previous read
};

namespace {

// What the event watch has seen. SDL calls the watch on the thread that
// queues an event; the engine reads on the window thread, so the state is
// guarded. No SDL call is made while the lock is held: SDL calls may queue
// events, and the watch then runs at once on the same thread.
struct Tracker {
  std::mutex mutex;
  int openCount = 0;
  uint8_t keys[kScanCodeCount] = {};
  // A key reads as down until at least this time (SDL ticks) after its press,
  // however soon it was released; a press no read has seen yet (tapUnread)
  // holds it from the first read that comes, however late: every read of
  // the next frame sees a tap, even on a machine too busy to read within
  // the press's own time.
  uint32_t heldUntil[kScanCodeCount] = {};
  bool tapUnread[kScanCodeCount] = {};
  uint32_t buttons = 0;      // bit 0 left, 1 right, 2 middle, 3 first extra button
  uint32_t focusWindow = 0;  // SDL id of the window with the keyboard focus
  // Last pointer position seen, in desktop coordinates, so that a window
  // moving under a still pointer is no movement.
  bool havePosition = false;
  int64_t lastX = 0, lastY = 0;
  // A warp whose own motion event has not come yet.
  bool warpPending = false;
  uint32_t warpWindow = 0;
  int32_t warpX = 0, warpY = 0;
  int32_t warpInsideX = 0, warpInsideY = 0;  // the target moved into the window
  std::vector<Device*> devices;
  // When the window system was last asked for its events (steady clock).
};

Tracker& State() {
  static Tracker tracker;
  return tracker;
}

int ButtonIndex(uint8_t sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    default: return -1;
  }
}

// The pointer starts a new count: the next motion event only sets the
// position it is counted from.
void ForgetPosition(Tracker& t) {
  t.havePosition = false;
  t.warpPending = false;
}

void UnacquireAll(Tracker& t, uint32_t unlessWindow) {
  for (Device* device : t.devices) {
    if (device->windowId == unlessWindow && unlessWindow != 0) continue;
    device->acquired = false;
    device->moveX = device->moveY = device->moveZ = 0;
  }
}

void AddMovement(Tracker& t, int64_t dx, int64_t dy, int64_t dz) {
  for (Device* device : t.devices) {
    if (device->kind != DeviceKind::Mouse || !device->acquired) continue;
    device->moveX += dx;
    device->moveY += dy;
    device->moveZ += dz;
  }
}

// Where a window's client area starts on the desktop (0, 0 for no window).
struct Origin {
  int32_t x = 0, y = 0;
};
Origin OriginOf(uint32_t windowId) {
  Origin origin;
  if (SDL_Window* window = windowId ? SDL_GetWindowFromID(windowId) : nullptr)
    SDL_GetWindowPosition(window, &origin.x, &origin.y);
  return origin;
}

void OnMotion(Tracker& t, const SDL_MouseMotionEvent& motion, Origin origin) {
  uint32_t window = motion.windowID;
  // SDL reports a warp without a window while no window has the pointer,
  // and where it moves the pointer itself it keeps it inside the window.
  if (t.warpPending && (window == t.warpWindow || window == 0) &&
      ((motion.x == t.warpX && motion.y == t.warpY) || (motion.x == t.warpInsideX && motion.y == t.warpInsideY))) {
    // The warp arriving: counting goes on from its target.
    t.warpPending = false;
  } else if (t.havePosition) {
    AddMovement(t, int64_t{motion.x} + origin.x - t.lastX, int64_t{motion.y} + origin.y - t.lastY, 0);
  }
  t.havePosition = true;
  t.lastX = int64_t{motion.x} + origin.x;
  t.lastY = int64_t{motion.y} + origin.y;
}

void OnWheel(Tracker& t, const SDL_MouseWheelEvent& wheel) {
  int64_t notches120 = wheel.preciseY != 0.0f ? std::llround(double{wheel.preciseY} * 120.0) : int64_t{wheel.y} * 120;
  if (wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches120 = -notches120;
  AddMovement(t, 0, 0, notches120);
}

// What SDL knows of the pointer when a window gains the focus: its position
// over that window, or nothing while the pointer is elsewhere.
struct PointerAtFocus {
  bool over = false;
  int64_t x = 0, y = 0;
};
PointerAtFocus PointerOver(uint32_t windowId) {
  PointerAtFocus pointer;
  SDL_Window* focus = SDL_GetMouseFocus();
  if (!focus || SDL_GetWindowID(focus) != windowId) return pointer;
  int x = 0, y = 0;
  SDL_GetMouseState(&x, &y);
  Origin origin = OriginOf(windowId);
  pointer.over = true;
  pointer.x = int64_t{x} + origin.x;
  pointer.y = int64_t{y} + origin.y;
  return pointer;
}

void OnWindowEvent(Tracker& t, const SDL_WindowEvent& window, PointerAtFocus pointer) {
  switch (window.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      t.focusWindow = window.windowID;
      UnacquireAll(t, window.windowID);
      // Movement counts on from where the pointer is now; when it is not over
      // the window, from wherever it turns up.
      ForgetPosition(t);
      if (pointer.over) {
        t.havePosition = true;
        t.lastX = pointer.x;
        t.lastY = pointer.y;
      }
      break;
    case SDL_WINDOWEVENT_LEAVE:
      // Where the pointer comes back says nothing of how far it went.
      ForgetPosition(t);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      if (t.focusWindow != window.windowID) break;
      t.focusWindow = 0;
      UnacquireAll(t, 0);
      // Keys and buttons released elsewhere are never reported to us.
      memset(t.keys, 0, sizeof t.keys);
      memset(t.heldUntil, 0, sizeof t.heldUntil);
      memset(t.tapUnread, 0, sizeof t.tapUnread);
      t.buttons = 0;
      ForgetPosition(t);
      break;
    default: break;
  }
}

int SDLCALL WatchEvent(void*, SDL_Event* event) {
  Tracker& t = State();
  switch (event->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      uint8_t code = ScanCodeOfSdlScancode(event->key.keysym.scancode);
      if (code == 0) break;
      std::lock_guard lock(t.mutex);
      bool down = event->key.state == SDL_PRESSED;
      t.keys[code] = down ? 0x80 : 0;
      if (down && !event->key.repeat) {
        t.heldUntil[code] = event->key.timestamp + kShortestPressMs;
        t.tapUnread[code] = true;
      }
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int index = ButtonIndex(event->button.button);
      if (index < 0) break;
      std::lock_guard lock(t.mutex);
      if (event->button.state == SDL_PRESSED)
        t.buttons |= 1u << index;
      else
        t.buttons &= ~(1u << index);
      break;
    }
    case SDL_MOUSEMOTION: {
      Origin origin = OriginOf(event->motion.windowID);
      std::lock_guard lock(t.mutex);
      OnMotion(t, event->motion, origin);
      break;
    }
    case SDL_MOUSEWHEEL: {
      std::lock_guard lock(t.mutex);
      OnWheel(t, event->wheel);
      break;
    }
    case SDL_WINDOWEVENT: {
      PointerAtFocus pointer;
      if (event->window.event == SDL_WINDOWEVENT_FOCUS_GAINED) pointer = PointerOver(event->window.windowID);
      std::lock_guard lock(t.mutex);
      OnWindowEvent(t, event->window, pointer);
      break;
    }
    default: break;
  }
  return 0;
}

// The state as SDL holds it when the watch starts: keys already held, the
// window that already has the focus.
void SeedFromSdl(Tracker& t) {
  int count = 0;
  const Uint8* sdlKeys = SDL_GetKeyboardState(&count);
  uint8_t keys[kScanCodeCount] = {};
  for (int i = 0; sdlKeys && i < count; ++i)
    if (sdlKeys[i]) {
      uint8_t code = ScanCodeOfSdlScancode(i);
      if (code) keys[code] = 0x80;
    }
  uint32_t sdlButtons = SDL_GetMouseState(nullptr, nullptr);
  uint32_t buttons = 0;
  for (uint8_t b : {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1})
    if (sdlButtons & SDL_BUTTON(b)) buttons |= 1u << ButtonIndex(b);
  SDL_Window* focus = SDL_GetKeyboardFocus();
  uint32_t focusId = focus ? SDL_GetWindowID(focus) : 0;

  std::lock_guard lock(t.mutex);
  memcpy(t.keys, keys, sizeof keys);
  t.buttons = buttons;
  t.focusWindow = focusId;
  ForgetPosition(t);
}

// Lets SDL queue what the window system has for us, so that the watch has
// seen everything up to now (or up to the pump of a moment ago). A warp
// whose motion did not come with this pump never will (the pointer was
// already there, or the target lay outside the window): counting goes on
// from the target. A pending warp therefore always pumps.
void Pump() {
  Tracker& t = State();
  bool warpPending = false;
  {
    std::lock_guard lock(t.mutex);
    warpPending = t.warpPending;
  }
  if (!window::PumpWindowSystem(warpPending)) return;
  uint32_t warpWindow = 0;
  {
    std::lock_guard lock(t.mutex);
    if (!t.warpPending) return;
    warpWindow = t.warpWindow;
  }
  Origin origin = OriginOf(warpWindow);
  std::lock_guard lock(t.mutex);
  if (t.warpPending) {
    t.warpPending = false;
    t.havePosition = true;
    t.lastX = int64_t{t.warpX} + origin.x;
    t.lastY = int64_t{t.warpY} + origin.y;
  }
}

}  // namespace

bool OpenInput() {
  Tracker& t = State();
  {
    std::lock_guard lock(t.mutex);
    if (t.openCount > 0) {
      ++t.openCount;
      return true;
    }
  }
  platform::window::RouteLibraryLogs();
  if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return false;
  SeedFromSdl(t);
  {
    std::lock_guard lock(t.mutex);
    t.openCount = 1;
  }
  SDL_AddEventWatch(WatchEvent, nullptr);
  return true;
}

void CloseInput() {
  Tracker& t = State();
  {
    std::lock_guard lock(t.mutex);
    if (t.openCount == 0 || --t.openCount > 0) return;
  }
  SDL_DelEventWatch(WatchEvent, nullptr);
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

Device* CreateDevice(DeviceKind kind) {
  Tracker& t = State();
  std::lock_guard lock(t.mutex);
  if (t.openCount == 0) return nullptr;
  auto* device = new Device;
  device->kind = kind;
  t.devices.push_back(device);
  return device;
}

void ReleaseDevice(Device* device) {
  if (!device) return;
  Tracker& t = State();
  std::lock_guard lock(t.mutex);
  t.devices.erase(std::remove(t.devices.begin(), t.devices.end(), device), t.devices.end());
  delete device;
}

bool SetCooperativeWindow(Device* device, window::Handle handle) {
  if (!device) return false;
  SDL_Window* sdlWindow = window::SdlWindowOf(handle);
  if (!sdlWindow) return false;
  uint32_t id = SDL_GetWindowID(sdlWindow);
  std::lock_guard lock(State().mutex);
  device->windowId = id;
  device->acquired = false;
  return true;
}

bool Acquire(Device* device) {
  if (!device) return false;
  Pump();
  Tracker& t = State();
  std::lock_guard lock(t.mutex);
  if (device->windowId == 0 || t.focusWindow != device->windowId) return false;
  if (!device->acquired) {
    device->acquired = true;
    device->moveX = device->moveY = device->moveZ = 0;
  }
  return true;
}

void Unacquire(Device* device) {
  if (!device) return;
  std::lock_guard lock(State().mutex);
  device->acquired = false;
  device->moveX = device->moveY = device->moveZ = 0;
}

bool ReadKeyboard(Device* device, uint8_t (&state)[kScanCodeCount]) {
  if (!device || device->kind != DeviceKind::Keyboard) return false;
  Pump();
  uint32_t now = SDL_GetTicks();
  Tracker& t = State();
  std::lock_guard lock(t.mutex);
  if (!device->acquired) return false;
  for (int i = 0; i < kScanCodeCount; ++i) {
    if (t.tapUnread[i]) {
      t.tapUnread[i] = false;
      if (static_cast<int32_t>(t.heldUntil[i] - now) < static_cast<int32_t>(kShortestPressMs))
        t.heldUntil[i] = now + kShortestPressMs;
    }
    bool tapped = t.heldUntil[i] != 0 && static_cast<int32_t>(t.heldUntil[i] - now) > 0;
    if (!tapped) t.heldUntil[i] = 0;
    state[i] = (t.keys[i] || tapped) ? 0x80 : 0;
  }
  return true;
}

namespace {
int32_t Clamped(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }
}  // namespace

bool ReadMouse(Device* device, MouseState& state) {
  if (!device || device->kind != DeviceKind::Mouse) return false;
  Pump();
  Tracker& t = State();
  std::lock_guard lock(t.mutex);
  if (!device->acquired) return false;
  state.x = Clamped(device->moveX);
  state.y = Clamped(device->moveY);
  state.z = Clamped(device->moveZ);
  device->moveX = device->moveY = device->moveZ = 0;
  for (int i = 0; i < 4; ++i) state.buttons[i] = (t.buttons >> i) & 1u ? 0x80 : 0;
  return true;
}

bool WarpMouse(window::Handle handle, int32_t x, int32_t y) {
  SDL_Window* sdlWindow = window::SdlWindowOf(handle);
  if (!sdlWindow) return false;
  uint32_t id = SDL_GetWindowID(sdlWindow);
  int width = 0, height = 0;
  SDL_GetWindowSize(sdlWindow, &width, &height);
  {
    Tracker& t = State();
    std::lock_guard lock(t.mutex);
    t.warpPending = true;
    t.warpWindow = id;
    t.warpX = x;
    t.warpY = y;
    t.warpInsideX = std::clamp(x, 0, std::max(width - 1, 0));
    t.warpInsideY = std::clamp(y, 0, std::max(height - 1, 0));
  }
  SDL_WarpMouseInWindow(sdlWindow, x, y);
  return true;
}

bool GrabSystemKeys(window::Handle handle, bool grab) {
  SDL_Window* sdlWindow = window::SdlWindowOf(handle);
  if (!sdlWindow) return false;
  SDL_SetWindowKeyboardGrab(sdlWindow, grab ? SDL_TRUE : SDL_FALSE);
  return (SDL_GetWindowKeyboardGrab(sdlWindow) == SDL_TRUE) == grab;
}

}  // namespace platform::input
