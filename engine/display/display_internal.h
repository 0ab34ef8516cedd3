// The display set-up module's state and the steps its files share; for its
// own files and its tests only, not for other modules.
#pragma once

#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"

namespace engine::display {

struct DisplaySetupState {
  gfx::Direct3D* direct3d = nullptr;
  gfx::Device* device = nullptr;
  std::unique_ptr<gfx::PresentParameters> presentParameters;
  int32_t adapterCount = 0;
  std::vector<AdapterInfo> adapters;
  uint32_t adapterOrdinal = 0;
  gfx::DisplayMode desktopMode{};
  char adapterName[256] = {};
  gfx::Format enumerationFormat = gfx::D3DFMT_UNKNOWN;
  int32_t backBufferWidth = 0, backBufferHeight = 0;
  int32_t depth = 0;
  int32_t windowed = 0;
  uint32_t behaviourFlags = 0;
  int32_t lockable = 0;
  int32_t multisampleType = 0;
  int32_t doubleWidth = 0;
  gfx::Format backBufferFormat = gfx::D3DFMT_UNKNOWN;
  gfx::Format depthStencilFormat = gfx::D3DFMT_UNKNOWN;
  int32_t swapEffect = 0;
  int32_t backBufferCount = 1;
  uint8_t autoDepthStencil = 0;
  uint32_t presentFlags = 0;
  uint8_t vsync = 1;
  int32_t modeOffsetX = 0, modeOffsetY = 0;
  WindowHandle deviceWindow = 0;
  uint8_t sceneOpen = 0;
  uint8_t modeSetBefore = 0;
  uint8_t frameCounted = 0;
  // A mode change released every module's device objects and no device has
  // been made since: the next mode set successfully gives them back.
  uint8_t modulesReleased = 0;
  // The device the modules were released from, held while they are.
  gfx::Device* retiredDevice = nullptr;

  // Window layout.
  char title[256] = {};
  uint32_t style = platform::window::WS_OVERLAPPEDWINDOW;
  int32_t showCommand = platform::window::SW_SHOWDEFAULT;
  int32_t clientWidth = 0, clientHeight = 0;
  int32_t frameWidth = 0, frameHeight = 0;
  int32_t savedFrameWidth = 0, savedFrameHeight = 0;
  platform::window::IconHandle savedIcon = 0, icon = 0;
  uint8_t measureFrame = 1;

  // Rendering into a window named in the ini file.
  char mainWindowTitle[260] = {};
  char childWindowTitle[260] = {};
  WindowHandle ownWindow = 0;
  uint8_t renderingExternally = 0;

  // The module's own lock of the back buffer.
  gfx::Surface* lockSurface = nullptr;
  void* lockBits = nullptr;
  int32_t lockWidth = 0, lockHeight = 0, lockDepth = 0, lockPitch = 0;

  int32_t gammaRed = 255, gammaGreen = 255, gammaBlue = 255;

  float frameRate = 0.0f;
  uint32_t framesCounted = 0;
  double lastRateTime = 0.0;  // seconds since the program started

  std::vector<gfx::Rect> presentRectangles;

  RefreshHookTable refreshHooks;
  // What the broadcast refills the hook table with (FillRefreshHookTable).
  void (*fillRefreshHooks)(RefreshHookTable& table) = FillRefreshHookTable;

  CoreData* core = nullptr;
  void (*allocateString)(char** slot, uint32_t size) = nullptr;
};

// The module's one state record.
DisplaySetupState& DisplayState();

// The render-target, depth-stencil and back-buffer surfaces of the core
// record: taken from the device again (and drawing sent back to the screen),
// or released together with the module's own back-buffer lock.
void AcquireRenderTargets();
void ReleaseRenderTargets();
// ResetDisplayMode with SetDisplayMode's result: 1 when the device exists in
// the new mode, 0 when the mode was refused or the device not made.
int32_t ResetToDisplayMode(int32_t width, int32_t height, int32_t depth);

// Gives the window the size the new display mode needs (step of every
// successful mode change).
void SizeWindowForMode();

// Applies the layout fields to the window: everything, or only the show
// command.
void ApplyWindowSettings(bool all, bool everywhere);

// Reads the ini file's external-window settings and looks for that window.
void ReadExternalWindowSettings(const char* path);

// The engine's host window, as the core record holds it (0 when none).
bool Embedded();

}  // namespace engine::display
