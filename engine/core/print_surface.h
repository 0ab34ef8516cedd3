// The core's print surface: text printed onto the screen, line by line.
#pragma once

#include <cstdint>

namespace engine {

// Creates the print surface for the window mode; with the display set-up
// module ready this sets the first display mode.
void CreatePrintSurface(int32_t windowMode);
void ReleasePrintSurface();
// The print entry of the core record.
void PrintEntry(const char* text);

}  // namespace engine
