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

// Commands. Colours are 0xAARRGGBB; coordinates are pixels, x to the right,
// y down.
void ClearScreen(uint32_t colour);
void SetInk(uint32_t ink, uint32_t background);
uint32_t MakeColour(int32_t red, int32_t green, int32_t blue);
int32_t GetRedComponent(uint32_t colour);
int32_t GetGreenComponent(uint32_t colour);
int32_t GetBlueComponent(uint32_t colour);
void DrawDot(int32_t x, int32_t y);
void DrawDotWithColour(int32_t x, int32_t y, uint32_t colour);
uint32_t GetPixelColour(int32_t x, int32_t y);
void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Right and bottom are exclusive.
void DrawBox(int32_t left, int32_t top, int32_t right, int32_t bottom);
void DrawGradientBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour1, uint32_t colour2,
                     uint32_t colour3, uint32_t colour4);
void DrawCircle(int32_t x, int32_t y, int32_t radius);
void DrawEllipse(int32_t x, int32_t y, int32_t radiusX, int32_t radiusY);
void CopyScreenArea(int32_t destX, int32_t destY, int32_t width, int32_t height, int32_t sourceX, int32_t sourceY);
void LockBackBuffer();
void UnlockBackBuffer();
// Valid only while the lock is held.
void* GetBackBufferPointer();
int32_t GetBackBufferPitch();
int32_t RefreshBackBufferFormat();

}  // namespace engine::basic2d
