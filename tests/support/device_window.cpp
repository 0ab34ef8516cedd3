/*
 * Gives a test a popup window with a Direct3D-style device on it, and reads the back buffer into
 * memory. Open stores each object in its member as soon as it exists, so TearDown can release what
 * a half-finished Open left, device first and window last.
 */
#include "tests/support/device_window.h"

#include <cstring>

namespace testsupport {

namespace gfx = platform::gfx;
namespace win = platform::window;

void DeviceWindowTest::TearDown() {
  if (device_) {
    // Release returns the references still held, so a test that kept one fails here.
    EXPECT_EQ(device_->Release(), 0u);
  }
  if (d3d_) d3d_->Release();
  if (window_) win::DestroyWindow(window_);
  device_ = nullptr;
  d3d_ = nullptr;
  window_ = 0;
}

void DeviceWindowTest::Open(int width, int height, gfx::Format format, uint32_t backBufferWidth,
                            uint32_t backBufferHeight, bool depth) {
  ASSERT_TRUE(win::Initialise());
  win::WindowDesc desc;
  desc.title = "device test";
  desc.style = win::WS_POPUP;
  desc.width = width;
  desc.height = height;
  window_ = win::CreateWindow(desc);
  ASSERT_NE(window_, 0);
  d3d_ = gfx::CreateDirect3D();
  ASSERT_NE(d3d_, nullptr);
  gfx::PresentParameters pp;
  pp.backBufferWidth = backBufferWidth;
  pp.backBufferHeight = backBufferHeight;
  pp.backBufferFormat = format;
  pp.swapEffect = gfx::D3DSWAPEFFECT_COPY;
  pp.windowed = 1;
  pp.enableAutoDepthStencil = depth ? 1 : 0;
  pp.autoDepthStencilFormat = gfx::D3DFMT_D24S8;
  pp.flags = gfx::D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  pp.presentationInterval = gfx::D3DPRESENT_INTERVAL_IMMEDIATE;
  ASSERT_EQ(
      d3d_->CreateDevice(0, gfx::D3DDEVTYPE_HAL, window_, gfx::D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device_),
      gfx::D3D_OK);
  // Copied after CreateDevice, so it holds the parameters as the call left them.
  params_ = pp;
}

std::vector<uint32_t> DeviceWindowTest::BackBufferPixels(int width, int height) {
  std::vector<uint32_t> out(static_cast<size_t>(width) * height);
  gfx::Surface* s = nullptr;
  EXPECT_EQ(device_->GetBackBuffer(0, 0, gfx::D3DBACKBUFFER_TYPE_MONO, &s), gfx::D3D_OK);
  if (s == nullptr) return out;
  gfx::LockedRect lr;
  EXPECT_EQ(s->LockRect(&lr, nullptr, gfx::D3DLOCK_READONLY), gfx::D3D_OK);
  // Copied row by row because the pitch may exceed width times 4: with a width of 3, 12 bytes are
  // taken and the rest skipped.
  for (int y = 0; y < height; ++y)
    std::memcpy(&out[static_cast<size_t>(y) * width], static_cast<uint8_t*>(lr.bits) + y * lr.pitch,
                static_cast<size_t>(width) * 4);
  s->UnlockRect();
  s->Release();
  return out;
}

}  // namespace testsupport
