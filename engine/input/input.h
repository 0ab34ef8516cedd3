// Input module: keyboard and mouse, read afresh at every query; the
// clipboard, registry and typed-text commands.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::input {

/// \addtogroup input
/// Keys are named by their keyboard scan codes, the same on every layout
/// (Escape 1, the digits 2..11, Return 28, Space 57, Up 200, Left 203,
/// Right 205, Down 208, ...). The keyboard and the mouse are read afresh
/// at every query. Mouse positions are in display coordinates: the pixels
/// of the display size the program set, whatever size the window has.
/// @{

/// 1 while that key is down, else 0 (Control and Shift: either one of the
/// pair).
/// @{
int32_t IsUpKeyPressed();
int32_t IsDownKeyPressed();
int32_t IsLeftKeyPressed();
int32_t IsRightKeyPressed();
int32_t IsControlKeyPressed();
int32_t IsShiftKeyPressed();
int32_t IsSpaceKeyPressed();
int32_t IsEscapeKeyPressed();
int32_t IsReturnKeyPressed();
/// @}
/// 1 while the key of that scan code is down, else 0 (0 for a scan code
/// outside 0..255).
int32_t GetKeyState(int32_t scanCode);
/// The lowest scan code whose key is down; 0 when none is.
int32_t GetScanCode();

/// The pointer's x in display coordinates.
int32_t GetMouseX();
/// The pointer's y in display coordinates.
int32_t GetMouseY();
/// The wheel position: every wheel movement since the engine started (120
/// a notch, positive away from the user).
int32_t GetMouseZ();
/// The buttons down, as bits: 1 left, 2 right, 4 middle, 8 the first extra
/// button.
int32_t GetMouseClick();
/// The movement along that axis (x, y, or the wheel for z) since the same
/// command last returned it, in the mouse's own units.
/// @{
int32_t GetMouseMoveX();
int32_t GetMouseMoveY();
int32_t GetMouseMoveZ();
/// @}
/// Hides the mouse pointer over the engine window.
void HideMouse();
/// Shows the mouse pointer again.
void ShowMouse();
/// Moves the pointer to (x, y) in display coordinates.
void PositionMouse(int32_t x, int32_t y);
/// Selects pointer shape number cursor, 0..31: 0 the arrow (arrow.cur
/// beside the program, else the system's), 1 the hourglass (hourglass.cur,
/// else the system's), 2..31 the files pointer2.cur .. pointer31.cur; 32
/// selects no shape. A number without a shape changes nothing.
void ChangeMouse(int32_t cursor);

/// Puts the text on the clipboard; 1 when it was put there, else 0.
int32_t SetClipboardText(const char* text);
/// The clipboard's text, or null when it holds none. Like every command
/// that returns a string, it first frees the string the program passes
/// back as previous (null for none).
char* GetClipboardText(char* previous);

/// Stores a DWORD value under the settings store's machine root, at the
/// key path and value name (the key made when missing). A path or name
/// longer than 254 characters stores nothing.
void WriteRegistryDword(const char* keyPath, const char* valueName, int32_t value);
/// The DWORD value at the key path and value name under the machine root,
/// or 0 when there is none (or a path or name is longer than 254
/// characters).
int32_t ReadRegistryDword(const char* keyPath, const char* valueName);
/// Stores text as a string value under the settings store's machine root,
/// at the key path and value name (the key made when missing). A text longer
/// than 253 characters (which ReadRegistryString could not give back) stores
/// nothing, and neither does a path or name longer than 254 characters.
void WriteRegistryString(const char* keyPath, const char* valueName, const char* text);
/// The string value at the key path and value name under the machine root,
/// or an empty string (also for a value of 254 characters or more, one that
/// is not a string, or a path or name longer than 254 characters). Frees
/// previous first.
char* ReadRegistryString(char* previous, const char* keyPath, const char* valueName);

/// Forgets the text typed into the engine window so far.
void ClearTypedText();
/// A copy of the text typed into the engine window since it was last
/// cleared, or null while nothing was ever typed. Frees previous first.
char* GetTypedText(char* previous);

/// @}

}  // namespace engine::input
