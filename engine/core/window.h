// The engine window: opening and closing it with the whole engine, its
// window procedure (keyboard, characters, mouse, quit, paint, window-text
// commands), the message pump, cursors and the quit test.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine {

/// \addtogroup core_startup
/// @{

/// Opens the engine window with a display of width x height pixels at depth
/// bits (16 or 32), starts every module, shows the window and renders
/// frames until it is on screen (100 ms at most). Modes: 0 a hidden window,
/// 1 a framed window centred on the desktop, 2 a frameless window the size
/// of the desktop's work area, 3 and 4 frameless the desktop's size, 5 and
/// 6 the given window style, shown or hidden. title null gives "Zorbo
/// Application". Opened over a running engine, it stops that engine first,
/// as a close does. The start begins with no error pending (the program's
/// last error is cleared, as EngineStart clears it), so that only an error
/// of the start itself stops it early. 0 when the engine started, 1 when it
/// stopped early.
int32_t OpenDisplayWindow(int32_t mode, int32_t width, int32_t height, int32_t depth, InstanceHandle instance,
                          const char* title, int32_t ignored1, int32_t ignored2, int32_t style);
/// OpenDisplayWindow with no window style of its own.
int32_t OpenDisplayWindowDefault(int32_t mode, int32_t width, int32_t height, int32_t depth, InstanceHandle instance,
                                 const char* title);
/// Stops every module, frees the window's buffers and destroys the engine
/// window (a host's window the engine drew into is only hidden and
/// minimised), so that the next EngineStart opens the one window. Returns 0.
int32_t CloseDisplayWindow();

/// The window procedure of the engine window: keys, typed characters, the
/// mouse, closing and painting.
intptr_t EngineWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

/// @}

/// \addtogroup core_frame
/// @{

/// Handles the window messages waiting, without blocking; 1 once the quit
/// message came (and from then on at once), else 0.
int32_t PumpMessages();
/// PumpMessages, then one frame while the display is ready and automatic
/// sync is on; what PumpMessages returned.
int32_t PumpAndRender();
/// True while the program should go on; false once the window was closed
/// or Escape pressed (while Escape ends the program), and the quit message
/// is posted. The main loop's test: `while (CheckRunning()) { ...; Sync(); }`.
bool CheckRunning();

/// @}

/// \addtogroup core_startup
/// @{

/// Selects the mouse pointer over the window: 0 the arrow, 1 the
/// hourglass, 2..31 the pointer images (pointerN.cur files, read at
/// start-up); the pointer is set at once and again on every mouse move. A
/// slot without an image hides the pointer at once; 32 hides it from the
/// next mouse move over the window. Other numbers change nothing.
void SelectCursor(uint32_t cursor);

/// Ends the program's engine loop: PumpMessages reports the quit from now on,
/// the host is told, and the exit prompt shows when one is set.
void EndProgram();
/// Sets the host's escape-state cell to 1, as Escape does.
void SetEscapeState();
/// Empties the buffer of typed characters.
void ClearTypedCharacters();

// Input state the window procedure keeps.
/// The virtual key code of the key pressed last while it is held (the
/// window layer's VK_ numbers, 27 for Escape), 0 once it is let go.
uint16_t CurrentKeyCode();
/// The last character typed, while its key is held; 0 after it is let go.
uint8_t LastTypedCharacter();
/// 1 once the window was closed or Escape ended the program, else 0.
int32_t QuitFlag();

/// @}

}  // namespace engine
