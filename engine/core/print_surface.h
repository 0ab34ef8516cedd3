// The core's print surface: a simple console on the engine window. Text,
// integers and floats are printed at the print cursor, which moves right or
// to the next line and scrolls the screen at the bottom; a line can be typed
// in. Once the display set-up module is ready everything is drawn through
// the display, text and basic 2D modules on the back buffer.
#pragma once

#include <cstdint>

namespace engine {

/// \addtogroup core_print
/// Printed text is drawn once onto the back buffer with DrawTextAt, in the
/// ink colour and the current text font, at the print cursor (pixels from
/// the top left; (0, 0) at first). It is not kept: a frame that clears the
/// screen (as the sprites' clear does) wipes it, and without a clear it
/// stays. A line past the bottom of the window scrolls the screen up.
/// @{

/// Creates the print surface for the window mode; with the display set-up
/// module ready this sets the first display mode.
void CreatePrintSurface(int32_t windowMode);
/// Releases the print surface (the display's device is reset).
void ReleasePrintSurface();
/// Selects the print font ("Fixedsys").
void SelectPrintFont();
/// Clears the surface (the display to black).
void ClearPrintSurface();

/// The print entry of the core record: the text, then a line break.
void PrintEntry(const char* text);
/// Prints text at the print cursor, then moves the cursor right, or to the
/// start of the next line (scrolling at the bottom) with a line break.
void Print(const char* text, bool lineBreak);

/// Clears the display to black and puts the print cursor at (0, 0).
void PrintClear();
/// Puts the print cursor at (x, y) pixels.
void SetPrintCursor(int32_t x, int32_t y);
/// Prints the number in decimal, then a line break.
void PrintInteger(int64_t value);
/// Prints the number with up to 6 significant digits (as "%g" would), then a
/// line break.
void PrintFloat(float value);
/// Prints text (null as ""), then a line break.
void PrintText(const char* text);
/// Moves the print cursor to the start of the next line.
void PrintNewLine();
/// Prints the number in decimal; the cursor moves right past it.
void PrintIntegerNoBreak(int64_t value);
/// Prints the number as PrintFloat does; the cursor moves right past it.
void PrintFloatNoBreak(float value);
/// Prints text; the cursor moves right past it.
void PrintTextNoBreak(const char* text);
/// Reads a typed line (Enter or Escape ends it, Backspace deletes) while
/// showing it at the print cursor and rendering frames; returns it as a new
/// engine string after freeing previous. Closing the window ends it too.
char* InputString(char* previous);
/// InputString read as a decimal integer (0 when the line does not start
/// with one; leading blanks and a plus sign are skipped).
int64_t InputInteger();
/// InputString read as a number with a decimal point (the C locale's form);
/// 0 when the line does not start with one.
double InputFloat();

/// @}

}  // namespace engine
