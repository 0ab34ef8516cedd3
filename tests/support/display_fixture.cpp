/*
 * Brings the display module up on a popup window of the test's own, and reads surfaces and mode
 * values back. The start fills the engine's core record and then hands record and window to the
 * module. SetRefreshHooks and CurrentDisplayMode work on the module's one shared state, while
 * ReadSurface needs only the surface it is given.
 */
#include "tests/support/display_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/startup.h"
#include "engine/display/display_internal.h"
#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"

namespace testsupport {

platform::window::Handle StartDisplayOnOwnWindow(int width, int height) {
  namespace win = platform::window;
  namespace display = engine::display;
  engine::InitialiseCoreData();
  engine::SetErrorHandler(&engine::EngineErrorRecord());
  engine::CoreData& core = engine::Core();
  if (!win::Initialise()) {
    // ADD_FAILURE marks the test failed but does not stop it, so the caller must check for 0
    // before going on.
    ADD_FAILURE() << "no window system";
    return 0;
  }
  win::WindowDesc desc;
  desc.width = width;
  desc.height = height;
  desc.style = win::WS_POPUP;
  win::Handle window = win::CreateWindow(desc);
  if (window == 0) {
    ADD_FAILURE() << "no window";
    return 0;
  }
  core.window = window;
  core.windowMode = 1;
  core.windowWidth = core.displayWidth = width;
  core.windowHeight = core.displayHeight = height;
  if (display::Constructor() != 1) {
    ADD_FAILURE() << "display set-up did not start";
    return 0;
  }
  display::PassCoreData(&core, 0);
  display::SetErrorHandler(&engine::EngineErrorRecord());
  display::OverrideHWND(window);
  if (display::SetDisplayMode(width, height, 0, 1, 0, 1) != 1) {
    ADD_FAILURE() << "no first display mode";
    return 0;
  }
  // The record is passed with 0 before the first mode and with 1 only once that mode is set.
  display::PassCoreData(&core, 1);
  return window;
}

SurfaceImage ReadSurface(platform::gfx::Surface* surface) {
  namespace gfx = platform::gfx;
  SurfaceImage image;
  gfx::SurfaceDesc desc;
  if (surface == nullptr || gfx::Failed(surface->GetDesc(&desc))) return image;
  gfx::LockedRect locked;
  if (gfx::Failed(surface->LockRect(&locked, nullptr, gfx::D3DLOCK_READONLY))) return image;
  image.width = static_cast<int>(desc.width);
  image.height = static_cast<int>(desc.height);
  image.pixels.resize(static_cast<size_t>(image.width) * image.height);
  // Any format that is not 32 bits wide is read as 16-bit pixels.
  const bool wide = gfx::FormatBits(desc.format) == 32;
  for (int y = 0; y < image.height; ++y) {
    // Rows are pitch bytes apart, which can be more than the pixels of a row take up.
    const auto* row = static_cast<const uint8_t*>(locked.bits) + static_cast<size_t>(locked.pitch) * y;
    for (int x = 0; x < image.width; ++x) {
      uint32_t v = 0;
      if (wide) {
        std::memcpy(&v, row + 4 * x, 4);
      } else {
        uint16_t narrow;
        std::memcpy(&narrow, row + 2 * x, 2);
        v = narrow;
      }
      // The image is packed without the pitch: at width 4, pixel (1, 2) goes to index 9.
      image.pixels[static_cast<size_t>(y) * image.width + x] = v;
    }
  }
  surface->UnlockRect();
  return image;
}

void SetRefreshHooks(void (*fill)(engine::display::RefreshHookTable& table)) {
  // The choice stays in the shared state until the next call, so a test that narrows it passes
  // null afterwards.
  engine::display::DisplayState().fillRefreshHooks = fill ? fill : engine::display::FillRefreshHookTable;
}

DisplayModeRecord CurrentDisplayMode() {
  const engine::display::DisplaySetupState& d = engine::display::DisplayState();
  return DisplayModeRecord{d.backBufferWidth, d.backBufferHeight, d.depth, d.windowed};
}

}  // namespace testsupport
