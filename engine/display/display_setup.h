// Display set-up module: the one graphics object and device of the process,
// its adapters and display modes, the first and every later display mode,
// present and device loss with the refresh broadcast to every module, and
// the engine window's layout, gamma and display queries.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/core_data.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"

namespace engine::display {

namespace gfx = platform::gfx;

// One adapter as the module enumerated it at construction.
struct AdapterInfo {
  char description[256] = {};
  gfx::Caps caps{};
  gfx::AdapterIdentifier identifier{};
  gfx::DisplayMode currentMode{};
  // Distinct modes over the six enumeration formats; modeCount of them are in use.
  std::vector<gfx::DisplayMode> modes;
  int32_t modeCount = 0;
};

// Bits per pixel of a format, as mode checks compare them (0 for formats
// such as A2R10G10B10 that count as no depth): the device layer's one table.
int32_t FormatBits(gfx::Format format);

// ---- Display modes and the device ------------------------------------------
// width, height, depth (0, 16 or 32), windowed (0/1), vertex processing (0,
// 1, 2, 32 or 64), lockable back buffer (0/1). 1 when the device exists in
// the new mode.
int32_t SetDisplayMode(int32_t width, int32_t height, int32_t depth, int32_t windowed, int32_t vertexProcessing,
                       int32_t lockable);
// Shorter forms: full screen, hardware vertex processing, not lockable ...
int32_t SetDisplayModeVariant(int32_t width, int32_t height, int32_t depth);
// ... windowed as given ...
int32_t SetDisplayModeVariant(int32_t width, int32_t height, int32_t depth, int32_t windowed);
// ... vertex processing as given ...
int32_t SetDisplayModeVariant(int32_t width, int32_t height, int32_t depth, int32_t windowed, int32_t vertexProcessing);
// ... and 16-bit full screen.
int32_t SetDisplayModeVariant(int32_t width, int32_t height);

gfx::Device* GetDirect3DDevice();
gfx::Direct3D* GetDirect3D();

void ClearDisplay(int32_t red, int32_t green, int32_t blue);

int32_t GetDisplayWidth();
int32_t GetDisplayHeight();
int32_t GetDisplayDepth();
int32_t GetDisplayFlag();
int32_t GetAdapterCount();
int32_t GetDisplayModeCount();
// Writes "W x H x D" of adapter 0's mode index into text (nothing for a null
// buffer or an index out of range); text must hold 64 characters.
void GetDisplayModeText(int32_t index, char* text);
int32_t IsDisplayModeAvailable(int32_t width, int32_t height, int32_t depth);
// The adapter's name as a new engine string; previous is freed first.
char* GetDisplayAdapterName(char* previous);
int32_t IsHardwareAccelerated();

void SetRenderStateValue(uint32_t state, uint32_t value);
void SetDitherState(uint32_t value);
void SetShadeModeState(uint32_t value);
void SetLightingState(uint32_t value);
void SetCullModeState(uint32_t value);
void SetSpecularState(uint32_t value);

int32_t SetDisplayDebug();

// The mode change wrapped in the refresh broadcast.
void ResetDisplayMode(int32_t width, int32_t height, int32_t depth);
// Resets a full-screen device into windowed presentation (no broadcast).
void ResetDisplayDevice();

// ---- Window and display commands ---------------------------------------------
void SetWindowLayout(int32_t type, int32_t caption, int32_t icon);
// Asks the engine, before it starts, to draw into a window another program
// made (an X window id; 0 for none) instead of its own: the device is made
// on that window, whose size and place stay the other program's, and the
// engine's own window stays hidden. False, and nothing asked, when the
// display has no such window.
bool SetExternalDisplayWindow(int64_t nativeWindow);
// Asks, before the engine starts, whether the renderer draws with threads of
// its own (non-zero, the default: 3D frames draw faster) or on the engine's
// thread alone (0: lighter for frames that change a few pixels).
void SetRendererThreads(int32_t own);
// The X screen's root window id (for "draw on the root window"); 0 without
// an X display.
int64_t GetDesktopRootWindow();
void SetDisplayWindowPosition(int32_t x, int32_t y);
void SetDisplayWindowSize(int32_t width, int32_t height);
void SetDisplayWindowTitle(const char* text);
void HideDisplayWindow();
void ShowDisplayWindow();
void MinimiseDisplayWindow();
void MaximiseDisplayWindow();
void RestoreDisplayWindow();
void SetWindowedDisplay();
void SetFullScreenDisplay();
void ChangeDisplayMode(int32_t width, int32_t height, int32_t depth);
int32_t ChangeDisplayModeVSync(int32_t width, int32_t height, int32_t depth, int32_t vsync);
int32_t ChangeDisplayModeFull(int32_t width, int32_t height, int32_t depth, int32_t vsync, int32_t multisampleType,
                              int32_t doubleWidth);
void SetGamma(int32_t red, int32_t green, int32_t blue);
void GetGamma(int32_t* red, int32_t* green, int32_t* blue);
int32_t GetDisplayFrameRate();
int32_t CheckDisplayChanged();
int32_t DisplayWindowExists(const char* title);
void BringDisplayWindowToFront();
void SendDisplayWindowToBack();
void BringWindowToFront(const char* title);
void SendWindowToBack(const char* title);
int32_t GetScreenWidth();
int32_t GetScreenHeight();
void ListDisplayModes();
void ListDisplayAdapters();
void LockDisplayBackBuffer();
void UnlockDisplayBackBuffer();
// The first pixel of the lock, or -1 when nothing is locked.
intptr_t GetDisplayBackBufferPointer();
int32_t GetDisplayBackBufferWidth();
int32_t GetDisplayBackBufferHeight();
int32_t GetDisplayBackBufferDepth();
int32_t GetDisplayBackBufferPitch();
void AddPresentRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);
void ClearPresentRectangles();
int32_t PresentRectangles();

}  // namespace engine::display
