/*
 * Asks the X server about windows by id. The existence check and the root lookup open and close a
 * connection of their own; the other two functions borrow SDL's and must leave it open.
 */
#include "platform/window/native_window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

namespace platform::window {

namespace {

// Set while one request on a private connection may fail; Xlib's error
// handler is process-wide, so it is put back at once.
bool g_requestFailed = false;

// Xlib's default handler ends the process; this one records the error and returns, and Xlib
// ignores the value.
int NoteError(Display*, XErrorEvent*) {
  g_requestFailed = true;
  return 0;
}

}  // namespace

bool NativeWindowExistsOnDisplay(uint64_t id) {
  if (id == 0) return false;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  g_requestFailed = false;
  XErrorHandler previous = XSetErrorHandler(NoteError);
  XWindowAttributes attributes;
  const Status status = XGetWindowAttributes(display, static_cast<Window>(id), &attributes);
  // Errors must arrive while NoteError is still installed, so this comes before the old handler is
  // put back.
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return status != 0 && !g_requestFailed;
}

uint64_t NativeRootWindow() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  const uint64_t root = static_cast<uint64_t>(DefaultRootWindow(display));
  XCloseDisplay(display);
  return root;
}

uint64_t NativeIdOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  // SDL checks the version set above, and the x11 member is valid only once the subsystem matches.
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return static_cast<uint64_t>(info.info.x11.window);
}

bool FollowNativeWindow(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  Display* display = info.info.x11.display;
  const Window id = info.info.x11.window;
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, id, &attributes) == 0) return false;
  // XSelectInput replaces this client's whole mask, so the bits SDL already selected are carried
  // over.
  XSelectInput(display, id, attributes.your_event_mask | StructureNotifyMask | ExposureMask);
  XFlush(display);
  return true;
}

}  // namespace platform::window
