// The core's print surface: a simple console on the engine window. Text,
// integers and floats are printed at the print cursor, which moves right or
// to the next line and scrolls the screen at the bottom; a line can be typed
// in. Once the display set-up module is ready everything is drawn through
// the display, text and basic 2D modules on the back buffer.
#pragma once

#include <cstdint>

namespace engine {

// Creates the print surface for the window mode; with the display set-up
// module ready this sets the first display mode.
void CreatePrintSurface(int32_t windowMode);
void ReleasePrintSurface();
// Selects the print font ("Fixedsys").
void SelectPrintFont();
// Clears the surface (the display to black).
void ClearPrintSurface();

// The print entry of the core record: the text, then a line break.
void PrintEntry(const char* text);
// Prints text at the print cursor, then moves the cursor right, or to the
// start of the next line (scrolling at the bottom) with a line break.
void Print(const char* text, bool lineBreak);

void PrintClear();
void SetPrintCursor(int32_t x, int32_t y);
void PrintInteger(int64_t value);
void PrintFloat(float value);
void PrintText(const char* text);
void PrintNewLine();
void PrintIntegerNoBreak(int64_t value);
void PrintFloatNoBreak(float value);
void PrintTextNoBreak(const char* text);
// Reads a typed line (Enter or Escape ends it, Backspace deletes) while
// showing it at the print cursor; returns it as a new engine string after
// freeing previous.
char* InputString(char* previous);
// The typed line converted to a 64-bit integer or a double.
int64_t InputInteger();
double InputFloat();

}  // namespace engine
