// The display set-up module's entries for the core and the other modules: its
// protocol (construct, the error and core records, destroy, device refresh), the scene and present entries of every
// frame. The commands are in the module's command header.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"
#include "engine/display/display_setup.h"

namespace engine::display {

// The modules' device-refresh entries, called 0 (release) then 1 (re-create).
using RefreshHook = void (*)(int32_t mode);

inline constexpr int kRefreshHookPlaces = 26;

struct RefreshHookTable {
  RefreshHook places[kRefreshHookPlaces] = {};
};

// Fills the table with every module's RefreshD3D in the broadcast order
// (text, basic 2D, sprites, image, input, system, memory blocks, bitmap,
// animation, multiplayer, 3D objects, camera, terrain grid, light, particles,
// vectors, sound, music); the remaining places stay empty.
void FillRefreshHookTable(RefreshHookTable& table);

// ---- Module entries ----------------------------------------------------------
// Creates the graphics object and the adapter table; 1 on success.
uint8_t Constructor();

void Destructor();

void SetErrorHandler(ErrorHandlerData* record);

// Mode 0 at window open, 1 as the first step of the first start chain.
void PassCoreData(CoreData* core, int32_t mode);

// The refresh broadcast: release (0) or re-create (1) every module's device
// objects, in the order of the hook table.
void RefreshD3D(int32_t mode);

void BeginDisplayScene();

void EndDisplayScene();

void OverrideHWND(WindowHandle window);

// 1 while the device draws into another program's window (the engine's own
// window is then never shown).
uint8_t RendersExternally();

// The first depth-stencil format, of the 28 candidates in their fixed order,
// that the adapter accepts with the given adapter and render-target format;
// D3DFMT_UNKNOWN when none does. The display mode and the bitmaps use it.
gfx::Format FindDepthStencilFormat(gfx::Direct3D* direct3d, gfx::Format format);

// ---- Present and device loss -------------------------------------------------
// Presents the back buffer to the window's client area; a lost device is
// tested (and reset when it can be) at once.
void PresentDisplay();

void CheckDeviceState();

}  // namespace engine::display
