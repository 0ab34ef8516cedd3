#include "platform/window/display_wait.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <poll.h>

namespace platform::window {

namespace {

Display* DisplayOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  return info.info.x11.display;
}

}  // namespace

int WaitOnDisplayConnection(SDL_Window* window, int timeoutMs) {
  Display* display = DisplayOf(window);
  if (display == nullptr) return -1;
  // Requests still buffered would never be answered while we sleep, and
  // events another caller of the connection already read (waiting for a
  // reply) sit in its queues where the socket shows nothing: one call
  // flushes, reads what is there without blocking and counts the queue.
  if (XEventsQueued(display, QueuedAfterFlush) > 0) return 1;
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  return poll(&connection, 1, timeoutMs) > 0 ? 1 : 0;
}

int DisplayConnectionHasInput(SDL_Window* window) {
  Display* display = DisplayOf(window);
  if (display == nullptr) return -1;
  // Reading (without blocking) also takes the events the connection's
  // library read while it waited for a reply, which the socket no longer shows.
  return XEventsQueued(display, QueuedAfterReading) > 0 ? 1 : 0;
}

}  // namespace platform::window
