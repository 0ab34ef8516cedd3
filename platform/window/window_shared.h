// What the window layer shares with the rest of the platform layer: the SDL
// side of the windows (the graphics device and the dialogs need the SDL
// window, the input layer pumps the window system and may watch SDL's events,
// which the message queue drains). Not for the engine.
#pragma once

#include <functional>

#include "platform/window/window.h"

struct SDL_Window;
union SDL_Event;

namespace platform::window {

// The SDL window of a live window of this process, or null.
SDL_Window* SdlWindowOf(Handle window);

// How often the window's shown contents may have been lost (exposed, shown,
// resized) since it was made: a present after a change must show it whole.
uint32_t ContentsLostCount(Handle window);

// Called with every SDL event as the message queue takes it from SDL, before
// it is turned into messages (null: none).
void SetSdlEventObserver(std::function<void(const SDL_Event&)> observer);

// Lets SDL read what the window system has sent. Asking costs several system
// calls (the display connection, the joystick hot-plug monitors) and the
// engine asks in bursts (the message pump, state queries, the frame wait),
// so one pump serves every caller within two milliseconds unless forced, and
// while the display has sent nothing SDL is pumped only every tenth of a
// second. True when it pumped.
bool PumpWindowSystem(bool force);

// Sends what SDL and the libraries under it log into the trace (window
// area) instead of standard error. Called before SDL starts a subsystem.
void RouteLibraryLogs();

}  // namespace platform::window
