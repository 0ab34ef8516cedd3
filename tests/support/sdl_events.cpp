/*
 * Builds synthetic input events and puts them on SDL's own queue, where code under test meets them
 * at its next poll. A test turns a platform window handle into an SDL id with SdlWindowId, then
 * passes that id to a push function, which fills a zeroed event and sends it through Push.
 */
#include "tests/support/sdl_events.h"

#include "platform/window/window_shared.h"

namespace testsupport {

namespace {
// SDL_PushEvent gives 1 when queued, 0 when an event filter dropped it and a negative value on
// error, so a filtered event counts as not taken.
bool Push(SDL_Event event) { return SDL_PushEvent(&event) == 1; }
}  // namespace

uint32_t SdlWindowId(platform::window::Handle window) { return SDL_GetWindowID(platform::window::SdlWindowOf(window)); }

SDL_Window* SdlWindowOf(platform::window::Handle window) { return platform::window::SdlWindowOf(window); }

uint32_t ContentsLostCount(platform::window::Handle window) { return platform::window::ContentsLostCount(window); }

bool PushFocus(uint32_t windowId, bool gained) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = windowId;
  e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
  return Push(e);
}

bool PushKey(uint32_t windowId, SDL_Scancode code, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = windowId;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  // The key code and modifiers stay 0, so the code under test has to go by scancode.
  e.key.keysym.scancode = code;
  return Push(e);
}

bool PushMotion(uint32_t windowId, int32_t x, int32_t y, int32_t xrel, int32_t yrel) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = windowId;
  e.motion.x = x;
  e.motion.y = y;
  e.motion.xrel = xrel;
  e.motion.yrel = yrel;
  return Push(e);
}

bool PushButton(uint32_t windowId, uint8_t button, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = windowId;
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  return Push(e);
}

bool PushWheel(uint32_t windowId, int32_t notches, bool flipped) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = windowId;
  e.wheel.y = notches;
  e.wheel.preciseY = static_cast<float>(notches);
  e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
  return Push(e);
}

}  // namespace testsupport
