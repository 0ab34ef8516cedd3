#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/window/window.h"

namespace testsupport {

// A test with a window of its own and a device on it: a lockable back
// buffer of the window's size (or of the size given), immediate presents,
// D24S8 depth. The device must be fully released by the end of the test.
class DeviceWindowTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // Opens the window of width x height and the device; a failure ends the
  // test (check with ASSERT_NO_FATAL_FAILURE where it matters).
  void Open(int width, int height, platform::gfx::Format format = platform::gfx::D3DFMT_X8R8G8B8,
            uint32_t backBufferWidth = 0, uint32_t backBufferHeight = 0, bool depth = true);

  // The top-left width x height pixels of the back buffer, row by row.
  std::vector<uint32_t> BackBufferPixels(int width, int height);

  platform::window::Handle window_ = 0;
  platform::gfx::Direct3D* d3d_ = nullptr;
  platform::gfx::Device* device_ = nullptr;
  platform::gfx::PresentParameters params_;
};

}  // namespace testsupport
