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
/// \addtogroup display
/// The display is the engine's back buffer: GetDisplayWidth/Height give its
/// size in pixels (640 x 480 x 32 after EngineStart), GetScreenWidth/Height
/// the size of the desktop (the X screen) the window sits on. Depths are bits
/// per pixel, 16 or 32. Colours of ClearDisplay are 0..255 a part; flags are
/// 0 or 1. A mode is fitted to adapter 0's list of sizes.
/// @{

/// Makes the device again in a new mode: width x height pixels (both above
/// 0), depth 16 or 32 (0: the desktop's depth), windowed 1 or full screen 0,
/// vertex processing 0 or 64 hardware, 1, 2 or 32 software, lockable 1 for a
/// back buffer the program can lock. Only a lockable back buffer takes the
/// commands that go through its lock: with lockable 0, LockDisplayBackBuffer
/// (and LockBackBuffer), DrawDot, DrawDotWithColour, DrawCircle, DrawEllipse
/// and GetPixelColour do nothing (GetPixelColour gives 0), while lines,
/// boxes, text, images, sprites, the 3D and GetImageFromScreen work in either.
/// Adapter 0 lists the usual sizes up to the desktop's; a size it does not
/// list grows to the first listed size wider and taller (none larger than
/// the desktop fits). Once the engine has a device this is a device reset,
/// as ChangeDisplayMode is: every module lets go of what it made on the old
/// device (the images, sprites, bitmaps and 3D objects go, as after a lost
/// device), the display takes width x height as its size and the modules
/// start again on the new device. The cameras stay as the program left
/// them (position, angles, range, field of view and the current camera);
/// camera 0's view is fitted to cover the new display.
/// Returns 1 when the device exists in the new mode, else 0 and records (a
/// refused argument leaves the device and the mode as they were; a device
/// that cannot be made leaves none)
/// DisplayResolutionIllegal (1501), DisplayDepth24 (1514),
/// DisplayDepthIllegal (1502), DisplayWindowedIllegal (1503),
/// DisplayMode16Unsupported (1505) or DisplayMode32Unsupported (1507) (no
/// size fits), DisplayVertexProcessingIllegal (1508), DisplayLockableIllegal
/// (1509), or, when the device cannot be made, DisplayNoDirect3D (1510),
/// DisplayDeviceInvalidCall (1511), DisplayDeviceNotAvailable (1512) or
/// DisplayDeviceOutOfVideoMemory (1513).
int32_t SetDisplayMode(int32_t width, int32_t height, int32_t depth, int32_t windowed, int32_t vertexProcessing,
                       int32_t lockable);
/// SetDisplayMode with the arguments left out taken as full screen,
/// hardware vertex processing and no lockable back buffer (the two-argument
/// form also takes depth 16); returns and records what SetDisplayMode does.
/// So after any of these the dots, circles, ellipses, GetPixelColour and the
/// back-buffer lock do nothing (see SetDisplayMode); GetImageFromScreen
/// works.
/// @{
int32_t SetDisplayModeVariant(int32_t width, int32_t height, int32_t depth);
int32_t SetDisplayModeVariant(int32_t width, int32_t height, int32_t depth, int32_t windowed);
int32_t SetDisplayModeVariant(int32_t width, int32_t height, int32_t depth, int32_t windowed, int32_t vertexProcessing);
int32_t SetDisplayModeVariant(int32_t width, int32_t height);
/// @}

// The device (null before the first display mode) and the graphics object,
// for the drawing modules.
gfx::Device* GetDirect3DDevice();
gfx::Direct3D* GetDirect3D();

/// Clears the whole back buffer to the opaque colour red, green, blue (each
/// 0..255) and the depth buffer to far. Nothing before a device exists.
void ClearDisplay(int32_t red, int32_t green, int32_t blue);

