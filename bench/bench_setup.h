// What the device benchmarks set up alike: the headless video driver when no
// display is there, a window with its device and back buffer, the grid mesh
// of 500 triangles with its checker texture, and the grid mesh as X text.
#pragma once

#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "bench/grid_mesh.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "platform/xfile/xmesh.h"

namespace benchsetup {

namespace gfx = platform::gfx;
namespace win = platform::window;

// Without a display the benchmarks run on the headless video driver.
inline void UseHeadlessDriverWithoutDisplay() {
  if (getenv("DISPLAY") == nullptr && getenv("WAYLAND_DISPLAY") == nullptr) setenv("SDL_VIDEODRIVER", "offscreen", 0);
}
inline const bool kHeadless = [] {
  UseHeadlessDriverWithoutDisplay();
  return true;
}();

// The frame's present parameters: the back buffer format, a depth and
// stencil buffer, no wait for the vertical blank; lockable: the back buffer
// can be locked.
inline gfx::PresentParameters FrameParameters(gfx::Format format, bool lockable) {
  gfx::PresentParameters pp;
  pp.backBufferFormat = format;
  if (lockable) pp.flags = gfx::D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  pp.enableAutoDepthStencil = 1;
  pp.autoDepthStencilFormat = gfx::D3DFMT_D24S8;
  pp.presentationInterval = gfx::D3DPRESENT_INTERVAL_IMMEDIATE;
  return pp;
}

inline win::WindowDesc PopupWindow(int width, int height) {
  win::WindowDesc desc;
  desc.style = win::WS_POPUP;
  desc.width = width;
  desc.height = height;
  return desc;
}

// A window and its device, the back buffer cleared to black and presented
// once; device stays null when either cannot be made. d3d may be made first
// (to ask the desktop's mode) and is then kept.
struct Screen {
  win::Handle window = 0;
  gfx::Direct3D* d3d = nullptr;
  gfx::Device* device = nullptr;
  gfx::Surface* backBuffer = nullptr;

  Screen() = default;
  Screen(const win::WindowDesc& desc, gfx::PresentParameters pp) { Open(desc, pp); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  bool Open(const win::WindowDesc& desc, gfx::PresentParameters pp) {
    if (d3d == nullptr) d3d = gfx::CreateDirect3D();
    window = win::CreateWindow(desc);
    if (window == 0 || d3d == nullptr) return false;
    if (d3d->CreateDevice(0, gfx::D3DDEVTYPE_HAL, window, gfx::D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device) !=
        gfx::D3D_OK) {
      device = nullptr;
      return false;
    }
    device->GetBackBuffer(0, 0, gfx::D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    device->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->Present(nullptr, nullptr, 0, nullptr);
    return true;
  }
  ~Screen() {
    if (backBuffer) backBuffer->Release();
    if (device) device->Release();
    if (d3d) d3d->Release();
    if (window) win::DestroyWindow(window);
  }
};

// The grid mesh (bench/grid_mesh.h) in the device's vertex format.
inline constexpr uint32_t kFvf = gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL | gfx::D3DFVF_TEX1;

// A 64 x 64 checker texture of 8-pixel squares with its mip levels, or null.
inline gfx::Texture* MakeCheckerTexture(gfx::Device* device) {
  gfx::Texture* texture = nullptr;
  if (device->CreateTexture(64, 64, 0, 0, gfx::D3DFMT_X8R8G8B8, gfx::D3DPOOL_MANAGED, &texture) != gfx::D3D_OK)
    return nullptr;
  gfx::LockedRect lr;
  texture->LockRect(0, &lr, nullptr, 0);
  for (int y = 0; y < 64; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch);
    for (int x = 0; x < 64; ++x) row[x] = ((x / 8 + y / 8) & 1) ? 0xFFE0A040 : 0xFF4060C0;
  }
  texture->UnlockRect(0);
  return texture;
}

// A side x side grid of positions, normals, texture coordinates and colours
// as X text.
inline std::string GridMeshText(uint32_t side) {
  namespace xf = platform::xfile;
  xf::XMeshData mesh;
  mesh.hasNormals = mesh.hasTextureCoords = mesh.hasColors = true;
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < side; ++x) {
      mesh.positions.insert(mesh.positions.end(), {x * 0.37f, y * 0.53f, (x ^ y) * 0.01f});
      mesh.normals.insert(mesh.normals.end(), {0.0f, 0.0f, 1.0f});
      mesh.textureCoords.insert(mesh.textureCoords.end(), {x / float(side), y / float(side)});
      mesh.colors.push_back(0xFF000000u | (x * 2654435761u >> 8));
      if (x + 1 < side && y + 1 < side) {
        const uint32_t v = y * side + x;
        mesh.indices.insert(mesh.indices.end(), {v, v + 1, v + side, v + 1, v + side + 1, v + side});
      }
    }
  }
  return xf::WriteXMeshText(mesh);
}

}  // namespace benchsetup
