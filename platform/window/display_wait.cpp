#include "platform/window/display_wait.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <poll.h>

namespace platform::window {

int WaitOnDisplayConnection(SDL_Window* window, int timeoutMs) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
  Display* display = info.info.x11.display;
  // Requests still buffered would never be answered while we sleep, and
  // events another caller of the connection already read sit in its queue
  // where the socket shows nothing.
  XFlush(display);
  if (XEventsQueued(display, QueuedAlready) > 0) return 1;
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  return poll(&connection, 1, timeoutMs) > 0 ? 1 : 0;
}

}  // namespace platform::window