/// The display's (back buffer's) width in pixels as the core record holds
/// it: the engine window's (640 after EngineStart), then that of the last
/// mode change that took; 0 before the engine has started. Not the
/// desktop's width: that is GetScreenWidth.
int32_t GetDisplayWidth();
/// The display's height in pixels (480 after EngineStart); see
/// GetDisplayWidth.
int32_t GetDisplayHeight();
/// The bits per pixel of the last display mode set, 16 or 32.
int32_t GetDisplayDepth();
/// 1 when the display is windowed, 0 when full screen.
int32_t GetDisplayFlag();
/// The number of display adapters (1 on this system).
int32_t GetAdapterCount();
/// The number of adapter 0's modes, each size and depth once: the indices
/// GetDisplayModeText takes are 0 to this less one.
int32_t GetDisplayModeCount();
/// Writes "W x H x D" (D 32 or 16) of adapter 0's mode index (0 up, in the
/// table of distinct sizes and depths) into text, which must hold 64
/// characters; nothing for a null text or an index out of range.
void GetDisplayModeText(int32_t index, char* text);
/// 1 when adapter 0 lists a mode of width x height pixels at depth 16 or
/// 32, else 0.
int32_t IsDisplayModeAvailable(int32_t width, int32_t height, int32_t depth);
/// Adapter 0's name as a new engine string; previous (the string this
/// returned before, or null) is freed first. Null before the engine has
/// started.
char* GetDisplayAdapterName(char* previous);
/// 1 when the device draws on the graphics hardware, 0 without a device.
int32_t IsHardwareAccelerated();

/// Sets one render state of the device (a state number of the device
/// layer) to value; nothing without a device.
void SetRenderStateValue(uint32_t state, uint32_t value);
/// Dithering on (1) or off (0).
void SetDitherState(uint32_t value);
/// The shade mode: 1 flat, 2 Gouraud (the default).
void SetShadeModeState(uint32_t value);
/// Fixed-function lighting on (1, the default) or off (0).
void SetLightingState(uint32_t value);
/// Back-face culling: 1 none (the default), 2 clockwise, 3 counter-clockwise.
void SetCullModeState(uint32_t value);
/// Specular highlights on (1) or off (0, the default).
void SetSpecularState(uint32_t value);

/// Display debugging is not offered: reports that it is disabled and
/// returns 1.
int32_t SetDisplayDebug();

/// Changes the display to width x height at depth (16 or 32) in the current
/// windowed or full-screen form: every module lets go of its device
/// resources, the device is made again (lockable, hardware vertex
/// processing), the modules take theirs back and the display is cleared to
/// black; the cameras stay as SetDisplayMode says. Records what
/// SetDisplayMode records when the mode is refused; a refused mode leaves the
/// mode in force, its size and the modules as they were.
void ResetDisplayMode(int32_t width, int32_t height, int32_t depth);
/// Resets a full-screen device into windowed presentation (the modules keep
/// their resources); nothing when windowed already or without a device.
void ResetDisplayDevice();

// ---- Window and display commands ---------------------------------------------
/// The engine window's frame: type 1 a normal framed window, 2, 3 or 4
/// borderless framed styles, any other a bare pop-up; caption 1 adds a title
/// bar, icon 1 keeps the window's icon (0 none). Applied at once.
void SetWindowLayout(int32_t type, int32_t caption, int32_t icon);
/// Asks the engine, before it starts, to draw into a window another program
/// made (an X window id; 0 for none) instead of its own: the device is made
/// on that window, whose size and place stay the other program's, and the
/// engine's own window stays hidden. False, and nothing asked, when the
/// display has no such window.
bool SetExternalDisplayWindow(int64_t nativeWindow);
/// Asks, before the engine starts, whether the renderer draws with threads of
/// its own (non-zero, the default: 3D frames draw faster) or on the engine's
/// thread alone (0: lighter for frames that change a few pixels).
void SetRendererThreads(int32_t own);
/// The X screen's root window id (for "draw on the root window"); 0 without
/// an X display.
int64_t GetDesktopRootWindow();
/// Moves the engine window's top-left corner to (x, y) on the desktop, in
/// pixels.
void SetDisplayWindowPosition(int32_t x, int32_t y);
/// Sizes the engine window's drawing area to width x height pixels; the
/// display keeps its size and is stretched to fill it.
void SetDisplayWindowSize(int32_t width, int32_t height);
/// Sets the engine window's title (null: none).
void SetDisplayWindowTitle(const char* text);
/// Hides the engine window.
void HideDisplayWindow();
/// Shows the engine window.
void ShowDisplayWindow();
/// Minimises the engine window.
void MinimiseDisplayWindow();
/// Maximises the engine window.
void MaximiseDisplayWindow();
/// Restores the engine window to its normal size and place.
void RestoreDisplayWindow();
/// Puts the display in a framed window the size of the display (changing
/// the mode back from full screen when it was).
void SetWindowedDisplay();
/// Puts the display full screen: a frameless window over the desktop's work
/// area, and the mode changed to full screen when it was windowed.
void SetFullScreenDisplay();
/// ResetDisplayMode: the display becomes width x height pixels at depth 16
/// or 32, windowed or full screen as it was.
void ChangeDisplayMode(int32_t width, int32_t height, int32_t depth);
/// ChangeDisplayMode, presenting in step with the screen's refresh when
/// vsync is 1 (any other value: at once). Returns 1 when the display is in
/// the new mode, 0 when the mode was refused (its error recorded, the mode
/// in force kept) or no device could be made.
int32_t ChangeDisplayModeVSync(int32_t width, int32_t height, int32_t depth, int32_t vsync);
/// ChangeDisplayModeVSync with a multisample type (0 none; this device
/// offers no multisampling, so others give none) and doubleWidth 1 to make
/// the back buffer twice as wide. Returns what ChangeDisplayModeVSync
/// returns.
int32_t ChangeDisplayModeFull(int32_t width, int32_t height, int32_t depth, int32_t vsync, int32_t multisampleType,
                              int32_t doubleWidth);
