// Basic 2D drawing on the current drawing surface: clears, ink colours,
// colour values, single pixels, lines, filled and gradient boxes, circles,
// ellipses and screen-area copies.
//
// Everything is drawn on the surface that the core record names as the
// back-buffer surface: the screen's back buffer while bitmap 0 is current,
// else the current bitmap's surface. No command reports an error; a missing
// surface, a failed lock or an unsupported pixel size makes it do nothing.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace platform::gfx {
struct Device;
struct VertexBuffer;
}  // namespace platform::gfx

namespace engine::basic2d {

/// \addtogroup basic2d
/// Colours are 0xAARRGGBB (MakeColour builds one); coordinates are pixels
/// of the current drawing surface, x to the right and y down from its
/// top-left corner. Dots, lines, boxes, circles and ellipses take the ink
/// colour that SetInk sets. What falls outside the surface is not drawn.
/// Dots, circles, ellipses and GetPixelColour go through the surface's
/// lock: on a back buffer made without the lockable flag (see
/// SetDisplayMode) they do nothing.
/// @{

/// Fills the whole drawing surface with colour and puts the print cursor
/// back at the top left.
void ClearScreen(uint32_t colour);
/// Sets the ink (the colour of dots, lines, boxes, circles, ellipses and
/// text) and the background ink (behind text drawn opaque).
void SetInk(uint32_t ink, uint32_t background);
/// The opaque colour of red, green and blue, each 0..255 (only the low 8
/// bits of each are taken).
uint32_t MakeColour(int32_t red, int32_t green, int32_t blue);
/// The red part of a colour, 0..255.
int32_t GetRedComponent(uint32_t colour);
/// The green part of a colour, 0..255.
int32_t GetGreenComponent(uint32_t colour);
/// The blue part of a colour, 0..255.
int32_t GetBlueComponent(uint32_t colour);
/// Sets the pixel at (x, y) to the ink colour.
void DrawDot(int32_t x, int32_t y);
/// Sets the pixel at (x, y) to colour, leaving the ink as it is.
void DrawDotWithColour(int32_t x, int32_t y, uint32_t colour);
/// The colour of the pixel at (x, y) (a 16-bit surface's widened to 8 bits
/// a part); 0 outside the surface.
uint32_t GetPixelColour(int32_t x, int32_t y);
/// A line in the ink colour from (x1, y1) to (x2, y2).
void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
/// A box filled with the ink colour; right and bottom are exclusive, so
/// DrawBox (0, 0, 10, 10) fills 10 x 10 pixels.
void DrawBox(int32_t left, int32_t top, int32_t right, int32_t bottom);
/// A box from (x1, y1) to (x2, y2) shaded between four corner colours
/// (colour1 bottom left, colour2 top left, colour3 bottom right, colour4
/// top right), blended over what is there by the colours' alpha.
void DrawGradientBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour1, uint32_t colour2,
                     uint32_t colour3, uint32_t colour4);
/// The outline of a circle of radius pixels around (x, y), in the ink.
void DrawCircle(int32_t x, int32_t y, int32_t radius);
/// The outline of an ellipse around (x, y) with radii radiusX across and
/// radiusY down, in the ink.
void DrawEllipse(int32_t x, int32_t y, int32_t radiusX, int32_t radiusY);
/// Copies width x height pixels from (sourceX, sourceY) to (destX, destY) on
/// the drawing surface; the two areas may overlap.
void CopyScreenArea(int32_t destX, int32_t destY, int32_t width, int32_t height, int32_t sourceX, int32_t sourceY);
/// Locks the drawing surface so that the program can write its pixels
/// through GetBackBufferPointer; the drawing commands then draw through the
/// same lock. UnlockBackBuffer gives it back (before Sync).
void LockBackBuffer();
/// Gives back the lock LockBackBuffer took.
void UnlockBackBuffer();
/// The first byte of the locked surface's pixels, or null when no lock is
/// held. Valid only while the lock is held.
void* GetBackBufferPointer();
/// The bytes from one row of the locked surface to the next (0 when no lock
/// is held).
int32_t GetBackBufferPitch();
/// Takes the pixel size of the screen's format again (after a display mode
/// change); the bytes a pixel takes, 2 or 4 (0 while there is no screen
/// surface).
int32_t RefreshBackBufferFormat();

/// @}

}  // namespace engine::basic2d
