// Input module: keyboard and mouse, read afresh at every query; the
// clipboard, registry and typed-text commands.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::input {

// Keyboard. Scan codes are DirectInput's (Escape 1, Return 28, Space 57, the
// arrows 200, 203, 205, 208, ...). Each of the eight tests that returns 1
// clears the whole key state first; GetKeyState and GetScanCode never do.
int32_t IsUpKeyPressed();
int32_t IsDownKeyPressed();
int32_t IsLeftKeyPressed();
int32_t IsRightKeyPressed();
int32_t IsControlKeyPressed();
int32_t IsShiftKeyPressed();
int32_t IsSpaceKeyPressed();
int32_t IsEscapeKeyPressed();
int32_t IsReturnKeyPressed();
// 1 while the key is down; 0 for a scan code outside 0..255.
int32_t GetKeyState(int32_t scanCode);
// The lowest scan code whose key is down; 0 when none is.
int32_t GetScanCode();

// Mouse. The position comes from the core record (the window procedure);
// every command but the cursor commands first reads the mouse and adds its
// movement to the three movement totals.
int32_t GetMouseX();
int32_t GetMouseY();
// The wheel position: every wheel movement since PassCoreData (120 a notch).
int32_t GetMouseZ();
// Bits 0..3: buttons left, right, middle and the first extra button.
int32_t GetMouseClick();
// The movement total of that axis since this command last returned it.
int32_t GetMouseMoveX();
int32_t GetMouseMoveY();
int32_t GetMouseMoveZ();
void HideMouse();
void ShowMouse();
// Moves the pointer to (x, y) in display coordinates (the window size of the
// core record).
void PositionMouse(int32_t x, int32_t y);
// Selects cursor n through the core record's cursor callback.
void ChangeMouse(int32_t cursor);

// Clipboard: 1 when the text was put there.
int32_t SetClipboardText(const char* text);
// The clipboard's text (in a block 2 bytes longer than it, zero-filled), or
// null when it holds none. The string commands free the caller's previous
// string (null for none) first.
char* GetClipboardText(char* previous);

// Values below the machine root of the registry, at a key path and value
// name given by the caller; a path or name longer than 254 characters makes
// the command do nothing (a read gives 0 or an empty string).
void WriteRegistryDword(const char* keyPath, const char* valueName, int32_t value);
int32_t ReadRegistryDword(const char* keyPath, const char* valueName);
// At most 255 characters of text are stored.
void WriteRegistryString(const char* keyPath, const char* valueName, const char* text);
// The string value, or an empty string (also for a value of 255 bytes or
// more, or one that is not a string).
char* ReadRegistryString(char* previous, const char* keyPath, const char* valueName);

// The text typed into the engine window.
void ClearTypedText();
// A copy of it, or null while nothing was ever typed.
char* GetTypedText(char* previous);

}  // namespace engine::input