/// Sets the gamma ramp of red, green and blue: 255 each is the identity
/// (the default), less darkens, more brightens (entries stop at white).
void SetGamma(int32_t red, int32_t green, int32_t blue);
/// The gamma values SetGamma set last (255 each by default) into red, green
/// and blue; nothing when a pointer is null.
void GetGamma(int32_t* red, int32_t* green, int32_t* blue);
/// Frames per second, truncated: each call after a new frame began counts
/// one, and the rate is taken again once a second or more has passed (so
/// call it once a frame).
int32_t GetDisplayFrameRate();
/// Always 0: nothing marks the display as changed.
int32_t CheckDisplayChanged();
/// 1 when one of this program's windows has the title text, else 0.
int32_t DisplayWindowExists(const char* title);
/// Raises the engine window and gives it the focus.
void BringDisplayWindowToFront();
/// Lowers the engine window below the other windows.
void SendDisplayWindowToBack();
/// Raises the window of this program titled title and gives it the focus.
void BringWindowToFront(const char* title);
/// Lowers the window of this program titled title below the others.
void SendWindowToBack(const char* title);
/// The desktop's (the X screen's) width in pixels, whatever the display
/// mode; the display's own width is GetDisplayWidth.
int32_t GetScreenWidth();
/// The desktop's height in pixels; see GetScreenWidth.
int32_t GetScreenHeight();
/// Fills the checklist with adapter 0's display modes of 16 bits and up,
/// each once: values a, b, c the width, height and depth, text "WxHxD".
void ListDisplayModes();
/// Fills the checklist with the adapters' names, one a row.
void ListDisplayAdapters();
/// Locks the back buffer so that the program can write its pixels through
/// GetDisplayBackBufferPointer; nothing when locked already. Unlock it
/// before the next frame.
void LockDisplayBackBuffer();
/// Gives back the lock LockDisplayBackBuffer took.
void UnlockDisplayBackBuffer();
/// The address of the locked back buffer's first pixel, or -1 when nothing
/// is locked.
intptr_t GetDisplayBackBufferPointer();
/// The locked back buffer's width in pixels; -1 when nothing is locked.
int32_t GetDisplayBackBufferWidth();
/// The locked back buffer's height in pixels; -1 when nothing is locked.
int32_t GetDisplayBackBufferHeight();
/// The locked back buffer's bits per pixel; -1 when nothing is locked.
int32_t GetDisplayBackBufferDepth();
/// The bytes from one row of the locked back buffer to the next; -1 when
/// nothing is locked.
int32_t GetDisplayBackBufferPitch();
/// Adds the area left, top, right, bottom (display pixels, right and bottom
/// exclusive) to the list PresentRectangles presents.
void AddPresentRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);
/// Empties the list of present rectangles.
void ClearPresentRectangles();
/// Presents each listed rectangle of the back buffer on its place in the
/// window (scaled to the window's size); the device's result of the last
/// one (0 success), 0 with none listed or without a device.
int32_t PresentRectangles();

/// @}

}  // namespace engine::display
