// The full-screen saver loop: one dot per pass, one frame per dot.
#pragma once

#include "saver/figures.h"
#include "saver/settings.h"

namespace saver {

// The saver's one drawing state (shared by the loop, figures and schemes).
SaverState& SaverDrawingState();

// Starts a new figure: clears the screen, reads the display size, picks the
// figure, the scheme and the solid colour, blackens the ink and runs the
// figure's start routine.
void NewFigure(const SaverSettingsData& settings, SaverState& st);

// One pass of the loop: false when the loop ends here.
bool RunSaverPass(const SaverSettingsData& settings, SaverState& st);

}  // namespace saver
