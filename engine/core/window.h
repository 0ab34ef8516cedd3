// The engine window: opening and closing it with the whole engine, its
// window procedure (keyboard, characters, mouse, quit, paint, window-text
// commands), the message pump, cursors and the quit test.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine {

// Opens the engine window in mode 0..6 (see the mode table in window.cpp),
// starts the display set-up module and every other module, shows the window
// and runs the start pump. 0 when the engine started, 1 when it stopped early.
// The last argument is the window style of modes 5 and 6.
int32_t OpenDisplayWindow(int32_t mode, int32_t width, int32_t height, int32_t depth, InstanceHandle instance,
                          const char* title, int32_t ignored1, int32_t ignored2, int32_t style);
int32_t OpenDisplayWindowDefault(int32_t mode, int32_t width, int32_t height, int32_t depth, InstanceHandle instance,
                                 const char* title);
// Stops every module, frees the window's buffers, hides and minimises the
// window (it is not destroyed). Returns 0.
int32_t CloseDisplayWindow();

// The window procedure of the engine window.
intptr_t EngineWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Drains the window messages without blocking; 1 once the quit message came
// (and from then on at once).
int32_t PumpMessages();
// PumpMessages, then one frame while the display is ready and automatic sync
// is on; what PumpMessages returned.
int32_t PumpAndRender();
// True while the quit flag is clear; once it is set, posts the quit message
// and returns false.
bool CheckRunning();
// 0 arrow, 1 hourglass, 2..31 pointer images, 32 no cursor.
void SelectCursor(uint32_t cursor);

// The end-program entry: quits the pumps, tells the host and shows the exit
// prompt when one is set.
void EndProgram();
// The escape-state entry: sets the host's escape-state cell to 1.
void SetEscapeState();
// Empties the typed-character buffer.
void ClearTypedCharacters();

// Input state the window procedure keeps.
uint16_t CurrentKeyCode();
uint8_t LastTypedCharacter();
int32_t QuitFlag();

}  // namespace engine
