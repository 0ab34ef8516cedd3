// The least a frame loop on an X display can cost here: a bare Xlib
// program that, every frame, puts an 8 x 8 image into its window, flushes,
// takes what the server sent and waits 16 ms on the connection, as the
// saver's frame does with one dot. Its processor time per frame is the
// floor under the saver's (the system calls, the sleep and the wake-up of
// this machine), which bench/present_cost.sh prints beside the saver's
// share: on a virtual machine that floor moves with the host's load.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/resource.h>

#include <cstdio>

namespace {

double ProcessorMicroseconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (static_cast<double>(u.ru_utime.tv_sec) + static_cast<double>(u.ru_stime.tv_sec)) * 1e6 +
         static_cast<double>(u.ru_utime.tv_usec) + static_cast<double>(u.ru_stime.tv_usec);
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x_frame_floor: no X display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0,
                                            static_cast<unsigned>(DisplayWidth(display, screen)),
                                            static_cast<unsigned>(DisplayHeight(display, screen)), 0, 0, 0);
  XSelectInput(display, window, ExposureMask | KeyPressMask | PointerMotionMask);
  XMapWindow(display, window);
  GC gc = XCreateGC(display, window, 0, nullptr);
  static unsigned int pixels[64];
  XImage* image = XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                               ZPixmap, 0, reinterpret_cast<char*>(pixels), 8, 8, 32, 32);
  XSync(display, False);
  constexpr int kFrames = 1200;
  const double start = ProcessorMicroseconds();
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  for (int i = 0; i < kFrames; ++i) {
    for (unsigned int& p : pixels) p = static_cast<unsigned int>(i) * 2654435761u;
    XPutImage(display, window, gc, image, 0, 0, (i * 37) % 1000, (i * 91) % 700, 8, 8);
    XFlush(display);
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
    }
    poll(&connection, 1, 16);
  }
  const double perFrame = (ProcessorMicroseconds() - start) / kFrames;
  std::printf("a bare Xlib frame loop costs %.1f us a frame: %.2f%% of a core at 60 frames a second\n", perFrame,
              perFrame * 60 / 1e4);
  image->data = nullptr;
  XDestroyImage(image);
  XFreeGC(display, gc);
  XCloseDisplay(display);
  return 0;
}
