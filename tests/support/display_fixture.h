// Starts the display set-up module on a window of its own, the way the engine
// window's start does, for the pixel tests of the drawing modules.
#pragma once

#include "platform/window/window.h"

namespace testsupport {

// Sets the core record up, opens a popup window of width x height and starts
// the display set-up module on it with the first display mode (windowed,
// lockable back buffer). Returns the window, or 0 (with a test failure) when
// any step failed.
platform::window::Handle StartDisplayOnOwnWindow(int width, int height);

}  // namespace testsupport
