// The screen saver: its entry once the engine has started, its modes and the
// full-screen loop.
#pragma once

#include <cstdint>

#include "saver/settings.h"

namespace saver {

// Reads the settings and the command line, then runs the chosen mode:
// the settings dialog, the password change, preview (nothing), or the saver.
// Returns the program's exit code: 1 when the dialog's OK could not store
// the settings, else 0.
int32_t SaverMain();

// There is no password provider on this system: writes the provider's
// failure text to the debug output and returns.
void ChangeSaverPassword(intptr_t parentWindow);
// There is no preview tool on this system: writes the launcher's failure
// text to the debug output and returns 0 (no window).
intptr_t LaunchPreviewTool();

// The full-screen saver: draws figure after figure until the user ends it or
// the window closes.
void RunSaverLoop(SaverSettingsData& settings);

}  // namespace saver
