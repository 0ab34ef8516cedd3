// The Linux desktop's screen saver runs its hacks in a window it made: named
// by "-window-id ID" (decimal or 0x hex), by "-root" (the screen's root
// window, or the virtual root that the XSCREENSAVER_WINDOW environment
// variable names), or by XSCREENSAVER_WINDOW alone. There the saver draws
// into that window and leaves ending it to the desktop's saver, which stops
// the hack with SIGTERM; key presses and mouse moves do not end it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace saver {

struct DesktopWindowRequest {
  bool asked = false;     // a switch or the environment asks for a window
  bool root = false;      // "-root" without a virtual root: the root window
  uint64_t window = 0;    // the window id given (0 with root)
  bool malformed = false; // "-window-id" with no usable number
};

// Reads the arguments (without the program's name) and the value of
// XSCREENSAVER_WINDOW (null when unset). "-window-id" wins over the
// environment, the environment over the real root. Switches may also be
// written with two dashes.
DesktopWindowRequest ReadDesktopWindowRequest(const std::vector<std::string_view>& arguments,
                                              const char* environmentWindow);

// A window id as the desktop's saver writes it: decimal, or hex after 0x.
std::optional<uint64_t> ParseWindowId(std::string_view text);

// Set by the program's entry once the engine draws into the desktop's
// window; the loop then runs until the window closes or SIGTERM comes.
void SetDrawingIntoDesktopWindow(bool drawing);
bool DrawingIntoDesktopWindow();

}  // namespace saver
