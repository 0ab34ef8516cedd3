// The choices the saver makes at every new figure: which figure, which colour
// scheme and colour-before flag, how many dots.
#pragma once

#include <cstdint>

#include "saver/figures.h"
#include "saver/settings.h"

namespace saver {

// True when the settings allow the figure: its group is on and its own
// setting is on. Figure 20 never is.
bool FigureAllowed(const SaverSettingsData& settings, int32_t figure);
// True when the settings allow the colour scheme (1..17).
bool SchemeAllowed(const SaverSettingsData& settings, int32_t scheme);

// Draws figures (GetRandom (19) + 1) until one is allowed. With all four
// groups off, or when the settings allow no figure at all, the first draw
// ends the pick with figure 1.
int32_t PickFigure(const SaverSettingsData& settings);

// Draws a scheme (GetRandom (16) + 1) and a colour-before flag (GetRandom
// (1)) until the scheme is allowed. When the settings allow no scheme, the
// first pair ends the pick with scheme 3 (the solid colour) and its flag.
void PickScheme(const SaverSettingsData& settings, SaverState& st);

// Dots per figure minus one: MaximumDots x 1000 + 1000, in 64 bits so that
// no stored value overflows.
int64_t DotLimit(const SaverSettingsData& settings);

}  // namespace saver
