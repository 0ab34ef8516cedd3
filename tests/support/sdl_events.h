// Input events pushed onto SDL's queue the way the window system would queue
// them, for tests of the window and input layers.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "platform/window/window.h"

namespace testsupport {

// The SDL id of a platform window, the one its events carry.
uint32_t SdlWindowId(platform::window::Handle window);

// The SDL window of a platform window (null when it is not live).
SDL_Window* SdlWindowOf(platform::window::Handle window);

// The window layer's count of the times the window's shown contents may have
// been lost (exposed, shown, resized).
uint32_t ContentsLostCount(platform::window::Handle window);

// Each returns true when SDL took the event.
bool PushFocus(uint32_t windowId, bool gained);
bool PushKey(uint32_t windowId, SDL_Scancode code, bool down);
bool PushMotion(uint32_t windowId, int32_t x, int32_t y, int32_t xrel = 0, int32_t yrel = 0);
bool PushButton(uint32_t windowId, uint8_t button, bool down);
bool PushWheel(uint32_t windowId, int32_t notches, bool flipped = false);

}  // namespace testsupport
