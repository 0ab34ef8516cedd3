#include "tests/support/display_fixture.h"

#include <gtest/gtest.h>

#include "engine/core/startup.h"
#include "engine/display/display_setup.h"

namespace testsupport {

platform::window::Handle StartDisplayOnOwnWindow(int width, int height) {
  namespace win = platform::window;
  namespace display = engine::display;
  engine::InitialiseCoreData();
  engine::SetErrorHandler(&engine::EngineErrorRecord());
  engine::CoreData& core = engine::Core();
  if (!win::Initialise()) {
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
  display::PassCoreData(&core, 1);
  return window;
}

}  // namespace testsupport
