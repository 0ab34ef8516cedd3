// Starts the display set-up module on a window of its own, the way the engine
// window's start does, for the pixel tests of the drawing modules.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/display/display_setup_module.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"

namespace testsupport {

// Sets the core record up, opens a popup window of width x height and starts
// the display set-up module on it with the first display mode (windowed,
// lockable back buffer). Returns the window, or 0 (with a test failure) when
// any step failed.
platform::window::Handle StartDisplayOnOwnWindow(int width, int height);

// The pixels of a surface as read back through a lock of its own: the 32-bit
// value, or the 16-bit value, of every pixel. Empty when it cannot be locked.
struct SurfaceImage {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
SurfaceImage ReadSurface(platform::gfx::Surface* surface);

// Narrows the device-refresh broadcast to the hooks fill puts in the table
// (tests of one module keep the others out of it); null gives every module's
// hooks again.
void SetRefreshHooks(void (*fill)(engine::display::RefreshHookTable& table));

// The display set-up module's view of the current display mode.
struct DisplayModeRecord {
  int32_t backBufferWidth = 0, backBufferHeight = 0;
  int32_t depth = 0;
  int32_t windowed = 0;
};
DisplayModeRecord CurrentDisplayMode();

}  // namespace testsupport
