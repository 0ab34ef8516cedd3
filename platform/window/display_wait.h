// Sleeping on the window system's connection itself.
#pragma once

struct SDL_Window;

namespace platform::window {

// Waits until the display connection of the window has something to read
// (or has events already read and queued) or the time is up: 1 woken, 0
// timed out (nothing came from the display until now), -1 when the window
// is not on an X display (the caller waits through SDL instead). One system
// call where SDL's own wait pumps the whole window system twice before it
// sleeps.
int WaitOnDisplayConnection(SDL_Window* window, int timeoutMs);

// Whether the display connection of the window has events read and queued
// or bytes waiting to be read: 1 yes, 0 no, -1 when the window is not on an
// X display. One read that finds nothing where SDL's pump makes several.
int DisplayConnectionHasInput(SDL_Window* window);

}  // namespace platform::window
