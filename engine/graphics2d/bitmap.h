// Bitmap module: numbered off-screen drawing surfaces, and the choice of the
// surface the 2D drawing goes to. Bitmap 0 is the screen (the back buffer
// and depth surface the display set-up module keeps in the core record);
// every other bitmap is a lockable render target of its own size with a
// depth-stencil surface. Making a bitmap current makes it the device's
// render target and the core record's back-buffer surface, so the basic 2D
// commands and later rendering draw into it.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace platform::gfx {
struct Device;
struct Direct3D;
struct Surface;
}  // namespace platform::gfx

namespace engine::bitmap {

// Commands. Errors: 1001 number out of range (or a copy onto itself), 1002
// missing bitmap, 1003 file not loadable, 116 unavailable command.
void CreateBitmap(int32_t number, int32_t width, int32_t height);
void LoadBitmap(const char* fileName);
void LoadBitmap(const char* fileName, int32_t number);
void DeleteBitmap(int32_t number);
void CopyBitmap(int32_t from, int32_t to);
void CopyBitmapRect(int32_t from, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t to, int32_t x3, int32_t y3,
                    int32_t x4, int32_t y4);
void MirrorBitmap(int32_t number);
void FlipBitmap(int32_t number);
void FadeBitmap(int32_t number, int32_t fade);
void BlurBitmap(int32_t number, int32_t radius);
void SetCurrentBitmap(int32_t number);
int32_t GetCurrentBitmap();
int32_t BitmapExist(int32_t number);
int32_t GetBitmapWidth(int32_t number);
int32_t GetBitmapHeight(int32_t number);
int32_t GetBitmapDepth(int32_t number);
int32_t GetBitmapMirrored(int32_t number);
int32_t GetBitmapFlipped(int32_t number);
int32_t CurrentBitmapExist();
int32_t GetCurrentBitmapWidth();
int32_t GetCurrentBitmapHeight();
int32_t GetCurrentBitmapDepth();
int32_t GetCurrentBitmapMirrored();
int32_t GetCurrentBitmapFlipped();
// format -1: the screen's format.
void SetBitmapFormat(int32_t format);
void RemakeScreenBitmap();
// Memory-block exchange: mode 1 hands out a packed copy of the pixels
// (width x height x depth / 8 bytes, allocated with malloc); any other mode
// frees the block whose address is in pixels.
void GetBitmapData(int32_t number, uint32_t* width, uint32_t* height, uint32_t* depth, uint8_t** pixels, uint32_t* size,
                   int32_t mode);
void MakeBitmapFromData(int32_t number, int32_t width, int32_t height, int32_t depth, const uint8_t* pixels,
                        int32_t size);
void ReportBitmapCommandUnavailable();

}  // namespace engine::bitmap
