// X11 calls on windows that other programs made: whether one exists, the
// screen's root window, and asking the display to tell us of a window's
// size changes and exposures. Used by the window layer alone.
#pragma once

#include <cstdint>

struct SDL_Window;

namespace platform::window {

// True when the X display answers for a window of this id. A connection of
// its own is opened and closed, so that a bad id cannot disturb SDL's.
bool NativeWindowExistsOnDisplay(uint64_t id);

// The default screen's root window, 0 without an X display.
uint64_t NativeRootWindow();

// Adds structure and exposure events of the window to those this process
// receives on SDL's connection, so that SDL follows the window's size and
// reports exposures as it does for its own windows. Nothing another client
// selected changes.
bool FollowNativeWindow(SDL_Window* window);

// The X window id of an SDL window; 0 off X.
uint64_t NativeIdOf(SDL_Window* window);

}  // namespace platform::window
