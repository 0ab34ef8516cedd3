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

/// \addtogroup bitmaps
/// Bitmap numbers run 0..22,000,000; bitmap 0 is the screen (the back
/// buffer), the others off-screen surfaces. The current bitmap is where the
/// 2D commands and text draw (the device's render target); the screen at
/// first.
/// Coordinates are pixels from the top left; rectangles take right and
/// bottom exclusive. Errors: BitmapNumberIllegal (1001) for a number out
/// of range (or a copy onto itself), BitmapNotExist (1002) for a missing
/// bitmap, BitmapNotLoaded (1003) for a file that does not load.
/// @{

/// Makes bitmap number (1..22,000,000) width x height pixels at the bitmap
/// format (the screen's unless SetBitmapFormat said otherwise), replacing
/// one there, cleared to transparent black, and makes it current. Records
/// BitmapNumberIllegal (1001) out of range. A width or height below 1
/// records BitmapNotExist (1002) and changes nothing (a bitmap there stays,
/// and so does the current bitmap). A surface the device cannot make leaves
/// no bitmap of that number (one there before is gone) and records
/// BitmapNotExist (1002) as the new bitmap is made current.
void CreateBitmap(int32_t number, int32_t width, int32_t height);
/// Loads an image file (.bmp, .dib, .jpg, .png, .tga or .dds) into bitmap
/// number (0, the screen, when not given; the name is looked for in the
/// media folder first): a missing bitmap is made the file's size, an
/// existing one gets the picture at its top left, cut to its size. The
/// bitmap then becomes current. Records BitmapNumberIllegal
/// (1001) out of 0..22,000,000, BitmapNotLoaded (1003) when the file does
/// not load.
/// @{
void LoadBitmap(const char* fileName);
void LoadBitmap(const char* fileName, int32_t number);
/// @}
/// Deletes bitmap number (1..22,000,000); the screen becomes current.
/// Records BitmapNumberIllegal (1001) out of range, BitmapNotExist (1002)
/// when missing.
void DeleteBitmap(int32_t number);
/// Copies bitmap from onto bitmap to, from the top left, as much as both
/// hold. Records BitmapNumberIllegal (1001) for a number out of
/// 0..22,000,000 or from equal to to, BitmapNotExist (1002) when either is
/// missing.
void CopyBitmap(int32_t from, int32_t to);
/// Copies the rectangle (x1, y1)-(x2, y2) of bitmap from to the rectangle
/// (x3, y3)-(x4, y4) of bitmap to (they may be one bitmap). Of equal widths
/// it is a straight copy, cut to what both bitmaps hold (the heights taken
/// from the source); otherwise the pixels are stretched to fit (nearest
/// pixel), when the source rectangle lies inside its bitmap. Records
/// BitmapNumberIllegal (1001) or BitmapNotExist (1002).
void CopyBitmapRect(int32_t from, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t to, int32_t x3, int32_t y3,
                    int32_t x4, int32_t y4);
/// Mirrors bitmap number (0 the screen) left to right in place. Records
/// BitmapNumberIllegal (1001) or BitmapNotExist (1002).
void MirrorBitmap(int32_t number);
/// Turns bitmap number (0 the screen) upside down in place. Records
/// BitmapNumberIllegal (1001) or BitmapNotExist (1002).
void FlipBitmap(int32_t number);
/// Darkens bitmap number's colours to fade percent (0 black .. 100 as they
/// are); a fade outside 0..100 changes nothing. Records BitmapNumberIllegal
/// (1001) or BitmapNotExist (1002).
void FadeBitmap(int32_t number, int32_t fade);
/// Blurs bitmap number, each pixel the average of the radius x radius box
/// around it (radius 2..9; others do nothing). Records BitmapNumberIllegal
/// (1001) or BitmapNotExist (1002).
void BlurBitmap(int32_t number, int32_t radius);
/// Makes bitmap number the drawing target (0 or a negative number the
/// screen). Records BitmapNumberIllegal (1001) above 22,000,000,
/// BitmapNotExist (1002) when missing.
void SetCurrentBitmap(int32_t number);
/// The number of the current bitmap (0 the screen).
int32_t GetCurrentBitmap();
/// 1 when bitmap number exists (0, the screen, always), else 0; above
/// 22,000,000 records BitmapNumberIllegal (1001).
int32_t BitmapExist(int32_t number);
/// Bitmap number's width in pixels. Records BitmapNumberIllegal (1001)
/// above 22,000,000 or BitmapNotExist (1002) for a missing bitmap or a
/// negative number, and gives 0.
int32_t GetBitmapWidth(int32_t number);
/// Bitmap number's height in pixels; 0 and an error as GetBitmapWidth.
int32_t GetBitmapHeight(int32_t number);
/// Bitmap number's bits per pixel (16 or 32); 0 and an error as
/// GetBitmapWidth.
int32_t GetBitmapDepth(int32_t number);
/// 1 when bitmap number was mirrored an odd number of times, else 0; 0 and
/// an error as GetBitmapWidth.
int32_t GetBitmapMirrored(int32_t number);
/// 1 when bitmap number was flipped an odd number of times, else 0; 0 and an
/// error as GetBitmapWidth.
int32_t GetBitmapFlipped(int32_t number);
/// BitmapExist of the current bitmap.
int32_t CurrentBitmapExist();
/// GetBitmapWidth of the current bitmap.
int32_t GetCurrentBitmapWidth();
/// GetBitmapHeight of the current bitmap.
int32_t GetCurrentBitmapHeight();
/// GetBitmapDepth of the current bitmap.
int32_t GetCurrentBitmapDepth();
/// GetBitmapMirrored of the current bitmap.
int32_t GetCurrentBitmapMirrored();
/// GetBitmapFlipped of the current bitmap.
int32_t GetCurrentBitmapFlipped();
/// The device pixel format (e.g. 21 for 32-bit 0xAARRGGBB, 23 for 16-bit
/// R5G6B5) of the bitmaps made from now on; -1 the screen's (the default).
void SetBitmapFormat(int32_t format);
/// Takes bitmap 0's size and depth from the display again (after a mode
/// change).
void RemakeScreenBitmap();
/// Memory-block exchange: mode 1 hands out a packed copy of the pixels
/// (width x height x depth / 8 bytes, rows top first, allocated with malloc)
/// with the size and its bytes; nothing when missing. Any other mode frees
/// the block whose address is in pixels.
void GetBitmapData(int32_t number, uint32_t* width, uint32_t* height, uint32_t* depth, uint8_t** pixels, uint32_t* size,
                   int32_t mode);
/// Makes bitmap number (0 writes the screen) width x height at depth bits
/// from packed pixels (rows of width x depth / 8 bytes, top first; the
/// bitmap's own pixel format); an existing one of another size or depth is
/// made again (at the bitmap format, and the screen becomes current). Only
/// the first size bytes are read. Pixels of another depth than the surface
/// they go to (the existing bitmap's, or the bitmap format's for one made
/// again) record BitmapNotLoaded (1003) and change nothing. Nothing for null
/// pixels, a width, height or depth below 1 or a number out of
/// 0..22,000,000 (no error recorded).
void MakeBitmapFromData(int32_t number, int32_t width, int32_t height, int32_t depth, const uint8_t* pixels,
                        int32_t size);
/// Records CommandUnavailable (116), for bitmap commands this system does
/// not offer.
void ReportBitmapCommandUnavailable();

/// @}

}  // namespace engine::bitmap
