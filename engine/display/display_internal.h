// Steps the display set-up module's files share; not for other modules.
#pragma once

#include "engine/display/display_setup.h"

namespace engine::display {

// The render-target, depth-stencil and back-buffer surfaces of the core
// record: taken from the device again (and drawing sent back to the screen),
// or released together with the module's own back-buffer lock.
void AcquireRenderTargets();
void ReleaseRenderTargets();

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
